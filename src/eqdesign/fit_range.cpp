/*
 * Decides whether a curve, as a view shows it with a given gate, covers a fit range with enough
 * points, and words the refusal when it does not. OfCurve measures the curve as shown. WithGate
 * measures it under another gate: it rebuilds the Bode view's points from the header, and for
 * other views moves only what the gate resolves. Holds tests one measurement, and GatesHolding
 * scans every candidate gate in ascending order. FitRangeMisses returns an empty string when the
 * range is fine or the curve is empty. GateShowingRange picks the holding gate nearest the current
 * one, and FitGateQuestion turns the refusal's first sentence into a question.
 */
#include "eqdesign/fit_range.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/text_number.h"
#include "display/time_views.h"
#include "display/view_state.h"

namespace zentor {

namespace {

// What a view shows with one gate: its first and last point, the lowest
// frequency the gate resolves and the points within the range.
struct Shown {
  // resolved stays 0 for a view with no gate, so only first bounds the bottom.
  float first = 0, last = 0, resolved = 0;
  int32_t inside = 0;
  // A curve whose last point is not above 0 counts as showing nothing.
  bool any() const { return last > 0; }
};

// The psychoacoustic view never has a gate here, and neither does a zero gate.
bool HasGate(const FitView& v) { return (v.view == kBodeView || v.view == kFractOctView) && v.gateMs > 0; }

// Rounding of a Single at either end is no reach past it.
bool BelowFirst(double low, float lowest) { return low < lowest * (1 - 1e-6); }
// For example, with the last point at 20000 Hz, a high of 20000.01 is within the 0.02 tolerance
// and is not above it.
bool AboveLast(double high, float last) { return high > last * (1 + 1e-6); }

Shown OfCurve(const CurveRecord& curve, double low, double high, const FitView& v) {
  Shown s;
  const int32_t n = std::clamp(curve.NumPoints, 0, kMaxCurvePoints);
  if (n == 0) return s;
  for (int32_t i = 0; i < n; ++i) {
    const float f = curve.XValues[static_cast<size_t>(i)];
    // Ends are inclusive, so points exactly at low or high count.
    if (f >= low && f <= high) ++s.inside;
  }
  s.first = curve.XValues[0];
  s.last = curve.XValues[static_cast<size_t>(n - 1)];
  // Below what the gate resolves a gated view shows the gate's own spectrum, not the response.
  s.resolved = HasGate(v) ? GateLowestHz(static_cast<float>(v.gateMs)) : 0.0f;
  return s;
}

// The same with another gate: the Bode view's points move with it, the
// fractional-octave view's stay and only what it resolves moves.
Shown WithGate(const CurveRecord& curve, double low, double high, const FitView& v, double gateMs) {
  FitView other = v;
  other.gateMs = gateMs;
  // Outside the Bode view, or with no header, the points stay the same and only the resolved floor
  // moves with the gate.
  if (v.view != kBodeView || v.result == nullptr) return OfCurve(curve, low, high, other);
  Shown s;
  const GatedSpan span = BodeCurveSpan(static_cast<float>(gateMs), *v.result, v.displayRes);
  if (span.count < 1 || !(span.step > 0)) return s;
  // A Bode span's first point is also its lowest resolved frequency.
  s.first = s.resolved = span.first;
  s.last = span.last;
  // For example, with first 10, step 5, count 100, low 22 and high 40: from = ceil(2.4) = 3 and to
  // = floor(6) = 6, giving 4 points (25, 30, 35 and 40 Hz).
  const double from = std::max(0.0, std::ceil((low - span.first) / span.step - 1e-6));
  const double to = std::min<double>(span.count - 1, std::floor((high - span.first) / span.step + 1e-6));
  s.inside = to >= from ? static_cast<int32_t>(to - from) + 1 : 0;
  return s;
}

// The range must start at or above the higher of first point and resolved floor, end at or below
// the last point, and hold kFitPointsNeeded points.
bool Holds(const Shown& s, double low, double high) {
  return s.any() && !BelowFirst(low, std::max(s.first, s.resolved)) && !AboveLast(high, s.last) &&
         s.inside >= kFitPointsNeeded;
}

// The gates the view's controls take: hundredths of a millisecond up to 20 ms,
// whole milliseconds above, to 2000 ms.
std::vector<double> GatesHolding(const CurveRecord& curve, double low, double high, const FitView& v) {
  std::vector<double> gates;
  if (!HasGate(v)) return gates;
  // The Bode view's scan starts at 0.1 ms and the fractional-octave view's at 1 ms.
  const int32_t shortest = v.view == kBodeView ? 10 : 100;
  for (int32_t h = shortest; h <= 2000; ++h)
    if (Holds(WithGate(curve, low, high, v, h / 100.0), low, high)) gates.push_back(h / 100.0);
  // Both loops run upward, so the vector is ascending: front() is the shortest holding gate and
  // back() the longest.
  for (int32_t ms = 21; ms <= 2000; ++ms)
    if (Holds(WithGate(curve, low, high, v, ms), low, high)) gates.push_back(ms);
  return gates;
}

// Rounds to one decimal, so 19.96 reads as 20.
std::string Tenth(double v) { return FormatDouble(std::round(v * 10) / 10); }
std::string ViewName(int32_t view) { return view == kBodeView ? "bode" : view == kFractOctView ? "fractoct" : "psyc"; }

}  // namespace

std::string FitRangeMisses(const CurveRecord& curve, double low, double high, const FitView& v,
                           FitRangeReader reader) {
  const Shown s = OfCurve(curve, low, high, v);
  // An empty curve gets no refusal; the fit's own empty-curve check reports it.
  if (!s.any()) return "";
  // Window wording names controls, while the other reader gets the --gate, --view and --range
  // options.
  const bool window = reader == FitRangeReader::Window;
  const std::string name = ViewName(v.view), gate = FormatSingle(static_cast<float>(v.gateMs)) + " ms gate";
  const std::string range = "Error 5861: The fit range " + Tenth(low) + " to " + Tenth(high) + " Hz ";
  // The gate of the view that shows the range whole, the nearest end's way; else another view or range.
  const auto change = [&](bool longer) {
    const std::vector<double> held = GatesHolding(curve, low, high, v);
    if (held.empty())
      return window ? std::string(". No gate of this view shows the whole range: choose another view or narrow the fit range.")
                    : ". No --gate shows the whole range in the " + name + " view: choose another --view or narrow --range.";
    // Lengthening offers the shortest gate that holds the range, and shortening offers the
    // longest.
    const double g = longer ? held.front() : held.back();
    if (!window) return ". Give --gate " + FormatDouble(g) + (longer ? " or more, or raise --range." : " or less, or lower --range.");
    return (longer ? ". Lengthen the gate to at least " : ". Shorten the gate to at most ") + FormatDouble(g) + " ms" +
           (g > 20 ? " (Large Gate Times)" : " (Small Gate Times)") + (longer ? " or raise the fit range." : " or lower the fit range.");
  };
  const float lowest = std::max(s.first, s.resolved);
  if (BelowFirst(low, lowest)) {
    // "lies below" means the whole range is under the lowest point shown; "reaches below" means
    // only its start is.
    const std::string where = range + (high <= lowest ? "lies below " : "reaches below ");
    // When the first point sits above the resolved floor, no gate lowers the limit here, so only
    // raising the range is offered.
    if (s.resolved < s.first) {
      const std::string with = HasGate(v) ? " with a " + gate : "";
      return where + (window ? "the curve shown, which starts at " + Tenth(s.first) + " Hz" + with + ". Raise the fit range."
                             : Tenth(s.first) + " Hz, where the " + name + " view starts" + with + ". Raise --range.");
    }
    if (s.resolved == s.first)
      return where + (window ? "the curve shown, which starts at " + Tenth(s.first) + " Hz with a " + gate
                             : Tenth(s.first) + " Hz, where the " + name + " view starts with a " + gate) + change(true);
    return where + Tenth(s.resolved) + " Hz, the lowest frequency the " + (window ? std::string("view") : name + " view") +
           " resolves with a " + gate + change(true);
  }
  if (AboveLast(high, s.last)) {
    const std::string where = range + (low >= s.last ? "lies above " : "reaches above ");
    // Only the Bode view's top moves with its gate.
    if (v.view != kBodeView || !HasGate(v))
      return where + (window ? "the curve shown, which ends at " + Tenth(s.last) + " Hz. Lower the fit range."
                             : Tenth(s.last) + " Hz, where the " + name + " view ends. Lower --range.");
    return where + (window ? "the curve shown, which ends at " + Tenth(s.last) + " Hz with a " + gate
                           : Tenth(s.last) + " Hz, where the " + name + " view ends with a " + gate) + change(false);
  }
  // With both ends inside, the only refusal left is too few points.
  if (s.inside >= kFitPointsNeeded) return "";
  return range + "holds " + std::to_string(s.inside) + " points of " + (window ? "the curve shown" : "the " + name + " view") +
         "; a fit needs " + std::to_string(kFitPointsNeeded) + (window ? ". Widen the fit range." : ". Widen --range.");
}

std::optional<double> GateShowingRange(const CurveRecord& curve, double low, double high, const FitView& v) {
  const std::vector<double> gates = GatesHolding(curve, low, high, v);
  if (gates.empty()) return std::nullopt;
  // Distance is the log of the ratio, so from a 4 ms gate both 2 ms and 8 ms are equally far.
  // min_element then keeps the first, which is the shorter gate.
  const auto distance = [&](double g) { return std::fabs(std::log(g / v.gateMs)); };
  return *std::min_element(gates.begin(), gates.end(), [&](double a, double b) { return distance(a) < distance(b); });
}

std::string FitGateQuestion(const CurveRecord& curve, double low, double high, const FitView& v, double gateMs) {
  // The refusal's first sentence, as a question instead of an error.
  const std::string refusal = FitRangeMisses(curve, low, high, v);
  const size_t from = refusal.find("The fit range"), end = refusal.find(". ");
  // Takes the text from "The fit range" through the first period followed by a space. Decimals
  // such as "12.5" contain no ". ", so they do not end the sentence early.
  const std::string text = from == std::string::npos ? "" : refusal.substr(from, end == std::string::npos ? end : end + 1 - from);
  return text + " Show the curve with a " + FormatDouble(gateMs) + " ms gate and fit?";
}

}  // namespace zentor
