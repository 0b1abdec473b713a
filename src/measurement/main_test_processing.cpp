// The end of every run: the completed recording goes to the processing of its kind,
// and the main test's recording becomes a stored, shown result.
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QTimer>
#include <cmath>
#include <string>

#include "base/text_number.h"
#include "core/records.h"
#include "core/results_store.h"
#include "display/single_curve_views.h"
#include "display/view_state.h"
#include "mainwindow/data_plotter.h"
#include "measurement/audio_form.h"
#include "measurement/deconvolution.h"
#include "measurement/eq_audio_module.h"
#include "platform/audio/simulated_sound_card.h"
#include "platform/audio/sound_devices.h"
#include "platform/audio/wave_streaming.h"
#include "platform/dialogs.h"
#include "platform/forms.h"

namespace zentor {

namespace {

// Null when the main window is not loaded, so callers check before use.
DataPlotter* Plotter() { return Forms::IsLoaded<DataPlotter>() ? Forms::Get<DataPlotter>() : nullptr; }


void Show(QLineEdit* box, const std::string& text) { box->setText(QString::fromStdString(text)); }
// Raw box text, so stored results carry the figures exactly as displayed.
std::string Shown(const QLineEdit* box) { return box->text().toStdString(); }

}  // namespace

// Checks the right input, then the left, naming each microphone or reference by MicChannel. It
// returns a multi-line message and puts a short summary on ClipLabel. The label is always
// overwritten, so it is blank when nothing clipped.
std::string AudioForm::CheckClipping() {
  const bool micLeft = MicChannel == kMicOnLeftInput;
  std::string said, marked;
  for (const bool leftInput : {false, true}) {
    const Clipping c = FindClipping(leftInput ? RecordBufferA : RecordBufferB);
    if (c.samples == 0) continue;
    const std::string input = std::string(leftInput ? "left" : "right") + " input (" +
                              (leftInput == micLeft ? "microphone" : "reference") + ")";
    said += (said.empty() ? "" : "\n") + ClippingText(input, c);
    marked += std::string(marked.empty() ? "Clipped: " : ", ") + (leftInput ? "left" : "right") + " input";
  }
  ClipLabel->setText(QString::fromStdString(marked));
  return said;
}

// Appends to ClipLabel rather than replacing it, so it must run after CheckClipping has reset the
// label. Example: 3 gives "3 dropouts".
std::string AudioForm::CheckDropouts() {
  const int64_t n = RecordingDropouts();
  if (n <= 0) return "";
  const std::string count = std::to_string(n) + (n == 1 ? " dropout" : " dropouts");
  const QString marked = ClipLabel->text();
  ClipLabel->setText((marked.isEmpty() ? QString() : marked + "; ") + QString::fromStdString(count));
  return count + " during the recording: the result may be spoiled; measure again";
}

// The set's notes keep which card and rate measured the result just stored, and
// what may have spoiled it; the window names a simulated room beside the result.
void AudioForm::NoteResult(DataPlotter* main, int32_t rate) {
  // The card may not resolve, in which case the note names it "?".
  const AudioDevice* card = ResolveWaveDevice(WaveDeviceId);
  const bool simulated = card == &SimulatedSoundCard::Instance();
  // Called after AddMeasurementToResults, so NumInSet already counts the result being noted.
  std::string line = "Result " + std::to_string(ResultsDataSetInfo[0].NumInSet) + ": " +
                     (simulated ? "simulated on " : "measured on ") + (card ? card->Name() : "?") + " at " +
                     std::to_string(rate) + " Hz";
  if (simulated && !SimRoomLabel->text().isEmpty()) line += " (" + SimRoomLabel->text().toStdString() + ")";
  if (const int64_t n = RecordingDropouts(); n > 0)
    line += "; " + std::to_string(n) + (n == 1 ? " dropout" : " dropouts") + " counted by Zentor";
  if (!main) return;
  const std::string notes = main->GetUserNotes();
  // A newline goes before the line only when the notes are non-empty and do not already end with
  // one.
  main->SetUserNotes(notes + (notes.empty() || notes.back() == '\n' ? "" : "\n") + line + "\n");
}

void AudioForm::AudioRecordProcess() {
  // An installed hook replaces the whole routing below and runs only while the card is busy.
  if (AudioFormHooks.AudioRecordProcess) {
    if (SoundCardBusy) AudioFormHooks.AudioRecordProcess();
    return;
  }
  // Each branch ends the run, so a late completion after Stop finds the card free.
  if (TestMode == -1 && SoundCardBusy) {
    // The levels view is selected before processing; the noise branch selects graph 5 only after
    // its processing.
    DisplayConfig.Graphshown = 4;
    ProcessLevelsCheck();
    EndRun();
    if (DataPlotter* main = Plotter()) main->EnableDataPlotterPlayRec(kTrue);
  }
  if (TestMode == -2 && SoundCardBusy) {
    ProcessNoiseRecording();
    DisplayConfig.Graphshown = 5;
    EndRun();
  }
  if (TestMode == -3 && SoundCardBusy) {
    Timer1->stop();  // the bar now counts the processing steps
    ProcessMainTest();
    EndRun();  // a step that fails leaves the bar part-way
    if (DataPlotter* main = Plotter()) main->EnableDataPlotterPlayRec(kTrue);
  }
}

// Processes the main test's recording and turns it into a stored, shown result. It deconvolves
// reference then mic, shows peak and S/N, and computes the distance from the arrival shifts. It
// then builds the transfer function, adds the result with its shown figures to the result set,
// notes it, and shows it. Each failure returns early, leaving earlier boxes as set.
std::string AudioForm::ProcessMainTest() {
  MeasurementHeader& h = MeasHeader;
  // A run whose status is -1 is not processed.
  if (h.RunStatus == -1) {
    MsgBox("Error 5291");
    return "";
  }
  DataPlotter* main = Plotter();
  // A window that will not close keeps its data; the recording is processed anyway.
  if (main) main->ClearExtDisplay();
  ProgressBar1->setValue(0);
  ProgressBar1->setMaximum(10);
  h.SignalEnergy = 0;
  h.NoiseEnergy = 0;
  h.AlignmentShift = 0;

  const int32_t r = h.SampleRate;
  const int32_t order = h.PeriodExponent;
  // The period exponent must be 1–18, so n is at most 262144.
  if (r <= 0 || order < 1 || order > 18) {
    MsgBox("Error 5289");
    return "";
  }
  const int32_t n = 1 << order;
  // Same windows as the levels check: 50 ms for the reference and 100 ms for the mic.
  const int32_t w = CLng(r * 0.05), v = CLng(r * 0.1);
  const std::string p = std::to_string(order);
  // Judged on the recording as it came in; a clipped result is still stored.
  const std::string clipped = CheckClipping();
  const std::string dropped = CheckDropouts();
  const bool micLeft = MicChannel == kMicOnLeftInput;
  // The mapping is the mirror of the levels check's: with the mic on the left, the reference is in
  // B and was played from PlayBufferB.
  std::vector<float>& refRec = micLeft ? RecordBufferB : RecordBufferA;
  std::vector<float>& micRec = micLeft ? RecordBufferA : RecordBufferB;
  const std::vector<int16_t>& refPlay = micLeft ? PlayBufferB : PlayBufferA;
  const std::vector<int16_t>& micPlay = micLeft ? PlayBufferA : PlayBufferB;
  int16_t success = kTrue;

  DeconvolveChannel(h.PreExcitationExponent, w, refRec, refPlay, p, h.ImpulseShift, h.PeakLevel, h.SignalEnergy,
                    h.NoiseEnergy, kTrue, success);
  // Saved before the mic pass overwrites ImpulseShift.
  const float tRef = static_cast<float>(h.ImpulseShift);
  ProgressBar1->setValue(ProgressBar1->value() + 1);
  if (h.SignalEnergy <= 0 || h.NoiseEnergy <= 0) {
    MsgBox("User Error: No Left Channel Input");
    return "";
  }
  Show(LeftPeakLevel, PeakText(h.PeakLevel));
  Show(LeftSN, RatioText(h.SignalEnergy, h.NoiseEnergy));
  // Taken in dB before the mic pass overwrites the peak and energies.
  LastReference = {PeakDb(h.PeakLevel), RatioDb(h.SignalEnergy, h.NoiseEnergy)};

  h.SignalEnergy = 0;
  h.NoiseEnergy = 0;
  DeconvolveChannel(h.PreExcitationExponent, v, micRec, micPlay, p, h.ImpulseShift, h.PeakLevel, h.SignalEnergy,
                    h.NoiseEnergy, kFalse, success);
  const int32_t tMic = h.ImpulseShift;
  // Example: tMic = 1000 and tRef = 40 give 960 samples.
  h.ImpulseShift = (tMic - CLng(tRef)) % n;
  ProgressBar1->setValue(ProgressBar1->value() + 1);
  if (h.SignalEnergy <= 0 || h.NoiseEnergy <= 0) {
    MsgBox("User Error: No Right channel input");
    return "";
  }
  Show(RightPeakLevel, PeakText(h.PeakLevel));
  Show(RightSN, RatioText(h.SignalEnergy, h.NoiseEnergy));

  // Time of flight between the two arrivals, wrapped to one period, as the views give it.
  const auto mm = static_cast<int32_t>(MicSpeakerDistanceMm(r, h.ImpulseShift, order));
  h.MeasuredDistance = static_cast<float>(mm / 1000.0);
  Show(MicSpkrText, DistanceText(mm));

  // The stored peak and S/N are the figures read back from the boxes, rounded as shown.
  h.PeakLevel = static_cast<float>(Val(Shown(RightPeakLevel)));
  h.NoiseEnergy = static_cast<float>(Val(Shown(RightSN)));
  ProgressBar1->setValue(ProgressBar1->value() + 1);

  // No result is stored when the transfer function cannot be built.
  if (!ComputeTransferFunction(RecordBufferA, RecordBufferB, h, MicChannel)) return "";
  ProgressBar1->setValue(ProgressBar1->value() + 3);

  AddMeasurementToResults(RecordBufferB, h, Shown(RightSN), Shown(LeftSN), Shown(MicSpkrText), Shown(RightPeakLevel),
                          Shown(LeftPeakLevel));
  ProgressBar1->setValue(ProgressBar1->value() + 1);
  NoteResult(main, r);
  if (main) main->ShowResult();
  // The bar is reset only on this path; earlier returns leave it part-way.
  ProgressBar1->setValue(0);
  if (!clipped.empty()) MsgBox(clipped);
  if (!dropped.empty()) MsgBox(dropped);
  return "";
}

}  // namespace zentor
