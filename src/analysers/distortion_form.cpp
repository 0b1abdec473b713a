/*
 * Measures harmonic and intermodulation distortion by playing a two-tone or multitone signal and
 * recording the response. Start_Click checks the fields and builds the signal into TonePlayA/B
 * only when a dirty flag (TwoToneChanged or MultiToneChanged) says the settings moved. It then
 * streams: an optional noise-only recording (NR) handled by ProcessNoise, then one play-and-record
 * pass handled by ProcessDistortionData. ProcessDistortionData turns channel B of both recordings
 * into power spectra in place. AnalyzeDistortionProducts then sums band power at each frequency in
 * ExcitationList, IntermodList and HarmonicList. SignalRecA/B serve in turn as build scratch, raw
 * recordings and spectra, so their meaning depends on the last step that ran.
 */
#include "analysers/distortion_form.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "base/binary_io.h"
#include "base/text_number.h"
#include "core/helpers.h"
#include "core/records.h"
#include "mainwindow/main_window_links.h"
#include "measurement/auto_mixer.h"
#include "measurement/eq_audio_module.h"
#include "platform/audio/sound_devices.h"
#include "platform/audio/wave_streaming.h"
#include "platform/dialogs.h"
#include "platform/help.h"
#include "platform/numeric/numeric.h"
#include "platform/text_boxes.h"
#include "platform/forms.h"

