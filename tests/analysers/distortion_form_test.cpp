// The distortion arithmetic against hand-listed products and published weightings, and
// the window on the simulated card against the closed form of a polynomial speaker.
#include <QCheckBox>
#include <QFile>
#include <QGuiApplication>
#include <QSlider>
#include <functional>

#include "analyser_fixture.h"
#include "analysers/distortion_form.h"
#include "analysers/distortion_links.h"
#include "analysers/distortion_signals.h"
#include "mainwindow/main_window_links.h"
#include "platform/help.h"

namespace zentor::test {
namespace {

// Fixture for the distortion window: each test gets a 48 kHz configuration and a freshly loaded
// form, and the form is unloaded before the base fixture tears down the simulated card.
class DistFormTest : public AudioTest {
 protected:
  void SetUp() override {
    AudioTest::SetUp();
    // Set before any form loads, because the window checks the rate on loading; the last refusal
    // test sets 12000 to see that check fire.
    EQConfig.SampleRate = 48000;
  }
  void TearDown() override {
    Forms::Unload<DistForm>();
    AudioTest::TearDown();
  }
  // Loads the window when it is not loaded, which is how the rate check at loading is reached
  // again after an unload.
  DistForm* Form() { return Forms::Get<DistForm>(); }
  // Plays and records one test (and the noise before it when NR is ticked).
  void RunTest(DistForm* f) {
    f->Start_Click();
    // The recording is the test signal alone, or the noise run plus the test signal when NR is
    // ticked; Run then goes 4000 frames further so the whole recording has arrived.
    const int64_t frames = kDistTestLength + (f->NR->isChecked() ? kDistNoiseLength : 0);
    Run(frames + 4000);
  }
  // A quiet card whose output is y = x + a2 x^2 + a3 x^3 on top of the room setting, so each
  // distortion product has a closed-form amplitude.
  static SimulatedCardSettings Speaker(double a2, double a3) {
    SimulatedCardSettings s = Quiet();
    s.room = {0.5};
    s.a2 = a2;
    s.a3 = a3;
    return s;
  }
};

// Power ratio in decibels: 0.01 gives -20.
double Db(double powerRatio) { return 10 * std::log10(powerRatio); }

// With a = 0.02 and b = 0.01 the square term gives sums, differences and second harmonics, and the
// cube term gives the 2f1 +/- f2 products and third harmonics.
TEST_F(DistFormTest, TwoTonesThroughAPolynomialSpeakerMatchTheClosedForm) {
  const double a = 0.02, b = 0.01;
  UseCard(Speaker(a, b));
  DistForm* f = Form();
  f->Tone1->setText("1000");
  f->Tone2->setText("1300");
  f->TwinToneType->click();
  // Choosing two tones on its own leaves the coincidence counter at zero; only a refused pair of
  // tones raises it.
  EXPECT_EQ(f->TwoToneChanged, 0);
  RunTest(f);
  ASSERT_TRUE(dialogs.MessageTexts().empty());
  EXPECT_TRUE(f->Start->isEnabled() && f->AnalyzeBut->isEnabled() && f->Export->isEnabled());
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);

