// Whether the curve a view shows holds a fit range whole, and which gate of the
// view would: the windows and the command line refuse the same ranges, each in
// its own words, before anything is fitted.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/records.h"

namespace zentor {

// The fewest points of a curve within the fit range that a fit can work on.
constexpr int32_t kFitPointsNeeded = 8;

// The view a curve was made with: its kind (kBodeView, kFractOctView, kPsycView),
// the gate that bounds it (0 for none), the result's own header and the
// display-resolution setting, which with the gate sets the Bode view's top.
struct FitView {
  int32_t view = 0;
  double gateMs = 0;
  const MeasurementHeader* result = nullptr;
  int32_t displayRes = 4;
};

// The windows name their controls, the command line its options.
enum class FitRangeReader { Window, CommandLine };

// Why a fit of the curve over low..high Hz cannot start (its message), or ""
// when the curve holds the range whole with enough points.
std::string FitRangeMisses(const CurveRecord& curve, double low, double high, const FitView& v,
                           FitRangeReader reader = FitRangeReader::Window);

// The gate of the same view, on the steps its controls take, that shows the
// range whole and lies nearest the view's own; none when no gate does.
std::optional<double> GateShowingRange(const CurveRecord& curve, double low, double high, const FitView& v);

// The question the windows ask before they change the gate to `gateMs` and fit.
std::string FitGateQuestion(const CurveRecord& curve, double low, double high, const FitView& v, double gateMs);

}  // namespace zentor
