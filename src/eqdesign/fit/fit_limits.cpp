/*
 * Holds the limits a curve fit works under and the helpers that apply them: reading a target curve
 * from text, placing it against a measured response, and keeping a filter's boost within Max boost
 * once it is snapped to an equaliser's steps. ParseTargetText fills a FitTarget's points, which
 * ShapeDb interpolates. TargetLevelDb takes the median of the measurement less the shape as the
 * target's level, and AnchoredTargetDb adds the shape back onto that level point by point.
 * SnapWithinLimits and HighestLevelWithin retry from lower levels until the equaliser's rounding
 * no longer passes the limit. The refusal and note builders turn an excess into messages with
 * levels rounded to a tenth of a dB.
 */
#include "eqdesign/fit/fit_limits.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "base/binary_io.h"
#include "base/text_number.h"
#include "core/emulation.h"
#include "exchange/filter_export.h"

namespace zentor {

namespace {

// Rounds to the nearest tenth before formatting, so 6.26 prints as 6.3.
std::string Tenths(double x) { return FormatDouble(std::round(x * 10) / 10); }

}  // namespace

namespace {

constexpr double kTwoPi = 6.28318530717959;
constexpr size_t kMaxTargetPoints = 100000;

// A number in the full-stop form every locale writes to these files.
bool ReadNumber(std::string_view& s, double& v) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == ',')) s.remove_prefix(1);
  // std::from_chars takes no leading plus sign, so it is dropped here; the spaces, tabs and commas
  // skipped above are the separators between the two numbers.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  // std::from_chars always reads a full stop as the decimal point, whatever the process locale is.
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // Infinities and NaN are refused along with text that is not a number, so every stored point is
  // finite.
  if (ec != std::errc() || !std::isfinite(v)) return false;
  s.remove_prefix(static_cast<size_t>(end - s.data()));
  return true;
}

// Takes the vector by value because nth_element reorders it; an empty vector gives 0.
double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  const auto mid = v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2);
  std::nth_element(v.begin(), mid, v.end());
  if (v.size() % 2 == 1) return *mid;
  // After nth_element, every element before mid is no larger than *mid, so their maximum is the
  // lower middle value. For {4,1,3,2}, mid holds 3, the maximum of the two before it is 2, and the
  // result is 2.5.
  return 0.5 * (*mid + *std::max_element(v.begin(), mid));
}

}  // namespace

double FitTarget::ShapeDb(double hz) const {
  switch (Kind) {
    case Shape::BassLift: {
      // A frequency or corner that is not positive, including NaN, gets the full lift, as if far
      // below the corner.
      if (!(hz > 0) || !(CornerHz > 0)) return LiftDb;
      // A second-order low shelf (Q 0.707) of LiftDb below the corner.
      const double A = std::pow(10.0, LiftDb / 40), r = hz / CornerHz, r2 = r * r, k = std::sqrt(2 * A);
      const double nRe = A - r2, dRe = 1 - A * r2, im2 = k * k * r2;
      // The squared magnitude of the shelf at r = hz / CornerHz. At r = 0 it is A⁴, which gives
      // LiftDb. As r grows it tends to 1, which gives 0 dB. At r = 1 it is A², which gives half
      // the lift, e.g. 3 dB of a 6 dB lift at the corner.
      return 10 * std::log10(A * A * (nRe * nRe + im2) / (dRe * dRe + im2));
    }
    case Shape::File: {
      // Missing or mismatched points give a flat 0 dB.
      if (Hz.empty() || Hz.size() != Db.size()) return 0;
      // Beyond the first and last points the level is held at the end values.
      if (hz <= Hz.front()) return Db.front();
      if (hz >= Hz.back()) return Db.back();
      // hz lies strictly between the first and last points here, so upper_bound yields an index
      // from 1 to size − 1 and both neighbours exist. This relies on frequencies rising strictly,
      // as ParseTargetText requires.
      const size_t i = static_cast<size_t>(std::upper_bound(Hz.begin(), Hz.end(), hz) - Hz.begin());
      // Interpolation is linear in log frequency. With points at 100 Hz, 0 dB and 400 Hz, 6 dB,
      // 200 Hz gives t = 0.5 and so 3 dB.
      const double t = std::log(hz / Hz[i - 1]) / std::log(Hz[i] / Hz[i - 1]);
      return Db[i - 1] + t * (Db[i] - Db[i - 1]);
    }
    default:
      // None and Flat both give 0 dB everywhere.
      return 0;
  }
}