  // Amplitudes are measured from the played buffer and scaled by 32768, so they are fractions of
  // full scale as the polynomial sees them.
  const double A1 = SineAmplitude(f->TonePlayB, 1000, 48000) / 32768, A2 = SineAmplitude(f->TonePlayB, 1300, 48000) / 32768;
  // y = x + a x^2 + b x^3 on two tones: each product's amplitude in closed form.
  const std::pair<float, double> exc[] = {{1000, A1 + b * (0.75 * A1 * A1 * A1 + 1.5 * A1 * A2 * A2)},
                                          {1300, A2 + b * (0.75 * A2 * A2 * A2 + 1.5 * A2 * A1 * A1)}};
  // Square term: a A1 A2 at 1300-1000 = 300 and 1300+1000 = 2300. Cube term: 0.75 b A1^2 A2 at
  // 2x1000-1300 = 700 and 2x1000+1300 = 3300, and 0.75 b A2^2 A1 at 1600 and 3600.
  const std::pair<float, double> imd[] = {{300, a * A1 * A2},  {700, 0.75 * b * A1 * A1 * A2},  {1600, 0.75 * b * A2 * A2 * A1},
                                          {2300, a * A1 * A2}, {3300, 0.75 * b * A1 * A1 * A2}, {3600, 0.75 * b * A2 * A2 * A1}};
  // Second harmonics come from a x^2 at a A^2 / 2, and third harmonics from b x^3 at b A^3 / 4.
  const std::pair<float, double> hd[] = {
      {2000, a * A1 * A1 / 2}, {2600, a * A2 * A2 / 2}, {3000, b * A1 * A1 * A1 / 4}, {3900, b * A2 * A2 * A2 / 4}};
  // Sums of squared amplitudes, proportional to power, for the excitation, the intermodulation and
  // the harmonics; only their ratios are compared.
  double E = 0, I = 0, H = 0;
  for (auto [hz, v] : exc) E += v * v;
  for (int k = 0; k < 6; ++k) {
    ASSERT_EQ(f->IntermodList[k], imd[k].first);
    // Each product is checked against the total excitation in decibels, within half a decibel, and
    // the message names the failing frequency.
    EXPECT_NEAR(Db(f->IntermodPower[k] / f->TotalExcitationPower), Db(imd[k].second * imd[k].second / E), 0.5) << imd[k].first;
    I += imd[k].second * imd[k].second;
  }
  for (int k = 0; k < 4; ++k) {
    ASSERT_EQ(f->HarmonicList[k], hd[k].first);
    EXPECT_NEAR(Db(f->HarmonicPower[k] / f->TotalExcitationPower), Db(hd[k].second * hd[k].second / E), 0.5) << hd[k].first;
    H += hd[k].second * hd[k].second;
  }
  // A zero entry ends each list: six intermodulation products and four harmonics, no more.
  EXPECT_EQ(std::pair(f->IntermodList[6], f->HarmonicList[4]), std::pair(0.0f, 0.0f));
  for (int k = 0; k < 2; ++k)
    EXPECT_NEAR(Db(f->ExcitationPower[k] / f->TotalExcitationPower), Db(exc[k].second * exc[k].second / E), 0.5);
  // Percentages are amplitude ratios, 100 x sqrt(power ratio), for HD, IMD and their total.
  const double pct[3] = {100 * std::sqrt(H / E), 100 * std::sqrt(I / E), 100 * std::sqrt((H + I) / E)};
  const double shown[3] = {f->HarmonicResult, f->IntermodResult, Number(f->Total)};
  // Doubling the power-decibel helper gives 20 log10 of the amplitude ratio, so each shown
  // percentage must lie within half a decibel, about 6 %, of the closed form.
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(Db(shown[k] / pct[k]) * 2, 0, 0.5) << k;
  EXPECT_EQ(f->HDUnits->text(), "% HD");

