// Every window that records, on a card that loses its stream, refuses to start or never
// fills a recording: one message, the card closed, the results kept, the window usable.
#include <gtest/gtest.h>

#include <QCheckBox>

#include "analyser_fixture.h"
#include "analysers/distortion_form.h"
#include "analysers/rta_eq.h"
#include "analysers/rta_imp.h"
#include "analysers/spl_meter.h"
#include "analysers/test_cd_measure.h"
#include "display/dispatcher.h"
#include "measurement/audio_form.h"
#include "support/silent_set.h"

namespace zentor::test {
namespace {

// A window seen from outside: its start, whether it thinks it runs, the length of
// its first recording, closing it (false when refused).
struct Recorder {
  const char* name;
  int32_t rate;
  std::function<void()> start;
  std::function<bool()> running;
  std::function<int64_t()> frames;
  bool (*close)();
};

template <class W>
W* Get() {
  return Forms::Get<W>();
}

const Recorder kRecorders[] = {
    {"AudioForm", 48000, [] { Get<AudioForm>()->Test->click(); }, [] { return SoundCardBusy; },
     [] { return (int64_t{1} << EQConfig.PeriodExponent) + (int64_t{1} << EQConfig.PreExcitationExponent); },
     Forms::Unload<AudioForm>},
    {"RTAEQ", 48000, [] { Get<RTAEQ>()->Play->click(); }, [] { return !Get<RTAEQ>()->RtaStopped; },
     [] { return int64_t{Get<RTAEQ>()->BlockSize}; }, Forms::Unload<RTAEQ>},
    {"RTAImp", 48000, [] { Get<RTAImp>()->Play->click(); }, [] { return !Get<RTAImp>()->RtaStopped; },
     [] { return int64_t{Get<RTAImp>()->BlockSize}; }, Forms::Unload<RTAImp>},
    {"DistForm", 48000, [] { Get<DistForm>()->Start->click(); }, [] { return !Get<DistForm>()->Start->isEnabled(); },
     [] { return int64_t{kDistTestLength}; }, Forms::Unload<DistForm>},
    {"SPLLevelForm", 48000, [] { Get<SPLLevelForm>()->CalBut->click(); }, [] { return Get<SPLLevelForm>()->BlockPending; },
     [] { return int64_t{Get<SPLLevelForm>()->BlockLength}; }, Forms::Unload<SPLLevelForm>},
    {"CDTest", 44100, [] { Get<CDTest>()->RecBut->click(); }, [] { return Get<CDTest>()->RecordingOn; },
     [] { return int64_t{Get<CDTest>()->Work.RecordLength}; }, Forms::Unload<CDTest>},
};

enum class Fault { StreamLost, Refused, NeverCompletes };

// A refused start is told apart from a stream lost or a recording never filled;
// every window reports each alike with the engine's reason.
std::string Expected(Fault f) {
  if (f == Fault::Refused)
    return "Error 3850: Sound card could not be started: The sound card refused to start";
  return std::string("Error 3852: Sound card stopped during the recording: ") +
         (f == Fault::StreamLost ? "The sound card stopped" : "The sound card delivered no recording in time");
}

using StreamFaultTest = RtaTest;

TEST_F(StreamFaultTest, EachFaultEndsTheRunOnceAndLeavesTheWindowUsable) {
  DefaultTwoToneTable();
  for (const Recorder& r : kRecorders) {
    for (const Fault fault : {Fault::StreamLost, Fault::Refused, Fault::NeverCompletes}) {
      SCOPED_TRACE(std::string(r.name) + ", fault " + std::to_string(static_cast<int>(fault)));
      dialogs.Clear();
      EQConfig.SampleRate = r.rate;
      LoadSilentSet(1, r.rate, EQConfig.PeriodExponent, 20.0f);
      ImpulseSet[0][100] = 0.5f;
      const auto stored = ImpulseSet[0];
      SimulatedCardSettings s = Quiet();
      s.loseStreamAfter = fault == Fault::StreamLost ? 2000 : -1;
      s.refuseOpen = fault == Fault::Refused;
      s.recordNeverCompletes = fault == Fault::NeverCompletes;
      UseCard(s);

      dialogs.ExpectMessage();
      r.start();
      Run(4000);
      if (fault == Fault::NeverCompletes) {
        AdvanceWaveClock(r.frames() * 1000 / r.rate + kRecordGraceMs - 1);
        Pump();
        EXPECT_TRUE(dialogs.MessageTexts().empty() && r.running()) << "the deadline has not passed";
        AdvanceWaveClock(1);
        Pump();
      }
      EXPECT_EQ(dialogs.MessageTexts(), std::vector<std::string>{Expected(fault)});
      EXPECT_FALSE(r.running());
      const StreamingView v = InspectStreaming();
      EXPECT_TRUE(v.play == SlotState::Idle && v.record == SlotState::Idle && !v.streamOpen);
      EXPECT_TRUE(ResultsDataSetInfo[0].NumInSet == 1 && ImpulseSet[0] == stored);
      // A new start is accepted; when its stream is lost too, the window closes.
      s = Quiet();
      s.loseStreamAfter = 2000;
      UseCard(s);
      dialogs.ExpectMessage();
      r.start();
      EXPECT_TRUE(r.running());
      Run(4000);
      EXPECT_FALSE(r.running());
      EXPECT_TRUE(r.close());
      EXPECT_EQ(dialogs.MessageTexts().size(), 2u);
    }
  }
}

// The stream dies as a block ends, before its window has it or as the window asks for
// the next: the run ends once, as lost, and goes on through no stream opened afresh.
TEST_F(StreamFaultTest, AStreamLostAsABlockEndsEndsTheRunAsLost) {
  DefaultTwoToneTable();
  SimulatedCardSettings s = Quiet();
  for (size_t i = 0; i < 4096; ++i)  // a tone the level meter calibrates on
    s.externalSource.push_back(1000 * std::sin(2 * std::numbers::pi * 85 * double(i) / 4096));
  s.loopExternalSource = true;
  // 1 RTA, 3 distortion (a noise recording first), 4 level meter calibrating, 5 running.
  for (const auto& [k, taking] : {std::pair{1, false}, std::pair{1, true}, std::pair{3, false}, std::pair{3, true},
                                  std::pair{4, false}, std::pair{5, false}, std::pair{5, true}}) {
    const Recorder& r = kRecorders[std::min(k, 4)];
    SCOPED_TRACE(std::to_string(k) + (taking ? ", while taken" : ", before taken"));
    dialogs.Clear();
    s.loseStreamAfter = -1;
    UseCard(s);
    if (k == 3) Get<DistForm>()->NR->setChecked(true);
    if (k == 5) Get<SPLLevelForm>()->CalBut->click();
    Run(k == 5 ? 3 * r.frames() : 0);
    // The stream opens afresh and dies at the start of the cycle after the block's last.
    s.loseStreamAfter = ((k == 3 ? kDistNoiseLength : r.frames()) + s.blockSize - 1) / s.blockSize * s.blockSize;
    UseCard(s);
    dialogs.ExpectMessage();
    k == 5 ? Get<SPLLevelForm>()->RecBut->click() : r.start();
    ASSERT_TRUE(r.running());
    SimulatedSoundCard::Instance().Advance(s.loseStreamAfter);
    if (taking) DrainWaveCompletions();  // the block is on its way as the stream dies
    SimulatedSoundCard::Instance().Advance(s.blockSize);
    if (taking) QCoreApplication::sendPostedEvents();
    Pump();
    EXPECT_EQ(dialogs.MessageTexts(), std::vector<std::string>{Expected(Fault::StreamLost)});
    EXPECT_FALSE(r.running() || (k == 5 && Get<SPLLevelForm>()->Recording));
    const StreamingView v = InspectStreaming();
    EXPECT_TRUE(v.play == SlotState::Idle && v.record == SlotState::Idle && !v.streamOpen);
    EXPECT_TRUE(r.close());
  }
}

}  // namespace
}  // namespace zentor::test
