// A fresh program on a server at 44.1, 96 and 48 kHz: each window that records,
// opened as a user opens it, starts at the server's rate with the program's ports
// on the server, and so does the command line given no rate.
#include <QFile>

#include "analysers/distortion_form.h"
#include "analysers/rta_eq.h"
#include "analysers/rta_imp.h"
#include "analysers/spl_meter.h"
#include "base/text_number.h"
#include "jack_fixture.h"

namespace zentor::test {
namespace {

struct Window {
  const char* name;
  std::function<void(DataPlotter*)> open;
  std::function<void()> start;
  bool measures = false;  // not modal; runs to a stored result
};

const Window kWindows[] = {
    {"measurement", [](DataPlotter* m) { m->NewMeasMenue_Click(); }, [] { Forms::Get<AudioForm>()->Test->click(); },
     true},
    {"card window first",
     [](DataPlotter* m) {
       m->SoundCard_Click();
       m->NewMeasMenue_Click();
     },
     [] { Forms::Get<AudioForm>()->Test->click(); }, true},
    {"RTA (EQ)", [](DataPlotter* m) { m->EQSetUpRTAMenue_Click(); }, [] { Forms::Get<RTAEQ>()->Play->click(); }},
    {"RTA (impulse)", [](DataPlotter* m) { m->ImpulseRTA_Click(); }, [] { Forms::Get<RTAImp>()->Play->click(); }},
    {"SPL meter", [](DataPlotter* m) { m->SPLMeasurement_Click(); },
     [] { Forms::Get<SPLLevelForm>()->CalBut->click(); }},
    {"distortion", [](DataPlotter* m) { m->DistortionMeas_Click(); }, [] { Forms::Get<DistForm>()->Start->click(); }},
};

class JackRateTest : public JackTest {
 protected:
  // As the program starts: no window, no card chosen, its own default rate.
  void FreshProgram() {
    for (bool (*unload)() : {Forms::Unload<AudioForm>, Forms::Unload<RTAEQ>, Forms::Unload<RTAImp>,
                             Forms::Unload<SPLLevelForm>, Forms::Unload<DistForm>, Forms::Unload<SoundCardSelectorForm>})
      unload();
    CloseClient();
    ForgetSoundDevices();
    ForgetJackWiring();
    WaveDeviceId = -1;
    EQConfig.SampleRate = 48000;
    ResultsDataSetInfo[0].NumInSet = 0;
  }
};

TEST_F(JackRateTest, EveryWindowOfAFreshProgramStartsAtTheServersRate) {
  for (const int32_t rate : {44100, 96000, 48000}) {
    SCOPED_TRACE(rate);
    ASSERT_NO_FATAL_FAILURE(RestartAt(rate));
    if (IsSkipped()) return;
    for (const Window& w : kWindows) {
      SCOPED_TRACE(w.name);
      FreshProgram();
      // Started as the user starts it, in the window as it is open.
      auto run = [&] {
        // The card window offers the server's rate alone, ticked.
        const auto* card = Forms::Get<SoundCardSelectorForm>();
        std::vector<std::string> offered;
        for (const QRadioButton* b :
             {card->FortyEight, card->FortyFourPointOne, card->Twelve, card->SevenFifty, card->OwnRate})
          if (b->isEnabled() && !b->isHidden()) offered.push_back(b->text().toStdString() + (b->isChecked() ? " ticked" : ""));
        EXPECT_EQ(offered, std::vector<std::string>{FormatDouble(rate / 1000.0) + " ticked"});
        w.start();
        ASSERT_TRUE(WaitWhile([] { return !RecordRunning(); }))
            << (dialogs.MessageTexts().empty() ? "" : dialogs.MessageTexts().back());
        EXPECT_EQ(InspectStreaming().streamRate, rate);
        EXPECT_EQ(patch.Ports("^Zentor:").size(), 4u);
        if (!w.measures) return ResetAudio();
        ASSERT_TRUE(WaitWhile([] { return SoundCardBusy; }));
        ASSERT_EQ(ResultsDataSetInfo[0].NumInSet, 1)
            << (dialogs.MessageTexts().empty() ? "" : dialogs.MessageTexts().back());
        EXPECT_EQ(ResultsDataSetInfo[0].SampleRate, rate);
      };
      dialogs.ExpectMessage(MsgAnswer::Yes);  // the RTA asks whether to go on without filters
      if (!w.measures) dialogs.ExpectModal([&run](QDialog*) {
        run();
        return 0;
      });
      w.open(main);
      if (w.measures) run();
      for (const std::string& said : dialogs.MessageTexts())
        EXPECT_NE(said.find("singular purpose"), std::string::npos) << said;
      dialogs.Clear();
    }
    FreshProgram();
    const QString out = QString::fromStdString(TempPath("rate.cfa"));
    QFile::remove(out);
    QString json, err;
    ASSERT_EQ(RunZentor({"measure", "--device", "system", "--out", out, "--json"}, json, err), 0) << err.toStdString();
    EXPECT_TRUE(json.contains(QString("\"sample_rate_hz\": %1").arg(rate))) << json.toStdString();
    EXPECT_TRUE(json.contains("\"simulated\": false")) << json.toStdString();
  }
}

}  // namespace
}  // namespace zentor::test