  // Switching units reformats the stored totals without a new run, so the fields must match the
  // same power ratios in dB.
  f->dB->click();  // rewritten from the stored totals
  EXPECT_EQ(f->TotUnits->text(), "dB Total");
  for (const auto& [field, power] : {std::pair{f->HD, H / E}, {f->IMD, I / E}, {f->Total, (H + I) / E}})
    EXPECT_NEAR(Number(field), Db(power), 0.5) << Text(field);
  EXPECT_EQ(f->IntermodLine, "IMD = " + Text(f->IMD) + " dB IMD");
  // A narrower band re-analysed from the stored spectra.
  f->Fmax->setText("2500");
  f->AnalyzeBut->click();
  EXPECT_EQ(f->HarmonicList[1], 0.0f);
  EXPECT_EQ(f->IntermodList[4], 0.0f);
}

// A linear card one step above the level limit warns; at the limit it shows the floors
// of both types.
TEST_F(DistFormTest, TheLevelCheckAtItsLimitAndTheFloorsOfALinearCard) {
  SimulatedCardSettings s = Quiet();
  // The multitone peaks at 25000, so this gain brings the recorded peak to 16385, one step over
  // 16384; the next run uses exactly 16384.
  s.room = {16385.0 / 25000.0};  // the multitone peaks at 25000
  UseCard(s);
  DistForm* f = Form();
  dialogs.ExpectMessage();
  RunTest(f);
  EXPECT_EQ(dialogs.MessageTexts(),
            std::vector<std::string>{"Warning: Levels Excessive. Reduce input level recording and continue"});
  // After the warning a new start is possible, but there is nothing stored to analyse.
  EXPECT_TRUE(f->Start->isEnabled() && !f->AnalyzeBut->isEnabled());
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
  // A refused run leaves the result field blank, five spaces wide.
  EXPECT_EQ(Text(f->IMD), "     ");

  s.room = {16384.0 / 25000.0};
  UseCard(s);
  RunTest(f);  // the default multitone
  EXPECT_TRUE(f->AnalyzeBut->isEnabled());
  // A linear card gives no products, so every field shows the percent floor.
  EXPECT_EQ(Text(f->Total) + Text(f->HD) + Text(f->IMD), "<0.1 <0.1 <0.1 ");
  f->dB->click();
  EXPECT_EQ(Text(f->IMD), "<-60");
  EXPECT_EQ(f->HarmonicLine, "HD = <-60 dB HD");
  // Changing the test type drops the stored spectra, so Analyze waits for a new run.
  f->TwinToneType->click();
  EXPECT_FALSE(f->AnalyzeBut->isEnabled());
  f->Tone1->setText("1000");
  f->Tone2->setText("1300");
  RunTest(f);
  EXPECT_EQ(Text(f->Total), "<-60");
  f->Percent->click();
  EXPECT_EQ(Text(f->HD), "<0.1 ");
  // Only the first run's level warning was ever shown.
  EXPECT_EQ(dialogs.MessageTexts().size(), 1u);
}

// Each refusal in turn, on the fields the rows before it left: one message, nothing
// played or recorded, the window ready to start again.
TEST_F(DistFormTest, StartRefusalsTheRateRuleAndABusyCard) {
  // The rows build on one another: each row changes only its own fields and keeps what the rows
  // before it set.
  DistForm* f = Form();
  // What the row is about, the fields it sets, and the message.
  const std::tuple<const char*, std::function<void()>, std::string> refusals[] = {
      {"the band, disabled two-tone fields passing", [f] { f->Tone1->setText("x"), f->Fmin->setText("3"), f->Fmax->setText("30000"); },
       "User Error: Input must be between 5 and 20000"},
      {"the band's order", [f] { f->Fmin->setText("20"), f->Fmax->setText("20000"), f->SliderFmin->setValue(7), f->SliderFmax->setValue(7); },
       "Error: Fmax must be larger than Fmin"},
      // Sixteen tones at order 4 would overflow the lists.
      {"products", [f] { f->SliderFmin->setValue(0), f->SliderFmax->setValue(15), f->Order->setText("4"); }, kTooManyProducts},
      {"a device the engine does not know", [f] { f->Order->setText("2"), WaveDeviceId = 77; },
       "Error 3850: Sound card could not be started: There is no sound card number 77"},
      {"two tones: the first failing field wins",
       [f] { f->Tone1->setText("20"), f->TwinToneType->click(), f->Level2->setText("30"), f->Order->setText("9"); },
       "User Error: Input must be between -20 and 20"},
  };
  // For every row: one message, no play or record job, and the Start button enabled again.
  for (const auto& [name, set, message] : refusals) {
    set();
    dialogs.ExpectMessage();
    f->Start_Click();
    EXPECT_EQ(dialogs.MessageTexts().back(), message) << name;
    EXPECT_TRUE(f->Start->isEnabled() && !f->GetPlayOn() && !f->GetRecOn()) << name;
    EXPECT_EQ(InspectStreaming().record, SlotState::Idle) << name;
  }
  EXPECT_EQ(dialogs.MessageTexts().size(), std::size(refusals));
  // Products that coincide: asked about, and nothing built.
  f->Level2->setText("0");
  f->Order->setText("2");
  f->Tone1->setText("100");
  f->Tone2->setText("200");
  dialogs.ExpectMessage();
  f->Start_Click();
  EXPECT_NE(dialogs.MessageTexts().back().find("These frequency values will not work"), std::string::npos);
  EXPECT_EQ(f->TwoToneChanged, 1);
  // The play buffer stays all zero, which shows no tone was written.
  for (int16_t v : f->TonePlayB) ASSERT_EQ(v, 0);
  EXPECT_EQ(InspectStreaming().record, SlotState::Idle);
  f->Help->click();  // the window's own topic
  EXPECT_EQ(GetHelpLog().topics.back(), 440);
  // Slider position 7 selects the eighth excitation frequency, shown with four decimals.
  f->SliderFmin->setValue(7);
  EXPECT_EQ(Text(f->FminText), "515.3283");

  // The rate rule, a busy card, and closing mid-run.
  Forms::Unload<DistForm>();
  // Outside 44.1 to 48 kHz the window warns on loading, then tests at 48000 and streams at that
  // rate.
  EQConfig.SampleRate = 12000;
  WaveDeviceId = -1;  // the window keeps the card chosen: the default again, not the unknown one
  dialogs.Clear();
  dialogs.ExpectMessage();
  f = Form();
  EXPECT_NE(dialogs.MessageTexts().at(0).find("Sample Rate must be 44100 Hz - 48000 Hz"), std::string::npos);
  EXPECT_EQ(f->TestSampleRate, 48000);
  f->Start_Click();
  EXPECT_EQ(InspectStreaming().streamRate, 48000);
  // A second start while the first run is still streaming is refused as a busy card.
  dialogs.ExpectMessage();
  f->Start_Click();
  EXPECT_EQ(dialogs.MessageTexts().back(), "User Error: Sound card in use");
  Forms::Unload<DistForm>();  // closing mid-run stops both jobs
  EXPECT_TRUE(InspectStreaming().play == SlotState::Idle && InspectStreaming().record == SlotState::Idle);
  // Frames keep being processed after the unload, so any late delivery to the closed window would
  // show up here.
  Run(kDistTestLength);  // nothing reaches the gone window

  // When the card is marked busy, the main window's hook refuses to open the form at all.
  SoundCardBusy = true;
  InstallDistortionLinks();
  dialogs.ExpectMessage();
  MainWindowHooks.ShowDistForm();
  EXPECT_EQ(dialogs.MessageTexts().back(), "User Error: Sound card in use");
  EXPECT_FALSE(Forms::IsLoaded<DistForm>());
  SoundCardBusy = false;
}

TEST_F(DistFormTest, NoiseReductionRunsTheNoiseFirstAndBringsProductsNearerTheTruth) {
  // Runs one fixed-seed recording and returns the first 609 intermodulation powers relative to the
  // excitation; 609 is the count for order 2 in 20 Hz to 20 kHz (see the product-count test).
  auto intermod = [this](double noise, bool nr) {
    SimulatedCardSettings s = Speaker(0.002, 0.001);
    s.micNoise = noise;
    s.seed = 7;
    UseCard(s);
    DistForm* f = Form();
    f->NR->setChecked(nr);
    RunTest(f);
    // Export is offered after a plain run but not after a noise-reduced one.
    EXPECT_EQ(f->Export->isEnabled(), !nr);
    EXPECT_TRUE(f->NR->isEnabled());
    std::vector<double> p(f->IntermodPower.begin(), f->IntermodPower.begin() + 609);
    for (double& v : p) v /= f->TotalExcitationPower;
    Forms::Unload<DistForm>();
    return p;
  };
  const std::vector<double> clean = intermod(0, false), raw = intermod(30, false), net = intermod(30, true);
  double errRaw = 0, errNet = 0;
  for (std::size_t k = 0; k < clean.size(); ++k) {
    errRaw += std::fabs(raw[k] - clean[k]);
    errNet += std::fabs(net[k] - clean[k]);
  }
  // Subtracting the noise must at least halve the summed absolute error against the noiseless run.
  EXPECT_LT(errNet, 0.5 * errRaw);
  EXPECT_TRUE(dialogs.MessageTexts().empty());
}

TEST_F(DistFormTest, ExportWritesTheProductsOrNothing) {
  UseCard(Speaker(0.02, 0.01));
  DistForm* f = Form();
  RunTest(f);
  const std::string path = TempPath("DistortionProductsOutput.txt");
  // Answering No or Cancel to the save question writes nothing and opens no file dialog.
  for (MsgAnswer no : {MsgAnswer::No, MsgAnswer::Cancel}) {
    dialogs.ExpectMessage(no);
    f->Export->click();
  }
  dialogs.ExpectMessage(MsgAnswer::Yes);
  // Saying Yes and then cancelling the file dialog also writes nothing.
  dialogs.ExpectSaveFile(std::nullopt);
  f->Export->click();
  EXPECT_FALSE(QFile::exists(QString::fromStdString(path)));
  const DialogCall& ask = dialogs.calls().front();
  EXPECT_EQ(std::tuple(ask.text, ask.title, ask.buttons, ask.icon),
            std::tuple("Save DistortionProductsOutput.txt ?", "Qel5.x", MsgButtons::YesNoCancel, MsgIcon::Exclamation));
  const DialogCall& save = dialogs.calls().back();
  EXPECT_EQ(std::tuple(save.title, save.filter, save.fileName),
            std::tuple("Save *.txt File", "distortion export files (*.txt)|*.txt", "DistortionProductsOutput"));

  // The form's own results in the file's layout (which the signals tests pin line by line).
  dialogs.ExpectMessage(MsgAnswer::Yes);
  dialogs.ExpectSaveFile(path);
  f->Export->click();
  const std::string text = FileText(path);
  // rfind from position 0 is a starts-with check on the file's header lines.
  EXPECT_EQ(text.rfind("\"Mirabelt Zentor Distortion Output File\"\r\n\"SPL Level =  ??dB\"\r\n\"" + f->TotalLine + "\"\r\n", 0), 0u);
  // Excitation rows run from the lowest tone, 20 Hz, to the highest, 20674.94 Hz, before the
  // intermodulation heading.
  EXPECT_LT(text.find("\"Excitation Frequency , Level (%) \"\r\n\"20,  "), text.find("\"20674.94,  "));
  EXPECT_LT(text.find("\"20674.94,  "), text.find("\"Intermodulation Frequency [Hz], Level (%) \""));

  f->dB->click();
  dialogs.ExpectMessage(MsgAnswer::Yes);
  dialogs.ExpectSaveFile(path);
  f->Export->click();
  EXPECT_NE(FileText(path).find("\"Excitation Frequency [Hz], Level [dB] \"\r\n\"20,  -"), std::string::npos);
  // An unwritable folder: the error, the old file intact.
  dialogs.ExpectMessage();
  // The write fails with its own error message instead of creating the folder.
  EXPECT_FALSE(f->WriteDistortionOutputFile(TempPath("missing/folder/x.txt")));
  EXPECT_EQ(dialogs.MessageTexts().back(), "Error 6212: Distortion output file could not be written");
}

std::vector<float> Sixteen() { return {kExcitationFreqTable.begin(), kExcitationFreqTable.end()}; }

TEST(DistortionProducts, ListsTheirSpacingCountsAndLimit) {
  // Tones 20 and 31 at order 3: 2x20 = 40, 2x31-20 = 42, 51, 60, 62, 2x20+31 = 71, 2x31+20 = 82
  // and 93; 11 and 9 fall below 20 Hz and drop out. The closest pair is 40 and 42.
  const ProductList p = ListTwoToneProducts(20, 31, 3, 2, 20, 20000);
  EXPECT_EQ(p.freqs, (std::vector<float>{40, 42, 51, 60, 62, 71, 82, 93}));
  EXPECT_FLOAT_EQ(SmallestSpacing(p.freqs), 2.0f);
  // Products 0.2 Hz apart, and products that coincide, are both too close.
  EXPECT_LT(SmallestSpacing(ListTwoToneProducts(1000, 1000.2f, 3, 2, 20, 20000).freqs), kTwoToneMinSpacing);
  EXPECT_EQ(SmallestSpacing(ListTwoToneProducts(100, 200, 3, 2, 20, 20000).freqs), 0.0f);
  // With no pair to compare, the spacing comes back as 10000.
  EXPECT_EQ(SmallestSpacing({500}), 10000.0f);

  // Multitone counts and the list limit.
  const std::vector<float> tones = Sixteen();
  // With bounds from 0 to 1e9 no product is dropped, so this is the full candidate count.
  EXPECT_EQ(ListIntermodProducts(tones, 2, 0, 1e9f).freqs.size(), 720u);  // every candidate
  EXPECT_EQ(ListIntermodProducts(tones, 2, 20, 20000).freqs.size(), 609u);
  // Order 3 gives second and third harmonics, 32 candidates for sixteen tones, of which 27 fall in
  // the band.
  EXPECT_EQ(ListHarmonicProducts(tones, 3, 20, 20000).freqs.size(), 27u);
  const ProductList three = ListIntermodProducts(tones, 3, 20, 20000);
  EXPECT_FALSE(three.overflow);
  EXPECT_EQ(three.freqs.size(), 980u);
  EXPECT_TRUE(ListIntermodProducts(tones, 4, 20, 20000).overflow);
  // An order far beyond any sense ends, refused or bounded by the band.
  EXPECT_TRUE(ListIntermodProducts(std::vector<float>{0.001f, 5}, 2000000000, 20, 20000).overflow);
  // The band bounds the harmonics: 4x5000 = 20000 is not kept, nor is 3x7000 = 21000.
  EXPECT_EQ(ListHarmonicProducts(std::vector<float>{5000, 7000}, 2000000000, 20, 20000).freqs,
            (std::vector<float>{10000, 14000, 15000}));
  // One tone: no intermodulation, its harmonics.
  const std::vector<float> one{1000};
  EXPECT_TRUE(ListIntermodProducts(one, 2, 20, 20000).freqs.empty());
  EXPECT_EQ(ListHarmonicProducts(one, 3, 20, 20000).freqs, (std::vector<float>{2000, 3000}));
  // Equal harmonics of two tones both stay.
  EXPECT_EQ(ListHarmonicProducts(std::vector<float>{100, 150}, 3, 20, 20000).freqs,
            (std::vector<float>{200, 300, 300, 450}));
}

TEST(DistortionSignals, WeightingTwoToneLevelsAndFades) {
  const float f[] = {20, 32.48f, 125.7f, 515.3f, 1000, 1258, 5036, 12331, 20675};
  const float w[] = {0.0893f, 0.188f, 0.658f, 0.975f, 1.000f, 1.001f, 0.887f, 0.552f, 0.314f};
  // The multitone weighting is near unity around 1 kHz and falls at both ends, to about 0.09 at 20
  // Hz.
  for (int k = 0; k < 9; ++k) EXPECT_NEAR(MultitoneWeight(f[k]), w[k], 0.01) << f[k];
  // Two-tone amplitudes follow their decibels.
  std::vector<float> work(kDistTestLength);
  std::vector<int16_t> play(kDistTestLength);
  // At 0 and -12 dB the 1300 Hz tone's amplitude is 10^(-12/20), about 0.251, of the 1000 Hz
  // tone's; the work buffer is left zero.
  BuildTwoToneWave(work, play, 1000, 1300, 0, -12, 48000);
  EXPECT_NEAR(SineAmplitude(play, 1300, 48000) / SineAmplitude(play, 1000, 48000), std::pow(10.0, -12.0 / 20), 0.002);
  for (float v : work) ASSERT_EQ(v, 0.0f);
  // Two quiet tones are not raised to full scale.
  BuildTwoToneWave(work, play, 1000, 1300, -20, -20, 48000);
  int peak = 0;
  for (int16_t v : play) peak = std::max(peak, std::abs(static_cast<int>(v)));
  // -20 dB on both tones peaks near 5000, not at the multitone's 25000.
  EXPECT_NEAR(peak, 5000, 50);
  // Fades rise smoothly and the multitone scales to its steady peak.
  BuildMultitoneSignal(work, play, Sixteen(), 48000);
  EXPECT_EQ(std::pair(play.front(), play.back()), (std::pair<int16_t, int16_t>(0, 0)));
  int fadePeak = 0;
  peak = 0;
  for (std::size_t i = 0; i < play.size(); ++i) {
    peak = std::max(peak, std::abs(static_cast<int>(play[i])));
    if (i < static_cast<std::size_t>(kMultitoneFade)) fadePeak = std::max(fadePeak, std::abs(static_cast<int>(play[i])));
  }
  // The multitone is scaled so that its steady part peaks at exactly 25000 and both ends fade to
  // zero.
  EXPECT_EQ(peak, 25000);
  EXPECT_LT(fadePeak, peak);  // the peak belongs to the steady signal, not the fade
  std::vector<float> ramp(10, 1.0f);
  // Four-sample fades on ten ones: 0 at each end, 0.5 two samples in, and untouched ones in the
  // middle.
  FadeEnds(ramp, 4);
  const std::pair<int, float> fade[] = {{0, 0.0f}, {2, 0.5f}, {5, 1.0f}, {7, 0.5f}, {9, 0.0f}};
  for (const auto& [i, v] : fade) EXPECT_NEAR(ramp[i], v, 1e-6) << i;
}

TEST(DistortionAnalysis, BandsNoiseResultsAndFileRecords) {
  const AnalysisBand b48 = BandFor(48000), b44 = BandFor(44100);
  // These bins-per-Hz values put 1000 Hz at 10922.67, rounded to bin 10923, and with a half-width
  // of 2 the band holds bins 10921 to 10925.
  EXPECT_NEAR(b48.binsPerHz, 10.92267f, 1e-4);
  EXPECT_NEAR(b44.binsPerHz, 11.88861f, 1e-4);
  EXPECT_EQ(std::pair(b48.half, b44.half), std::pair(2, 2));
  // Bin i holds i: the band's sum names its bins.
  std::vector<float> S(kDistTestLength);
  for (std::size_t i = 0; i < S.size(); ++i) S[i] = static_cast<float>(i);
  EXPECT_FLOAT_EQ(*BandPower(S, {}, 1000, b48), 10921 + 10922 + 10923 + 10924 + 10925);
  // At 44.1 kHz, 20 Hz sits at 237.77, so the band is bins 236 to 240.
  EXPECT_FLOAT_EQ(*BandPower(S, {}, 20, b44), 236 + 237 + 238 + 239 + 240);
  // Noise: 8 x N(round(i / 8)) off each bin, clamped at 0 for the band.
  std::vector<float> N(kDistNoiseLength, 0.0f);
  N[1365] = 100;  // round(10921/8) .. round(10925/8) = 1365, 1365, 1365, 1366, 1366 (10924/8 = 1365.5 -> 1366)
  // 10921 + ... + 10925 = 54615, less 8 x 100 for each of the three bins that map to noise bin
  // 1365: 54615 - 2400.
  EXPECT_FLOAT_EQ(*BandPower(S, N, 1000, b48), 54615 - 3 * 800);
  N[1365] = 1e6;
  EXPECT_EQ(*BandPower(S, N, 1000, b48), 0.0f);
  // Bands that leave the spectrum are skipped.
  EXPECT_FALSE(BandPower(S, {}, 0.1f, b48));
  EXPECT_FALSE(BandPower(S, {}, 24000, b48));

  // Results: floors, truncation, units and the file's records.
  EXPECT_FALSE(FormatDistortionResults(0, 1, 1, true));
  // Converts a percentage into the power ratio it stands for: 0.1234 % gives (0.001234)^2.
  auto pc = [](double value) { return static_cast<float>(std::pow(value / 100, 2)); };
  auto d = FormatDistortionResults(1, pc(0.1234), 0, true);
  EXPECT_EQ(std::tuple(d->imd, d->hd, d->total), std::tuple("0.12", "<0.1 ", "0.12"));
  EXPECT_EQ(std::tuple(d->imdLine, d->hdLine, d->totalLine),
            std::tuple("IMD = 0.12 % IMD", "HD = 0 % HD", "Total Distortion = 0.12 % Tot"));
  EXPECT_EQ(FormatDistortionResults(1e6f, 0.01f, 0, true)->imd, "<0.1 ");  // exactly 0.1 %
  // 10 log10 of 10^-4.237 is -42.37, shown as -42.3; an HD power of zero is shown as the -60
  // floor.
  d = FormatDistortionResults(1, static_cast<float>(std::pow(10.0, -4.237)), 0, false);
  EXPECT_EQ(std::tuple(d->imd, d->hd, d->hdLine), std::tuple("-42.3", "<-60", "HD = <-60 dB HD"));
  EXPECT_EQ(std::tuple(d->imdUnits, d->totUnits), std::tuple("dB IMD", "dB Total"));
  EXPECT_FLOAT_EQ(d->imdResult, -42.3f);

  // The file is quoted lines ending in CRLF; a section with no rows keeps its heading.
  DistortionFileContent c;
  c.splText = "??";
  c.totalLine = "Total Distortion = 0.87 % Tot";
  c.imdLine = "IMD = 0.78 % IMD";
  c.hdLine = "HD = 0.38 % HD";
  c.excitation = {{20, 50.5f}, {32.47691f, 25}};
  c.harmonic = {{40, 0.125f}};
  EXPECT_EQ(DistortionOutputText(c),
            "\"Mirabelt Zentor Distortion Output File\"\r\n"
            "\"SPL Level =  ??dB\"\r\n"
            "\"Total Distortion = 0.87 % Tot\"\r\n"
            "\"IMD = 0.78 % IMD\"\r\n"
            "\"HD = 0.38 % HD\"\r\n"
            "\"Excitation Frequency , Level (%) \"\r\n"
            "\"20,  50.5\"\r\n"
            "\"32.47691,  25\"\r\n"
            "\"Intermodulation Frequency [Hz], Level (%) \"\r\n"
            "\"Harmonic Frequency [Hz], Level (%) \"\r\n"
            "\"40,  0.125\"\r\n");
  c.dB = true;
  // A level that could not be computed is written as the dB floor.
  c.harmonic = {{40, std::nullopt}};
  const std::string t = DistortionOutputText(c);
  EXPECT_NE(t.find("\"Excitation Frequency [Hz], Level [dB] \"\r\n"), std::string::npos);
  EXPECT_NE(t.find("\"Intermodulation Frequency [Hz], Level [dB] \"\r\n"), std::string::npos);
  EXPECT_NE(t.find("\"Harmonic Frequency [Hz], Level [dB] \"\r\n\"40,  <-60\"\r\n"), std::string::npos);
  // 0.25 of the excitation power is 100 x sqrt(0.25) = 50 %; -0.01 is read by its size, 10 log10
  // 0.01 = -20 dB; zero gives no level.
  EXPECT_FLOAT_EQ(*RelativeLevel(0.25f, 1, true), 50.0f);
  EXPECT_FLOAT_EQ(*RelativeLevel(-0.01f, 1, false), -20.0f);
  EXPECT_FALSE(RelativeLevel(0, 1, false));
}

}  // namespace
}  // namespace zentor::test