FitLimits DefaultFitLimits() {
  FitLimits l;
  l.MaxBoostDb = 6;
  l.Target.Kind = FitTarget::Shape::Flat;
  return l;
}

FitLimits ClampFitLimits(FitLimits l) {
  // A NaN or infinite limit falls back to 6 dB; a negative one is kept and means no limit.
  if (!std::isfinite(l.MaxBoostDb)) l.MaxBoostDb = 6;
  // Only a limit that is in force is capped at 20 dB.
  if (l.BoostLimited()) l.MaxBoostDb = std::min(l.MaxBoostDb, 20.0);
  l.MaxFilters = std::clamp<int32_t>(l.MaxFilters, 1, kMaxFilters);
  l.Target.LiftDb = std::isfinite(l.Target.LiftDb) ? std::clamp(l.Target.LiftDb, 0.0, 12.0) : 0;
  // A NaN corner falls back to 100 Hz before the 40–300 Hz clamp could see it.
  l.Target.CornerHz = std::isfinite(l.Target.CornerHz) ? std::clamp(l.Target.CornerHz, 40.0, 300.0) : 100;
  if (!std::isfinite(l.LevelDb)) l.LevelDb = 0;
  // The band is reset unless 0 < low < high with high finite; a NaN bound fails the test and
  // triggers the reset.
  if (!(l.BandLowHz > 0 && l.BandHighHz > l.BandLowHz && std::isfinite(l.BandHighHz))) {
    l.BandLowHz = 20;
    l.BandHighHz = 200;
  }
  return l;
}

namespace {

// Far outside any measured range, inside what the fit's logarithms and ratios take.
constexpr double kLowestTargetHz = 0.1, kHighestTargetHz = 1e6;

}  // namespace

std::string ParseTargetText(std::string_view text, std::vector<double>& hz, std::vector<double>& db) {
  std::vector<double> f, d;
  int32_t line = 0;
  // The line count includes skipped and comment lines, so an error names the line as an editor
  // would number it.
  text = WithoutByteOrderMark(text);
  while (!text.empty()) {
    ++line;
    const size_t end = text.find('\n');
    std::string_view s = text.substr(0, end);
    // A last line with no newline is still read, and the loop then ends.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    while (!s.empty() && (s.back() == '\r' || s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    if (s.empty() || s.front() == '*' || s.front() == '#' || s.front() == ';' || s.front() == '"') continue;
    const std::string at = "Error 5857: Line " + std::to_string(line) + " of the target file ";
    double x = 0, y = 0;
    // Both numbers must be present, separated by spaces, tabs or commas.
    if (!ReadNumber(s, x) || !ReadNumber(s, y)) return at + "is not a frequency and a level in dB.";
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == ',')) s.remove_prefix(1);
    if (!s.empty()) return at + "holds more than a frequency and a level.";
    // A zero or negative frequency gets its own message before the range check.
    if (!(x > 0)) return at + "has a frequency that is not above 0 Hz.";
    if (x < kLowestTargetHz || x > kHighestTargetHz) return at + "has a frequency outside 0.1 Hz to 1 MHz.";
    // Frequencies must rise strictly, so a repeated frequency is refused too; ShapeDb's
    // interpolation depends on this.
    if (!f.empty() && !(x > f.back())) return at + "has a frequency that is not above the line before.";
    if (std::fabs(y) > 100) return at + "has a level beyond 100 dB either way.";
    // The check comes before the push, so a target holds at most kMaxTargetPoints points.
    if (f.size() >= kMaxTargetPoints) return at + "is past the 100000 points a target may have.";
    f.push_back(x);
    d.push_back(y);
  }
  if (f.empty()) return "Error 5858: The target file holds no frequency and level.";
  // The outputs are written only after the whole text has parsed, so a fault leaves them as they
  // were.
  hz = std::move(f);
  db = std::move(d);
  return "";
}

