// The levels check (a short run whose quick impulse goes to the main window's levels
// view, never to the result set) and the background-noise recording's spectrum.
#include "measurement/levels_check.h"

#include <QLineEdit>
#include <QProgressBar>
#include <QRadioButton>
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "base/text_number.h"
#include "core/records.h"
#include "core/results_store.h"
#include "core/test_signals.h"
#include "core/work_arrays.h"
#include "display/single_curve_views.h"
#include "display/time_views.h"
#include "display/view_state.h"
#include "mainwindow/data_plotter.h"
#include "mainwindow/main_window_links.h"
#include "measurement/audio_form.h"
#include "measurement/deconvolution.h"
#include "measurement/eq_audio_module.h"
#include "measurement/excitation.h"
#include "platform/audio/wave_streaming.h"
#include "platform/dialogs.h"
#include "platform/forms.h"
#include "platform/numeric/numeric.h"
#include "platform/text_boxes.h"

namespace zentor {

namespace {

// Thrown when the settings or an excitation builder fail; the catch in RunLevelsCheck resets the
// audio, ends the run and shows Error 4629.
struct BuildFault {};
// A stage of the processing that cannot go on; reported by the stage's number.
struct StageFault {};

// Frame count handed to TaperEndOfIntegerArrayC for the end of both play buffers.
constexpr int32_t kRunTaper = 200;
// Largest period exponent accepted by both the run and its processing: 18 gives a period of 1 <<
// 18 = 262144 frames.
constexpr int32_t kLargestPeriodExponent = 18;
// The high-pass corner of the levels check's MLS may go higher than the main run's.
constexpr double kLowestCrossover = 200, kHighestCrossover = 5000;
// Segment count handed to PowerSpectralDensity for the noise spectrum.
constexpr int32_t kPsdSegments = 100;

// Null when the main window is not loaded, so every caller checks before use.
DataPlotter* Plotter() { return Forms::IsLoaded<DataPlotter>() ? Forms::Get<DataPlotter>() : nullptr; }

void Show(QLineEdit* box, const std::string& text) { box->setText(QString::fromStdString(text)); }
// Parses the box's text with Val, so a value read back equals the rounded figure on screen.
double ShownValue(const QLineEdit* box) { return Val(box->text().toStdString()); }

}  // namespace

// Refuses a run whose sample rate differs from the curves already in result set 0. With auto-range
// off, the typed mic-speaker distance must lie in 0–50 before anything plays. SoundCardUsed is set
// after RunLevelsCheck returns, even when it refused or failed.
void AudioForm::Levels_Click() {
  if (ResultsDataSetInfo[0].NumInSet > 0 && EQConfig.SampleRate != ResultsDataSetInfo[0].SampleRate) {
    MsgBox("User Error: Each curve in a set must have the same sample frequency. Loaded data may have been resampled");
    return;
  }
  if (!AutoRange->isChecked()) {
    double distance = EQConfig.MicSpeakerDistance;
    if (!ValidateNumericTextBox(MicSpkrDistanceText, 0, 50, distance)) return;
    EQConfig.MicSpeakerDistance = static_cast<float>(distance);
  }
  // The run's start reads the crossover field; typing into it meanwhile is shut out.
  MLSText->setReadOnly(true);
  RunLevelsCheck();
  MLSText->setReadOnly(false);
  SoundCardUsed = kTrue;
}

// RunLevelsCheck only starts the run; the recording is processed later, when AudioRecordProcess
// sees TestMode -1 and calls ProcessLevelsCheck. SoundCardBusy stays set on success until that
// completion calls EndRun. Every early exit after the flag is set calls EndRun itself.
void AudioForm::RunLevelsCheck() {
  if (SoundCardBusy) {
    MsgBox("User Error: Sound card is in use");
    return;
  }
  // Set before any work, so a second start while this run is being built or streamed is refused
  // above.
  SoundCardBusy = true;
  ShowRunHourglass();
  if (DataPlotter* main = Plotter()) main->repaint();
  try {
    // The mode AudioRecordProcess uses to send this recording to ProcessLevelsCheck.
    TestMode = -1;
    if (EQConfig.SampleRate < 12000) MsgBox("Error 4628");
    CopyMeasurementHeader(EQConfig, MeasHeader);
    const int32_t l = MeasHeader.LevelsPeriodExponent, m = MeasHeader.LevelsPreExcitationExponent;
    const int32_t rate = MeasHeader.SampleRate;
    // Settings come from files and the settings store: only what the buffers hold runs.
    if (l < kMinMLSOrder || l > kLargestPeriodExponent || m < 0 || m > l || rate <= 0 ||
        (std::size_t{1} << (l - 1)) > WorkCurveAux.size() || (int64_t{1} << l) + (int64_t{1} << m) > kMaxRunFrames)
      throw BuildFault{};
    // Worked example: l = 16 and m = 12 give period = 65536 and n = 65536 + 4096 = 69632 frames.
    // The play buffers are grown to n + 1 when too short and are never shrunk.
    const int32_t period = 1 << l, n = period + (1 << m);
    for (auto* b : {&LevelsPlayBufferA, &LevelsPlayBufferB})
      if (b->size() < static_cast<std::size_t>(n) + 1) b->assign(static_cast<std::size_t>(n) + 1, 0);

    // The shape has half a period of bins, 2^(l-1): for l = 16 that is 32768 entries.
    const int32_t e = l - 1;
    const std::span<float> shape = ExcitationShape(std::size_t{1} << e);
    BuildPinkWeightingDb(shape, 1 << e);
    // Bin 0 takes bin 1's weight.
    shape[0] = shape[1];

    // The same scratch arrays serve every builder, and their contents are overwritten by it.
    const ExcitationWork work{SweepScratch, WorkCurve, WorkCurve2, CrossoverWorkA, CrossoverWorkB};
    bool built = false;
    // MeasConfig picks the excitation: 43 hybrid, 87 sweep, 42 MLS with a high-pass crossover. Any
    // other code leaves built false, which throws BuildFault.
    switch (MeasHeader.MeasConfig) {
      case 43: built = BuildHybridExcitation(shape, e, LevelsPlayBufferB, l, rate, work); break;
      case 87: built = BuildSweepExcitation(shape, e, LevelsPlayBufferB, l, rate, work); break;
      case 42: {
        if (!BuildMLSSequence(LevelsPlayBufferB, l, kExcitationPeak)) throw BuildFault{};
        // The stored crossover is offered only when it lies within 200–5000 Hz; otherwise 300 Hz
        // is the default. For example, a stored 100 Hz becomes 300.
        double crossover = MeasHeader.CrossoverFrequency >= kLowestCrossover &&
                                   MeasHeader.CrossoverFrequency <= kHighestCrossover
                               ? MeasHeader.CrossoverFrequency
                               : 300.0;
        // A field outside the range ends the run at once, freeing the card; nothing is streamed.
        if (!ValidateNumericTextBox(MLSText, kLowestCrossover, kHighestCrossover, crossover)) {
          EndRun();
          return;
        }
        MeasHeader.CrossoverFrequency = static_cast<float>(crossover);
        built = HighPassCrossoverMLS(LevelsPlayBufferB, l, rate, MeasHeader.CrossoverFrequency, work);
        break;
      }
      default: break;  // no excitation of that code
    }
    if (!built) throw BuildFault{};

    // Called on each buffer once its first period is in place, with the same l and m, before both
    // are tapered to n frames.
    CopySweepPeriodicDataToNewBuffer(LevelsPlayBufferB, l, m);
    // Buffer A gets B's first period time-reversed. Only that first period is read, so extending B
    // first leaves the copy unaffected.
    std::reverse_copy(LevelsPlayBufferB.begin(), LevelsPlayBufferB.begin() + period, LevelsPlayBufferA.begin());
    CopySweepPeriodicDataToNewBuffer(LevelsPlayBufferA, l, m);
    TaperEndOfIntegerArrayC(LevelsPlayBufferA, kRunTaper, n);
    TaperEndOfIntegerArrayC(LevelsPlayBufferB, kRunTaper, n);
    const std::size_t frames = static_cast<std::size_t>(n);
    // Streams exactly n frames per channel. The spans are limited to n because the buffers may be
    // longer from an earlier, larger run.
    StartRunStreaming(std::span<const int16_t>(LevelsPlayBufferA).first(frames),
                      std::span<const int16_t>(LevelsPlayBufferB).first(frames), n, l, m, rate);
  } catch (...) {
    // The audio is reset before EndRun clears the busy state.
    ResetAudio();
    EndRun();
    MsgBox("Error 4629");
  }
}

// Deconvolves the reference channel, then the microphone channel, showing each one's peak and S/N.
// It derives the distance from the two arrival shifts, divides the mic spectrum by the reference,
// and inverse-transforms the result into LevelsImpulse for the main window. It always returns an
// empty string. Any throw reports the last stage code reached.
std::string AudioForm::ProcessLevelsCheck() {
  MeasurementHeader& h = MeasHeader;
  // Updated before each step, so the catch shows the stage the throw came from; with the mic on
  // the left every stage shows 5732.
  const char* stage = "Error 5726";
  try {
    h.NoiseEnergy = 0;
    h.SignalEnergy = 0;
    h.AlignmentShift = 0;
    const int32_t r = h.SampleRate, l = h.LevelsPeriodExponent;
    int32_t m = h.LevelsPreExcitationExponent;
    if (r <= 0 || l < 1 || l > kLargestPeriodExponent) throw StageFault{};
    // Analysis windows of 50 ms for the reference and 100 ms for the mic: at 48000 Hz, w = 2400
    // and v = 4800 samples.
    const int32_t n = 1 << l, w = CLng(r * 0.05), v = CLng(r * 0.1);
    const bool micRight = MicChannel == kMicOnRightInput;
    if (!micRight && MicChannel != kMicOnLeftInput) {
      MsgBox("Error 5829");
      MsgBox("User Error: No Right Channel Input");
      return "";
    }
    // With the mic on the right, the reference is recorded in A and played from LevelsPlayBufferA;
    // with the mic on the left, the buffers swap.
    std::vector<float>& refRec = micRight ? RecordBufferA : RecordBufferB;
    std::vector<float>& micRec = micRight ? RecordBufferB : RecordBufferA;
    const std::vector<int16_t>& refPlay = micRight ? LevelsPlayBufferA : LevelsPlayBufferB;
    const std::vector<int16_t>& micPlay = micRight ? LevelsPlayBufferB : LevelsPlayBufferA;
    const std::string p = std::to_string(l);
    int16_t success = kTrue;
    // Judged on the recordings before deconvolution; the message is shown only if processing gets
    // to the end.
    const std::string clipped = CheckClipping();

    stage = micRight ? "Error 5727" : "Error 5732";
    DeconvolveChannel(m, w, refRec, refPlay, p, h.ImpulseShift, h.PeakLevel, h.SignalEnergy, h.NoiseEnergy, kTrue,
                      success);
    // Kept because the mic pass overwrites ImpulseShift.
    const int32_t tRef = h.ImpulseShift;
    stage = micRight ? "Error 5728" : "Error 5732";
    if (h.SignalEnergy <= 0 || h.NoiseEnergy <= 0) {
      MsgBox("User Error: No Left Channel Input");
      return "";
    }
    Show(LeftPeakLevel, PeakText(h.PeakLevel));
    Show(LeftSN, RatioText(h.SignalEnergy, h.NoiseEnergy));

    stage = micRight ? "Error 5729" : "Error 5732";
    // Zeroed so the mic pass's energy sums start fresh and the check below tests that channel
    // alone.
    h.SignalEnergy = 0;
    h.NoiseEnergy = 0;
    stage = micRight ? "Error 5730" : "Error 5732";
    DeconvolveChannel(m, v, micRec, micPlay, p, h.ImpulseShift, h.PeakLevel, h.SignalEnergy, h.NoiseEnergy, kFalse,
                      success);
    stage = micRight ? "Error 5731" : "Error 5732";
    const int32_t tMic = h.ImpulseShift;

    stage = "Error 5732";
    if (h.SignalEnergy <= 0 || h.NoiseEnergy <= 0) {
      MsgBox("User Error: No Right Channel Input");
      return "";
    }
    Show(RightPeakLevel, PeakText(h.PeakLevel));
    Show(RightSN, RatioText(h.SignalEnergy, h.NoiseEnergy));

    // Both work curves must hold n entries before they are cleared and used as transform outputs.
    if (WorkCurve.size() < std::size_t(n) || WorkCurve2.size() < std::size_t(n)) throw StageFault{};
    ClearArray(WorkCurve, n);
    ClearArray(WorkCurve2, n);
    // Drawn from the record buffers before the transforms below.
    DrawImpulseEnergyPictures(RecordBufferA, RecordBufferB, MicChannel, r);
    // Transforms the first n samples of each channel, A with WorkCurve2 and B with WorkCurve. B
    // and WorkCurve are the pair the division and the inverse transform below use.
    if (!fft(std::span<float>(RecordBufferA).first(std::size_t(n)), WorkCurve2, l) ||
        !fft(std::span<float>(RecordBufferB).first(std::size_t(n)), WorkCurve, l))
      throw StageFault{};

    // Example: tMic = 1000 and tRef = 40 give a shift of 960 samples.
    h.ImpulseShift = (tMic - tRef) % n;
    // Time of flight between the two arrivals, wrapped to one period, as the views give it.
    const auto mm = static_cast<int32_t>(MicSpeakerDistanceMm(r, h.ImpulseShift, l));
    h.MeasuredDistance = static_cast<float>(mm / 1000.0);
    Show(MicSpkrText, DistanceText(mm));
    // What is stored is what is shown.
    h.MeasuredDistance = static_cast<float>(ShownValue(MicSpkrText));
    // NoiseEnergy now carries the mic channel's S/N figure as shown, not an energy sum.
    h.PeakLevel = static_cast<float>(ShownValue(RightPeakLevel));
    h.NoiseEnergy = static_cast<float>(ShownValue(RightSN));

    // On a false return the run's impulse is not shown; the message text goes to the call.
    if (!DivideMicrophoneByReference(RecordBufferA, RecordBufferB, n, MicChannel,
                                     "Error 2391: No input signal on left Input channel: n= "))
      return "";
    // Only an MLS run (config 42) had a high-passed excitation, so only its spectrum is rescaled
    // below the crossover before the inverse transform.
    if (h.MeasConfig == 42) ScaleBelowCrossover(RecordBufferB, WorkCurve, n, h.CrossoverFrequency, r);
    if (!ifft(std::span<float>(RecordBufferB).first(std::size_t(n)), WorkCurve, l)) throw StageFault{};
    // LevelsImpulse keeps at most n samples, and the remainder is zeroed. A longer impulse is cut
    // to the array's size.
    const auto kept = static_cast<std::ptrdiff_t>(std::min<std::size_t>(std::size_t(n), LevelsImpulse.size()));
    std::fill(LevelsImpulse.begin(), LevelsImpulse.end(), 0.0f);
    std::copy(RecordBufferB.begin(), RecordBufferB.begin() + kept, LevelsImpulse.begin());

    DataPlotter* main = Plotter();
    if (main) main->ClearModesList();
    // Copied after every field is final, so LevelsCheckHeader describes the impulse now shown.
    CopyMeasurementHeader(h, LevelsCheckHeader);
    if (main) main->ShowLevelsImpulse(LevelsImpulse, w, 10.0f, r, h.ImpulseShift, h.PeakLevel, h.NoiseEnergy);
    // The clipping warning comes after the impulse is on screen.
    if (!clipped.empty()) MsgBox(clipped);
  } catch (...) {
    MsgBox(stage);
  }
  return "";
}

// Turns the noise recording into a dB spectrum in WorkCurveAux and has the main window show it.
// PsdRecorded is set before validation, so it stays set even when the spectrum is not filed.
void AudioForm::ProcessNoiseRecording() {
  ProgressBar1->setValue(0);
  MeasurementHeader& h = MeasHeader;
  h.PsdRecorded() = kTrue;
  const int32_t e = h.PsdExponent();
  const int32_t p = h.PeriodExponent, q = h.PreExcitationExponent;
  // A spectrum longer than WorkCurveAux, or a recording the buffers cannot hold, is not filed.
  if (e < 1 || e > kMaxPsdSpectrumExponent || WorkCurveAux.size() < (std::size_t{1} << e) || p < 0 ||
      p > kLargestPeriodExponent || q < 0 || q > kLargestPeriodExponent)
    return;
  const int32_t bins = 1 << e;
  // Recording length in frames: p = 16 and q = 12 give 65536 + 4096 = 69632.
  const int32_t n = (1 << p) + (1 << q);
  std::vector<float> spectrum(static_cast<std::size_t>(bins) + 1, 0.0f);
  // Only the mic channel is analysed. Any other MicChannel leaves the spectrum zero, so every bin
  // reads -100 dB.
  if (MicChannel == kMicOnRightInput) PowerSpectralDensity(RecordBufferB, n, spectrum, e, kPsdSegments);
  if (MicChannel == kMicOnLeftInput) PowerSpectralDensity(RecordBufferA, n, spectrum, e, kPsdSegments);
  for (int32_t i = 0; i < bins; ++i) {
    // Squared before the log, so 10·log10(s²) = 20·log10(s): s = 0.1 gives -20 dB.
    const double s = spectrum[static_cast<std::size_t>(i)];
    // The floor keeps empty bins at -100 dB.
    WorkCurveAux[static_cast<std::size_t>(i)] = static_cast<float>(10.0 * std::log10(s * s + 1e-10));
  }
  DataPlotter* main = Plotter();
  if (!main) return;
  int32_t rate = h.SampleRate, exponent = e;
  // The locals are what the call gets, so whatever it does with them leaves the header and e
  // unchanged. A false return shows nothing.
  if (!main->ADDTOPSDParameters(rate, exponent)) return;
  main->ShowPSDEnergy(0);
}

// Lets the main window start a levels check; the audio window is shown first when it is not
// loaded.
void InstallLevelsCheckLinks() {
  MainWindowHooks.RunLevelsCheck = [] {
    // The check reports into its window, which is opened for it when closed.
    if (!Forms::IsLoaded<AudioForm>() && MainWindowHooks.ShowAudioForm) MainWindowHooks.ShowAudioForm();
    Forms::Get<AudioForm>()->RunLevelsCheck();
  };
}

}  // namespace zentor