namespace zentor {

namespace {

// 2π, used by the Hann window below.
constexpr double kTwoPi = 6.28318530717959;

// Builds a line edit owned by its Qt parent and capped at 90 px wide. Read-only fields only show
// results.
QLineEdit* Field(QWidget* parent, const char* name, const char* text, bool readOnly = false) {
  auto* e = new QLineEdit(QString::fromUtf8(text), parent);
  e->setObjectName(name);
  e->setReadOnly(readOnly);
  e->setMaximumWidth(90);
  return e;
}

// The three aliases are called as (parent, objectName, text) throughout the constructor.
constexpr auto* Caption = &NamedControl<QLabel>;

constexpr auto* Button = &NamedControl<QPushButton>;

constexpr auto* Option = &NamedControl<QRadioButton>;

// One tick per entry of ExcitationFreqTable, so a slider's value can index that table directly.
QSlider* Slider(QWidget* parent, const char* name) {
  auto* s = new QSlider(Qt::Horizontal, parent);
  s->setObjectName(name);
  s->setRange(0, kMultitoneTones - 1);
  s->setPageStep(1);
  s->setTickPosition(QSlider::TicksBelow);
  return s;
}

// The harmonic order that goes with an intermodulation order.
int32_t NextOrder(int32_t order) { return order == INT32_MAX ? order : order + 1; }

// These convert between QString and std::string through Qt's UTF-8 conversions.
std::string Text(const QLineEdit* e) { return e->text().toStdString(); }
void SetText(QLineEdit* e, const std::string& s) { e->setText(QString::fromStdString(s)); }

// Hann window over the first n samples with the given period.
void Window(std::span<float> x, std::size_t n, double period) {
  // The loop stops at n or at the end of the span, whichever comes first. With period n-1 the
  // weight is 0 at i=0 and at i=n-1. For example, with n=5 and period 4 the weight at i=2 is
  // 0.5·(1−cos π) = 1.
  for (std::size_t i = 0; i < n && i < x.size(); ++i)
    x[i] *= static_cast<float>(0.5 * (1.0 - std::cos(kTwoPi * static_cast<double>(i) / period)));
}

}  // namespace

// Builds the four frames and the button row, wires every control, then loads. All widgets are
// parented to the dialog or one of its frames, so Qt deletes them with it.
DistForm::DistForm() : QDialog(nullptr) {
  setObjectName("DistForm");
  setWindowTitle("Qel5.xxx Multitone Distortion Measurement");

  TypeFrame = new QGroupBox("Type", this);
  TwinToneType = Option(TypeFrame, "TwinToneType", "Two Tone");
  MultiToneType = Option(TypeFrame, "MultiToneType", "Multi Tone");
  // Multitone is the default type, so EnableToneControls later disables the two-tone frame and the
  // Order field.
  MultiToneType->setChecked(true);
  auto* typeBox = new QVBoxLayout(TypeFrame);
  typeBox->addWidget(TwinToneType);
  typeBox->addWidget(MultiToneType);

  TwoToneFrame = new QGroupBox("Two Tone Properties", this);
  Tone1 = Field(TwoToneFrame, "Tone1", "20");
  Level1 = Field(TwoToneFrame, "Level1", "0");
  Tone2 = Field(TwoToneFrame, "Tone2", "31");
  Level2 = Field(TwoToneFrame, "Level2", "0");
  auto* two = new QGridLayout(TwoToneFrame);
  two->addWidget(Caption(TwoToneFrame, "Tone1Label", "Tone 1 Level / Freq"), 0, 0);
  two->addWidget(Level1, 0, 1);
  two->addWidget(Caption(TwoToneFrame, "Level1Units", "dB"), 0, 2);
  two->addWidget(Tone1, 0, 3);
  two->addWidget(Caption(TwoToneFrame, "Tone1Units", "Hz"), 0, 4);
  two->addWidget(Caption(TwoToneFrame, "Tone2Label", "Tone 2 Level/Freq"), 1, 0);
  two->addWidget(Level2, 1, 1);
  two->addWidget(Caption(TwoToneFrame, "Level2Units", "dB"), 1, 2);
  two->addWidget(Tone2, 1, 3);
  two->addWidget(Caption(TwoToneFrame, "Tone2Units", "Hz"), 1, 4);

  MultiToneFrame = new QGroupBox("Multi Tone Properties", this);
  SliderFmin = Slider(MultiToneFrame, "SliderFmin");
  SliderFmax = Slider(MultiToneFrame, "SliderFmax");
  // Fmax starts at the last table index, matching the FmaxIndex that InitDistortionForm sets.
  SliderFmax->setValue(kMultitoneTones - 1);
  // These only echo the frequency of each slider's table entry.
  FminText = Field(MultiToneFrame, "FminText", "", true);
  FmaxText = Field(MultiToneFrame, "FmaxText", "", true);
  auto* multi = new QGridLayout(MultiToneFrame);
  multi->addWidget(Caption(MultiToneFrame, "RangeLabel", "Excitation Range"), 0, 0, 1, 4);
  multi->addWidget(Caption(MultiToneFrame, "FminLabel", "Fmin"), 1, 0);
  multi->addWidget(SliderFmin, 1, 1);
  multi->addWidget(FminText, 1, 2);
  multi->addWidget(Caption(MultiToneFrame, "FminUnits", "Hz"), 1, 3);
  multi->addWidget(Caption(MultiToneFrame, "FmaxLabel", "Fmax"), 2, 0);
  multi->addWidget(SliderFmax, 2, 1);
  multi->addWidget(FmaxText, 2, 2);
  multi->addWidget(Caption(MultiToneFrame, "FmaxUnits", "Hz"), 2, 3);

  ResultParamFrame = new QGroupBox("Result Parameters", this);
  Fmin = Field(ResultParamFrame, "Fmin", "20");
  Fmax = Field(ResultParamFrame, "Fmax", "20000");
  Order = Field(ResultParamFrame, "Order", "2");
  OrderLabel = Caption(ResultParamFrame, "OrderLabel", "Order of Prod.");
  auto* par = new QGridLayout(ResultParamFrame);
  par->addWidget(Caption(ResultParamFrame, "FminBandLabel", "F min"), 0, 0);
  par->addWidget(Fmin, 0, 1);
  par->addWidget(Caption(ResultParamFrame, "FminBandUnits", "Hz"), 0, 2);
  par->addWidget(Caption(ResultParamFrame, "FmaxBandLabel", "F max"), 1, 0);
  par->addWidget(Fmax, 1, 1);
  par->addWidget(Caption(ResultParamFrame, "FmaxBandUnits", "Hz"), 1, 2);
  par->addWidget(OrderLabel, 2, 0);
  par->addWidget(Order, 2, 1);

  ResultsFrame = new QGroupBox("Results", this);
  Total = Field(ResultsFrame, "Total", "", true);
  HD = Field(ResultsFrame, "HD", "", true);
  IMD = Field(ResultsFrame, "IMD", "", true);
  TotUnits = Caption(ResultsFrame, "TotUnits", "dB Total");
  HDUnits = Caption(ResultsFrame, "HDUnits", " dB HD");
  IMDUnits = Caption(ResultsFrame, "IMDUnits", "dB IMD");
  Percent = Option(ResultsFrame, "Percent", "%");
  dB = Option(ResultsFrame, "dB", "dB");
  // Percent picks the units ShowDistortionResults and the export use.
  Percent->setChecked(true);
  SPLLevel = Field(ResultsFrame, "SPLLevel", "??");
  auto* res = new QGridLayout(ResultsFrame);
  res->addWidget(Total, 0, 0);
  res->addWidget(TotUnits, 0, 1);
  res->addWidget(HD, 1, 0);
  res->addWidget(HDUnits, 1, 1);
  res->addWidget(IMD, 2, 0);
  res->addWidget(IMDUnits, 2, 1);
  res->addWidget(Percent, 0, 2);
  res->addWidget(dB, 1, 2);
  res->addWidget(Caption(ResultsFrame, "SPLLabel", "User Input SPL"), 3, 0);
  res->addWidget(SPLLevel, 3, 1);

  AnalyzeBut = Button(this, "AnalyzeBut", "Analyze");
  Start = Button(this, "Start", "Start Test");
  NR = new QCheckBox("NR", this);
  NR->setObjectName("NR");
  Export = Button(this, "Export", "Export");
  Help = Button(this, "Help", "Help");
  // Both stay off until ProcessDistortionData has turned a recording into spectra.
  AnalyzeBut->setEnabled(false);
  Export->setEnabled(false);

  auto* buttons = new QHBoxLayout;
  for (QWidget* w : std::initializer_list<QWidget*>{Start, NR, AnalyzeBut, Export, Help}) buttons->addWidget(w);
  auto* grid = new QGridLayout(this);
  grid->addWidget(TypeFrame, 0, 0);
  grid->addWidget(TwoToneFrame, 0, 1);
  grid->addWidget(MultiToneFrame, 1, 0, 1, 2);
  grid->addWidget(ResultParamFrame, 2, 0);
  grid->addWidget(ResultsFrame, 2, 1);
  grid->addLayout(buttons, 3, 0, 1, 2);

  // Export_Click passes these options to FileSaveDialog.
  SaveAs.title = "Save *.txt File";
  SaveAs.filter = "distortion export files (*.txt)|*.txt";
  SaveAs.fileName = "DistortionProductsOutput";

  // textChanged fires for any change, including setText from code, and marks the settings dirty.
  // textEdited fires only on user typing and drives the _Click slots, which clear a validation
  // mark.
  connect(Tone1, &QLineEdit::textChanged, this, &DistForm::Tone1_Change);
  connect(Tone2, &QLineEdit::textChanged, this, &DistForm::Tone2_Change);
  connect(Level1, &QLineEdit::textChanged, this, &DistForm::Level1_Change);
  connect(Level2, &QLineEdit::textChanged, this, &DistForm::Level2_Change);
  connect(SliderFmin, &QSlider::valueChanged, this, &DistForm::SliderFmin_Click);
  connect(SliderFmax, &QSlider::valueChanged, this, &DistForm::SliderFmax_Click);
  connect(Tone1, &QLineEdit::textEdited, this, &DistForm::Tone1_Click);
  connect(Tone2, &QLineEdit::textEdited, this, &DistForm::Tone2_Click);
  connect(Level1, &QLineEdit::textEdited, this, &DistForm::Level1_Click);
  connect(Level2, &QLineEdit::textEdited, this, &DistForm::Level2_Click);
  connect(Order, &QLineEdit::textEdited, this, &DistForm::Order_Click);
  connect(Fmin, &QLineEdit::textChanged, this, &DistForm::Fmin_Change);
  connect(Fmax, &QLineEdit::textChanged, this, &DistForm::Fmax_Change);
  connect(Order, &QLineEdit::textChanged, this, &DistForm::Order_Change);
  connect(TwinToneType, &QRadioButton::clicked, this, &DistForm::TwinToneType_Click);
  connect(MultiToneType, &QRadioButton::clicked, this, &DistForm::MultiToneType_Click);
  connect(Percent, &QRadioButton::clicked, this, &DistForm::Percent_Click);
  connect(dB, &QRadioButton::clicked, this, &DistForm::dB_Click);
  connect(AnalyzeBut, &QPushButton::clicked, this, &DistForm::AnalyzeBut_Click);
  connect(Start, &QPushButton::clicked, this, &DistForm::Start_Click);
  connect(Export, &QPushButton::clicked, this, &DistForm::Export_Click);
  connect(Help, &QPushButton::clicked, this, &DistForm::Help_Click);

  // Runs only after every connection exists. loaded_ tells the destructor whether hooks must be
  // removed.
  loaded_ = Form_Load();
}

DistForm::~DistForm() {
  // Only a successful Form_Load set up hooks worth undoing.
  if (loaded_) Form_Unload();
}

// Refuses while the sound card is busy and then leaves the window unregistered. It returns true
// even when InitDistortionForm rejects the rate, because that path falls back to 48000 Hz and the
// form still works.
bool DistForm::Form_Load() {
  if (SoundCardBusy) {
    MsgBox("User Error: Sound card in use");
    return false;
  }
  DistFormHwnd = this;
  HookDistFormMessages();
  InitDistortionForm();
  return true;
}

void DistForm::Form_Unload() {
  if (!loaded_) return;
  // Cleared first so a second call returns at once.
  loaded_ = false;
  // A job still running would post to a window that is gone.
  if (PlayOn || RecOn) ResetAudio();
  PlayOn = RecOn = false;
  // Drops the wait cursor a run may still be holding.
  hourglass_.reset();
  UnhookDistFormMessages();
  // The global is cleared only if it still names this window, not one opened since.
  if (DistFormHwnd == this) DistFormHwnd = nullptr;
  // Leaves the long recording and play buffers as two zeros each.
  for (auto* v : {&SignalRecA, &SignalRecB}) v->assign(2, 0.0f);
  for (auto* v : {&TonePlayA, &TonePlayB}) v->assign(2, 0);
}

// Stops a running stream. Hooks and buffers are left for Form_Unload.
void DistForm::closeEvent(QCloseEvent* e) {
  if (PlayOn || RecOn) {
    ResetAudio();
    PlayOn = RecOn = false;
  }
  QDialog::closeEvent(e);
}

// Picks the test rate, sizes every buffer, loads the frequency table and builds the default
// multitone. It returns whether the configured rate was accepted.
bool DistForm::InitDistortionForm() {
  WaitCursor wait;
  // The card the sound-card window shows, at its rate, as every streaming window.
  if (MainWindowHooks.SetUpSoundCardSelection) MainWindowHooks.SetUpSoundCardSelection();
  // The card the sound-card window shows, at its rate.
  const int32_t rate = EQConfig.SampleRate;
  const AudioDevice* card = ResolveWaveDevice(WaveDeviceId);
  // A card of one rate (a JACK server at 96 kHz) measures at the rate it has.
  const bool accepted = (rate >= 44100 && rate <= 48000) || (card && rate == card->OwnRate());
  if (accepted) {
    TestSampleRate = rate;
  } else {
    MsgBox("User Error: Please check levels and connections before measuring distortion. Sample Rate must be 44100 "
           "Hz - 48000 Hz");
    // A rejected rate still leaves a usable setup at 48000 Hz, but the function then returns
    // false.
    TestSampleRate = 48000;
  }
  SignalRecA.assign(kDistTestLength, 0.0f);
  SignalRecB.assign(kDistTestLength, 0.0f);
  NoiseRecA.assign(kDistNoiseLength, 0.0f);
  NoiseRecB.assign(kDistNoiseLength, 0.0f);
  TonePlayA.assign(kDistTestLength, 0);
  TonePlayB.assign(kDistTestLength, 0);
  // The zero fill covers any entries the copy does not reach.
  ExcitationFreqTable.fill(0.0f);
  std::copy(kExcitationFreqTable.begin(), kExcitationFreqTable.end(), ExcitationFreqTable.begin());
  FminIndex = 0;
  FmaxIndex = kMultitoneTones - 1;
  {
    // The blockers keep SliderFmin_Click and SliderFmax_Click from firing and setting
    // MultiToneChanged while the positions are set from code. The scope ends to lift them.
    const QSignalBlocker b1(SliderFmin), b2(SliderFmax);
    SliderFmin->setValue(FminIndex);
    SliderFmax->setValue(FmaxIndex);
  }
  SetText(FminText, FormatSingle(ExcitationFreqTable[0]));
  SetText(FmaxText, FormatSingle(ExcitationFreqTable[kMultitoneTones - 1]));
  // Builds the multitone into TonePlayB, so the dirty flag can be cleared. The copy below makes
  // both play channels identical.
  ResetMultitone();
  MultiToneChanged = 0;
  TonePlayA = TonePlayB;
  EnableToneControls();
  return accepted;
}

// ---- Run ---------------------------------------------------------------------------------

void DistForm::Start_Click() {
  // A run in progress owns the card.
  if (PlayOn || RecOn) {
    MsgBox("User Error: Sound card in use");
    return;
  }
  double value = 0;
  // Each field is checked against its range in order, and the first failure ends the click. value
  // is only scratch for the validator.
  const struct {
    QLineEdit* field;
    double min, max;
  } checks[] = {{Tone1, 5, 20000}, {Tone2, 5, 20000}, {Level1, -20, 20}, {Level2, -20, 20},
                {Fmin, 5, 20000},  {Fmax, 5, 20000},  {Order, 2, 8}};
  for (const auto& c : checks)
    if (!ValidateNumericTextBox(c.field, c.min, c.max, value)) return;
  // Equal indexes would give a single tone, so Fmin's index must be strictly below Fmax's.
  if (MultiToneType->isChecked() && FminIndex >= FmaxIndex) {
    MsgBox("Error: Fmax must be larger than Fmin");
    return;
  }
  // Phase 1 covers preparation and the noise recording; phase 2 is set once the test plays.
  TestPhaseValue = 1;
  IMD->setText("     ");
  HD->setText("    ");
  Total->setText("    ");
  Export->setEnabled(false);
  int32_t failed = 0;
  // Rebuilds the signal only if the selected type is dirty. failed is set when a two-tone build
  // fails.
  PrepareTestSignal(failed);
  if (failed != 0) return;
  // Checks the product lists before streaming, so an overflow shows now rather than after a full
  // recording.
  if (!ProductListsFit()) {
    MsgBox(kTooManyProducts);
    return;
  }
  // The wait cursor is held across the whole asynchronous run and released in EndJob or
  // Form_Unload.
  hourglass_.emplace();
  Start->setEnabled(false);
  NR->setEnabled(false);
  // With NR, a record-only pass of kDistNoiseLength samples comes first, and ProcessNoise starts
  // the test when it ends.
  if (NR->isChecked()) {
    RecOn = true;
    Stream(false, kDistNoiseLength);
    return;
  }
  // Without NR the noise buffers are zeroed, so the noise spectrum computed later is all zeros.
  std::fill(NoiseRecA.begin(), NoiseRecA.end(), 0.0f);
  std::fill(NoiseRecB.begin(), NoiseRecB.end(), 0.0f);
  TestPhaseValue = 2;
  PlayOn = RecOn = true;
  Stream(true, kDistTestLength);
}

// Prepares play (if asked), prepares record, starts play, then starts record. The && chain skips
// every step after the first failure, and AbandonRun then resets the card. With play=false only
// the two record steps run.
bool DistForm::Stream(bool play, int32_t recordCount) {
  bool ok = true;
  if (play)
    ok = PlayOutPrep(this, WaveDeviceId, TestSampleRate, TonePlayA, TonePlayB, kDistTestLength) == WaveStatus::Ok;
  ok = ok && RecInPrep(this, WaveDeviceId, TestSampleRate, recordCount) == WaveStatus::Ok;
  if (ok && play) ok = PlayOut() == WaveStatus::Ok;
  ok = ok && RecIn() == WaveStatus::Ok;
  if (ok) return true;
  AbandonRun();
  return false;
}

void DistForm::AbandonRun(bool lost) {
  // The message is taken before the reset. lost selects the lost-stream text (from event) over the
  // refused-start text.
  const std::string said = lost ? StreamLostText() : StreamRefusedText();
  ResetAudio();
  PlayOn = RecOn = false;
  // EndJob re-enables Start and NR so the user can try again.
  EndJob();
  MsgBox(said);
}

bool DistForm::event(QEvent* e) {
  // Only wave-error events end the run; every other event goes to QDialog.
  if (!IsWaveError(e)) return QDialog::event(e);
  AbandonRun(true);
  return true;
}

void DistForm::EndJob() {
  hourglass_.reset();
  Start->setEnabled(true);
  NR->setEnabled(true);
}

// Takes the noise recording if NR was on and frees the record slot. It then starts the
// play-and-record pass in phase 2.
void DistForm::ProcessNoise() {
  if (NR->isChecked()) GetRecInData(NoiseRecA, NoiseRecB);
  CleanRecIn();
  RecOn = false;
  PlayOn = RecOn = true;
  TestPhaseValue = 2;
  Stream(true, kDistTestLength);
}

void DistForm::ProcessDistortionData() {
  // Channel A goes to SignalRecA and channel B to SignalRecB. Only channel B is checked and
  // analysed below.
  GetRecInData(SignalRecA, SignalRecB);
  CleanRecIn();
  const bool tooLoud =
      std::any_of(SignalRecB.begin(), SignalRecB.end(), [](float v) { return std::fabs(v) > kLevelLimit; });
  if (tooLoud) {
    MsgBox("Warning: Levels Excessive. Reduce input level recording and continue");
    // The arrays hold the raw recording now, not spectra.
    AnalyzeBut->setEnabled(false);
    EndJob();
    return;
  }
  // Swaps the run's wait cursor for one scoped to the FFT work.
  hourglass_.reset();
  WaitCursor wait;
  // The noise recording is Hann-windowed, taken through an order-16 FFT (2^16 points), and
  // replaced in place by |X|².
  Window(NoiseRecB, kDistNoiseLength, kDistNoiseLength - 1);
  std::vector<float> im(kDistNoiseLength, 0.0f);
  fft(NoiseRecB, im, 16);
  for (int32_t n = 0; n < kDistNoiseLength; ++n) NoiseRecB[n] = NoiseRecB[n] * NoiseRecB[n] + im[n] * im[n];
  Window(SignalRecB, kDistTestLength, kDistTestLength - 1);
  // SignalRecA held channel A's recording and now becomes the imaginary input of an order-19 FFT
  // (2^19 points), so it must start at zero.
  std::fill(SignalRecA.begin(), SignalRecA.end(), 0.0f);
  fft(SignalRecB, SignalRecA, 19);
  for (int32_t n = 0; n < kDistTestLength; ++n)
    SignalRecB[n] = SignalRecA[n] * SignalRecA[n] + SignalRecB[n] * SignalRecB[n];
  // Export is offered only for runs made without NR.
  if (!NR->isChecked()) Export->setEnabled(true);
  AnalyzeDistortionProducts();
  EndJob();
  // The spectra stay in place, so Analyze can re-measure them with a new Fmin, Fmax or Order
  // without a new run.
  AnalyzeBut->setEnabled(true);
}

// ---- Signals and lists ---------------------------------------------------------------------

void DistForm::LoadTestTone() {
  // Unlike PrepareTestSignal, this rebuilds the selected type whatever its dirty flag says. It is
  // used when the user switches type.
  WaitCursor wait;
  if (MultiToneType->isChecked()) {
    ResetMultitone();
    MultiToneChanged = 0;
  }
  if (TwinToneType->isChecked()) {
    int32_t failed = 0;
    // why is 2 when a product list overflowed and 1 when two products lie closer than
    // kTwoToneMinSpacing. On either error the dirty flag stays set and the play buffer is
    // silenced, so Start tries the build again.
    const int32_t why = BuildTwoToneSignal(failed);
    if (why != 0) {
      MsgBox(why == 2 ? kTooManyProducts
                      : "Error: These frequency values will not work at the specified Order of Products. Lower the "
                        "Order of Products or change the value of Tone 1 OR Tone 2 slightly");
      TwoToneChanged = 1;
      std::fill(TonePlayB.begin(), TonePlayB.end(), int16_t{0});
    } else {
      TwoToneChanged = 0;
    }
  }
  // Both play channels carry the same signal.
  TonePlayA = TonePlayB;
}

// Rebuilds only the selected type, and only if it is dirty. failed stays 0 for multitone and
// becomes 1 when a two-tone build fails, which makes Start_Click stop.
void DistForm::PrepareTestSignal(int32_t& failed) {
  WaitCursor wait;
  failed = 0;
  if (MultiToneType->isChecked() && MultiToneChanged == 1) {
    ResetMultitone();
    MultiToneChanged = 0;
  }
  if (TwinToneType->isChecked() && TwoToneChanged == 1) {
    const int32_t why = BuildTwoToneSignal(failed);
    if (why != 0) {
      MsgBox(why == 2 ? kTooManyProducts
                      : "Error: These frequency values will not work at the specified Order of Products. Lower the "
                        "Order of Products or change the value of Tone 1 OR Tone 2 slightly");
      TwoToneChanged = 1;
      std::fill(TonePlayB.begin(), TonePlayB.end(), int16_t{0});
    } else {
      TwoToneChanged = 0;
    }
  }
  TonePlayA = TonePlayB;
}

// Clears all three lists and rebuilds the excitation from the slider indexes. SignalRecA serves as
// scratch for the build and both recording buffers are cleared after it.
void DistForm::ResetMultitone() {
  ExcitationList.fill(0.0f);
  HarmonicList.fill(0.0f);
  IntermodList.fill(0.0f);
  LoadMultitoneExcitation(FminIndex, FmaxIndex);
  std::fill(SignalRecA.begin(), SignalRecA.end(), 0.0f);
  std::fill(SignalRecB.begin(), SignalRecB.end(), 0.0f);
}

// Copies table entries first..last to the start of ExcitationList, so first=3 and last=5 gives
// three tones. If last is below first the loop does not run and the list stays all zero.
void DistForm::LoadMultitoneExcitation(int32_t first, int32_t last) {
  MinProductSpacing = kBandFactor;
  ExcitationList.fill(0.0f);
  first = std::clamp(first, 0, kMultitoneTones - 1);
  last = std::clamp(last, 0, kMultitoneTones - 1);
  for (int32_t k = 0; k <= last - first; ++k) ExcitationList[k] = ExcitationFreqTable[first + k];
  BuildMultitoneSignal(SignalRecA, TonePlayB, ExcitationList, TestSampleRate);
}

// failed starts at 1 so every early return reports failure. The harmonic order is one above the
// intermodulation order (NextOrder). The first kDistListSize entries of SignalRecA receive the
// product list.
int32_t DistForm::BuildTwoToneSignal(int32_t& failed) {
  failed = 1;
  const float f1 = ParseSingleOrWarn(Text(Tone1));
  const float f2 = ParseSingleOrWarn(Text(Tone2));
  const float l1 = ParseSingleOrWarn(Text(Level1));
  const float l2 = ParseSingleOrWarn(Text(Level2));
  const int32_t order = CLng(ParseSingleOrWarn(Text(Order)));
  const float fmin = ParseSingleOrWarn(Text(Fmin));
  const float fmax = ParseSingleOrWarn(Text(Fmax));
  ExcitationList.fill(0.0f);
  HarmonicList.fill(0.0f);
  IntermodList.fill(0.0f);
  float spacing = 0;
  if (!CheckTwoToneExcitationAndDistortionComponents(f1, f2, NextOrder(order), order, ExcitationList,
                                                     std::span<float>(SignalRecA).first(kDistListSize), fmin, fmax,
                                                     spacing))
    return 2;
  MinProductSpacing = spacing;
  // Products closer than the minimum spacing could not be told apart in the spectrum.
  if (MinProductSpacing < kTwoToneMinSpacing) return 1;
  // SignalRecB is scratch here; TonePlayB receives the samples.
  BuildTwoToneWave(SignalRecB, TonePlayB, f1, f2, l1, l2, TestSampleRate);
  failed = 0;
  return 0;
}

// Puts f1 and f2 at the front of the excitation list when it has room, and writes the two-tone
// product list into products. spacing gets the smallest gap between products. It returns false
// only when the list overflowed.
bool DistForm::CheckTwoToneExcitationAndDistortionComponents(float f1, float f2, int32_t harmonicOrder,
                                                             int32_t order, std::span<float> excitation,
                                                             std::span<float> products, float fmin, float fmax,
                                                             float& spacing) {
  std::fill(excitation.begin(), excitation.end(), 0.0f);
  IntermodList.fill(0.0f);
  HarmonicList.fill(0.0f);
  if (excitation.size() >= 2) {
    excitation[0] = f1;
    excitation[1] = f2;
  }
  const ProductList p = ListTwoToneProducts(f1, f2, harmonicOrder, order, fmin, fmax);
  StoreList(p.freqs, products);
  spacing = SmallestSpacing(p.freqs);
  return !p.overflow;
}

// Fills IntermodList and HarmonicList from the current ExcitationList. The range checks only show
// a message; only a list overflow makes it return false and leaves the lists cleared.
bool DistForm::BuildProductLists(const std::string& fminText, const std::string& fmaxText,
                                 const std::string& orderText) {
  const float fmin = ParseSingleOrWarn(fminText);
  const float fmax = ParseSingleOrWarn(fmaxText);
  const int32_t order = CLng(ParseSingleOrWarn(orderText));
  if (order < 1 || order > 9) MsgBox("Order must be between 1 and 9");
  if (fmin > fmax)
    MsgBox("Error: Maximum frequency must be larger than or equal to minimum frequency for distortion products");
  for (float limit : {fmin, fmax})
    if (limit < 2 || limit > 20000) MsgBox(" Distortion product frequency must be larger than 10 Hz and less than 20000 Hz");
  const ProductList im = ListIntermodProducts(ExcitationList, order, fmin, fmax);
  const ProductList hm = ListHarmonicProducts(ExcitationList, NextOrder(order), fmin, fmax);
  if (im.overflow || hm.overflow) {
    MsgBox(kTooManyProducts);
    return false;
  }
  StoreList(im.freqs, IntermodList);
  StoreList(hm.freqs, HarmonicList);
  return true;
}

// Runs the same listing as BuildProductLists with the current fields, but stores nothing and shows
// no message.
bool DistForm::ProductListsFit() {
  const float fmin = ParseSingleOrWarn(Text(Fmin));
  const float fmax = ParseSingleOrWarn(Text(Fmax));
  const int32_t order = CLng(ParseSingleOrWarn(Text(Order)));
  return !ListIntermodProducts(ExcitationList, order, fmin, fmax).overflow &&
         !ListHarmonicProducts(ExcitationList, NextOrder(order), fmin, fmax).overflow;
}

// ---- Analysis and results -----------------------------------------------------------------

void DistForm::AnalyzeDistortionProducts() {
  WaitCursor wait;
  // The lists are rebuilt from the fields as they are now, which lets Analyze use a changed Fmin,
  // Fmax or Order.
  if (!BuildProductLists(Text(Fmin), Text(Fmax), Text(Order))) return;
  const AnalysisBand band = BandFor(TestSampleRate);
  // Zero entries mark unused list slots. A band that BandPower cannot measure counts as 0 in both
  // power and total.
  auto measure = [&](const FreqList& list, FreqList& power, std::span<const float> noise) {
    float total = 0;
    power.fill(0.0f);
    for (int32_t k = 0; k < kDistListSize; ++k) {
      if (list[k] == 0.0f) continue;
      power[k] = BandPower(SignalRecB, noise, list[k], band).value_or(0.0f);
      total += power[k];
    }
    return total;
  };
  // The excitation is measured without a noise spectrum; the products get NoiseRecB.
  TotalExcitationPower = measure(ExcitationList, ExcitationPower, {});
  TotalIntermodPower = measure(IntermodList, IntermodPower, NoiseRecB);
  TotalHarmonicPower = measure(HarmonicList, HarmonicPower, NoiseRecB);
  ShowDistortionResults();
}

// With no formatted result the fields keep their old text. Otherwise the lines are kept for the
// export file.
void DistForm::ShowDistortionResults() {
  const auto d =
      FormatDistortionResults(TotalExcitationPower, TotalIntermodPower, TotalHarmonicPower, Percent->isChecked());
  if (!d) return;
  HDUnits->setText(QString::fromStdString(d->hdUnits));
  IMDUnits->setText(QString::fromStdString(d->imdUnits));
  TotUnits->setText(QString::fromStdString(d->totUnits));
  SetText(IMD, d->imd);
  SetText(HD, d->hd);
  SetText(Total, d->total);
  IntermodResult = d->imdResult;
  HarmonicResult = d->hdResult;
  IntermodLine = d->imdLine;
  HarmonicLine = d->hdLine;
  TotalLine = d->totalLine;
}

// ---- Controls -----------------------------------------------------------------------------

void DistForm::MarkTwoToneChanged() {
  // The flag is set even when the other type is active, so switching later rebuilds. Results are
  // cleared only if this type is the one shown.
  TwoToneChanged = 1;
  if (!TwinToneType->isChecked()) return;
  IMD->setText("  ");
  HD->setText("  ");
  AnalyzeBut->setEnabled(false);
  Export->setEnabled(false);
}

void DistForm::MarkMultiToneChanged() {
  MultiToneChanged = 1;
  if (!MultiToneType->isChecked()) return;
  IMD->setText("  ");
  HD->setText("  ");
  AnalyzeBut->setEnabled(false);
  Export->setEnabled(false);
}

// Only the controls of the selected type stay enabled. Order is used only by the two-tone checks.
void DistForm::EnableToneControls() {
  const bool two = TwinToneType->isChecked();
  TwoToneFrame->setEnabled(two);
  Order->setEnabled(two);
  OrderLabel->setEnabled(two);
  MultiToneFrame->setEnabled(!two);
}

// Each user edit clears the mark a failed check left on that field.
void DistForm::Tone1_Click() { ClearValidationMark(Tone1); }
void DistForm::Tone2_Click() { ClearValidationMark(Tone2); }
void DistForm::Level1_Click() { ClearValidationMark(Level1); }
void DistForm::Level2_Click() { ClearValidationMark(Level2); }
void DistForm::Order_Click() { ClearValidationMark(Order); }

void DistForm::SliderFmin_Click() {
  // The slider's range matches the table's indexes, so this lookup stays in bounds. The signal
  // itself is rebuilt at Start.
  FminIndex = SliderFmin->value();
  SetText(FminText, FormatSingle(ExcitationFreqTable[FminIndex]));
  MarkMultiToneChanged();
}

void DistForm::SliderFmax_Click() {
  FmaxIndex = SliderFmax->value();
  SetText(FmaxText, FormatSingle(ExcitationFreqTable[FmaxIndex]));
  MarkMultiToneChanged();
}

// Builds the two-tone signal at once, so a bad tone pair is reported when the user picks the type.
void DistForm::TwinToneType_Click() {
  MarkTwoToneChanged();
  LoadTestTone();
  EnableToneControls();
}

void DistForm::MultiToneType_Click() {
  MarkMultiToneChanged();
  LoadTestTone();
  AnalyzeBut->setEnabled(false);
  Export->setEnabled(false);
  EnableToneControls();
}

void DistForm::Help_Click() { ShowHelpTopic(HelpTopic::DistForm); }

// ---- Output file --------------------------------------------------------------------------

void DistForm::Export_Click() {
  // Any answer but Yes cancels, and so does a cancelled dialog or an empty name.
  if (MsgBox("Save DistortionProductsOutput.txt ?", MsgButtons::YesNoCancel, MsgIcon::Exclamation, "Qel5.x") !=
      MsgAnswer::Yes)
    return;
  const auto name = FileSaveDialog(SaveAs);
  if (!name || name->empty()) return;
  WriteDistortionOutputFile(*name);
}

// Gathers the result lines and one row per listed frequency, then writes the text in a single
// atomic write.
bool DistForm::WriteDistortionOutputFile(const std::string& fileName) {
  const bool percent = Percent->isChecked();
  DistortionFileContent c;
  c.splText = Text(SPLLevel);
  c.totalLine = TotalLine;
  c.imdLine = IntermodLine;
  c.hdLine = HarmonicLine;
  c.dB = !percent;
  // Each non-zero frequency gives a row. When the total excitation power is non-zero, the level is
  // recomputed and stored back into level[k]. Otherwise the stored level from an earlier export is
  // reused. A nullopt from RelativeLevel leaves the row without a level.
  auto rows = [&](const FreqList& list, const FreqList& power, FreqList& level,
                  std::vector<DistortionFileContent::Row>& out) {
    for (int32_t k = 0; k < kDistListSize; ++k) {
      std::optional<float> l = level[k];
      if (TotalExcitationPower != 0.0f) {
        l = RelativeLevel(power[k], TotalExcitationPower, percent);
        if (l) level[k] = *l;
      }
      if (list[k] != 0.0f) out.push_back({list[k], l});
    }
  };
  rows(ExcitationList, ExcitationPower, ExcitationLevel, c.excitation);
  rows(IntermodList, IntermodPower, IntermodLevel, c.intermod);
  rows(HarmonicList, HarmonicPower, HarmonicLevel, c.harmonic);
  const std::string text = DistortionOutputText(c);
  // Reports failure both by message and by return value.
  if (WriteWholeFileAtomic(fileName, text)) return true;
  MsgBox("Error 6212: Distortion output file could not be written");
  return false;
}

}  // namespace zentor
