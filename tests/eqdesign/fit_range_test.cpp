// The fit range against the span the Bode view really files, at every rate and
// gate: the check takes the curve's own ends, refuses a step past either, and a
// gate it offers shows the range when the view is drawn with it.
#include <gtest/gtest.h>

#include <string>

#include "display/dispatcher.h"
#include "eqdesign/eq_list_fixture.h"
#include "eqdesign/fit_commands.h"

namespace zentor {
namespace {

class FitRangeTest : public test::LinkedWindowTest {
 protected:
  void SetUp() override {
    LinkedWindowTest::SetUp();
    StartWith({InstallFitCommandLinks});
  }
  // The Bode view of one impulse with a gate, as the display options' Apply draws it.
  const CurveRecord& Shown(int32_t rate, double gateMs) {
    test::LoadSilentSet(1, rate, rate > 48000 ? 18 : 17, 20);
    ImpulseSet[0][static_cast<size_t>(rate / 20)] = 1.0f;
    EQConfig.FreqRespGateTime = static_cast<float>(gateMs);
    RefreshBodeParms();
    DisplayConfig.FFTSelected = 1;
    DisplayConfig.Graphshown = kBodeView;
    ShowNewGraphic(*w);
    return BodeCurves[0];
  }
};

TEST_F(FitRangeTest, BothEndsOfTheBodeViewAtEveryRateAndGate) {
  for (const int32_t rate : {44100, 48000, 96000})
    for (const double gate : {3.0, 10.0, 30.0, 100.0, 500.0}) {
      SCOPED_TRACE(std::to_string(rate) + " Hz, " + std::to_string(gate) + " ms");
      const CurveRecord& c = Shown(rate, gate);
      ASSERT_GT(c.NumPoints, 100);
      const double first = c.XValues[0], last = c.XValues[static_cast<size_t>(c.NumPoints - 1)];
      EXPECT_NEAR(first, 1000 / gate, 1e-3);
      const FitView v = FitViewOf(*w, kBodeView, 0);
      EXPECT_EQ(FitRangeMisses(c, first, last, v), "");
      EXPECT_NE(FitRangeMisses(c, first, last * 1.001, v).find(" reaches above the curve shown, which ends at "),
                std::string::npos);
      EXPECT_NE(FitRangeMisses(c, first * 0.999, last, v).find(" reaches below the curve shown"), std::string::npos);
      // A range past the top, and one below the bottom: the gate offered shows each whole.
      for (const auto& [low, high] : {std::pair{last / 2, std::min(last * 2, rate * 0.45)},
                                      std::pair{first / 2, std::min(first * 4, last)}}) {
        const std::optional<double> g = GateShowingRange(c, low, high, v);
        if (!g) continue;
        const CurveRecord& with = Shown(rate, *g);
        EXPECT_EQ(FitRangeMisses(with, low, high, FitViewOf(*w, kBodeView, 0)), "") << low << " to " << high << " with " << *g;
        Shown(rate, gate);
      }
    }
}

}  // namespace
}  // namespace zentor