std::string LoadTargetFile(const std::string& path, FitTarget& target) {
  std::vector<uint8_t> bytes;
  // Reading stops at kLargestTextFileBytes, and on failure the target is left unchanged.
  if (std::string why; !ReadWholeFile(path, bytes, kLargestTextFileBytes, &why))
    return "Error 5859: The target file " + path + " could not be read: " + why + ".";
  std::vector<double> hz, db;
  const std::string fault = ParseTargetText(TextFromFileBytes(bytes), hz, db);
  if (!fault.empty()) return fault;
  target.Hz = std::move(hz);
  target.Db = std::move(db);
  target.FileName = path;
  return "";
}

double TargetLevelDb(const FitLimits& limits, std::span<const float> hz, std::span<const float> dB, double low,
                     double high) {
  // Level mode ignores the curve altogether.
  if (limits.LevelMode == TargetLevelMode::Level) return limits.LevelDb;
  // Band mode replaces the caller's range with the limits' own band.
  if (limits.LevelMode == TargetLevelMode::Band) {
    low = limits.BandLowHz;
    high = limits.BandHighHz;
  }
  std::vector<double> v;
  const size_t n = std::min(hz.size(), dB.size());
  for (size_t i = 0; i < n; ++i)
    if (hz[i] >= low && hz[i] <= high && std::isfinite(dB[i])) v.push_back(dB[i] - limits.Target.ShapeDb(hz[i]));
  // No finite points in the range gives a level of 0 through Median.
  return Median(std::move(v));
}

std::vector<float> AnchoredTargetDb(const FitLimits& limits, std::span<const float> hz, std::span<const float> dB,
                                    double low, double high) {
  // An empty result tells the caller that no target is set.
  if (!limits.Target.Set()) return {};
  const double level = TargetLevelDb(limits, hz, dB, low, high);
  std::vector<float> out(hz.size());
  // The output is sized by hz alone, while the level is taken only over the points both spans
  // share.
  for (size_t i = 0; i < hz.size(); ++i) out[i] = static_cast<float>(level + limits.Target.ShapeDb(hz[i]));
  return out;
}

double CentreQ(float Q1, float Q2) { return std::sqrt(std::fabs(static_cast<double>(Q1)) * Q2); }

double FilterBoostDb(float Q1, float Q2) {
  if (Q1 == 0 || !(Q2 > 0)) return 0;
  // The level is the ratio |Q1| / Q2. Q1 = −2 and Q2 = 1 give about +6.02 dB, a boost because Q1
  // is negative; Q1 = 2 gives −6.02 dB.
  const double g = 20 * std::log10(std::fabs(static_cast<double>(Q1)) / Q2);
  return Q1 < 0 ? g : -g;
}

bool SnapWithinLimits(int32_t code, float& Freq, float& Q1, float& Q2, double maxBoostDb) {
  // Q2 is raised to at least a tenth of |Q1|, which keeps the ratio at 10 or below and so holds
  // any filter to 20 dB.
  if (std::fabs(Q1) * 0.1f > Q2) Q2 = std::fabs(Q1) * 0.1f;
  // With no limit, or for a cut, the filter is only snapped.
  if (maxBoostDb < 0 || !(Q1 < 0)) {
    EmulateEQBand(code, Freq, Q1, Q2);
    return true;
  }
  // A limit of 0 leaves a boost nothing to do.
  if (maxBoostDb == 0) return false;
  const float F = Freq, q1 = Q1;
  // Starts from the filter's own boost or the limit, whichever is lower.
  double level = std::min(FilterBoostDb(Q1, Q2), maxBoostDb);
  for (int32_t tries = 0; tries < 64; ++tries) {
    Freq = F;
    Q1 = q1;
    // Each try rebuilds Q2 from the original Freq and Q1 so that the ratio gives the wanted level,
    // then snaps afresh.
    Q2 = static_cast<float>(std::fabs(q1) / std::pow(10.0, level / 20));
    EmulateEQBand(code, Freq, Q1, Q2);
    const double snapped = FilterBoostDb(Q1, Q2);
    // A small tolerance absorbs float error. The return is false when snapping reduced the boost
    // to nothing.
    if (snapped <= maxBoostDb + 1e-4) return snapped > 0;
    // The next try starts lower by the overshoot plus 0.01 dB. With a limit of 6 dB and a snapped
    // level of 6.25 dB, the level drops by 0.26 dB.
    level -= snapped - maxBoostDb + 0.01;
    if (!(level > 0)) break;
  }
  return false;
}

std::string NetBoostRefusal(const std::string& what, double netDb, double hz, double maxBoostDb, double fromDb) {
  // fromDb defaults far below any limit, so the "raise from" wording appears only when the set
  // already passed the limit by more than the slack.
  const std::string change = fromDb > maxBoostDb + kNetBoostSlackDb
                                 ? " would raise the set's net boost from " + Tenths(fromDb) + " dB to "
                                 : " would take the set's net boost to ";
  return "Error 5863: " + what + change + Tenths(netDb) + " dB at " + Tenths(hz) + " Hz, more than the Max boost of " +
         Tenths(maxBoostDb) + " dB (Filters > Curve Fit > Fit Limits).";
}

std::string OverLimitNote(std::span<const FilterRecord> applied, double maxBoostDb) {
  if (maxBoostDb < 0) return {};
  const PeakLevel net = AppliedSetPeak(applied, JudgedRateHz());
  // The negated comparison means a NaN peak gives no note.
  if (!(net.db > maxBoostDb + kNetBoostSlackDb)) return {};
  return "Note: The filters of this file boost " + Tenths(net.db) + " dB at " + Tenths(net.hz) +
         " Hz in all, more than the Max boost of " + Tenths(maxBoostDb) +
         " dB (Filters > Curve Fit > Fit Limits). They are kept as the file holds them.";
}

std::string BoostRefusal(double boostDb, double maxBoostDb) {
  return "Error 5862: This filter boosts " + Tenths(boostDb) + " dB, more than the Max boost of " +
         Tenths(maxBoostDb) + " dB (Filters > Curve Fit > Fit Limits).";
}

float HighestLevelWithin(int32_t code, double maxBoostDb) {
  double level = maxBoostDb;
  // At most 400 tries; 0 is returned when no step at or below the limit is found.
  for (int32_t tries = 0; tries < 400 && level > 0; ++tries) {
    const float q = QuantizeEmulatedLevel(code, static_cast<float>(level));
    if (q <= maxBoostDb + 1e-4) return q;
    // Each retry lowers the level by at least 0.01 dB, so the loop always moves.
    level -= std::max(0.01, q - maxBoostDb);
  }
  return 0;
}

double PreampDb(std::span<const FilterRecord> filters, int32_t count, int32_t rateHz) {
  // Copies only the first count entries, with count held between 0 and the span's size.
  std::vector<FilterRecord> set(filters.begin(),
                                filters.begin() + std::clamp<int32_t>(count, 0, static_cast<int32_t>(filters.size())));
  if (set.empty()) return 0;
  // The count is carried in element 0, as for an applied set, so the peak is taken over just the
  // copied entries.
  set[0].Count = static_cast<int32_t>(set.size());
  // From the figure printed beside it, so that the two agree.
  return PreampFor(AppliedSetPeak(set, rateHz).db);
}

int32_t JudgedRateHz() {
  const MeasurementHeader& h = ResultsDataSetInfo[0];
  // The first result set's rate is used when that set holds points and its rate is positive.
  return h.NumInSet > 0 && h.SampleRate > 0 ? h.SampleRate : kJudgedRateDefault;
}

}  // namespace zentor
