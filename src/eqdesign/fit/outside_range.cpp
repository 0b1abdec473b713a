#include "eqdesign/fit/outside_range.h"

#include <algorithm>
#include <cmath>


#include "eqdesign/fit/fit_limits.h"
#include "eqdesign/fit/fit_quality.h"

namespace zentor {

namespace {

constexpr double kTwoPi = 6.28318530717959;
constexpr double kLowestHz = 1;
constexpr double kStep = 1.0594630943592953;  // 2^(1/12)
constexpr double kNoLevelDb = 0.05;
constexpr double kNarrowestWidened = 3;  // centre Q up to which an entry is narrowed rather than lowered

int32_t Entries(const SingularityListRecord& set) { return std::clamp<int32_t>(set.Count, 0, kMaxFilters); }

// The entry's correction as a power ratio (above 1 for a boost) at each of the
// frequencies: the set's change there is 10·log10 of the entries' product.
void EntryPowerRatios(const SingularityListRecord& set, size_t e, const std::vector<double>& hz,
                      std::vector<double>& out) {
  out.assign(hz.size(), 1.0);
  const double q1 = std::fabs(static_cast<double>(set.Q1[e])), q2 = set.Q2[e], f0 = set.Freq[e] / kTwoPi;
  if (!(q1 > 0 && q2 > 0) || q1 == q2 || !(f0 > 0)) return;
  // Divided out of a curve: a dip's entry (Q1 < 0) has its poles' Q the larger.
  const double zeroQ = set.Q1[e] > 0 ? q1 : q2, poleQ = set.Q1[e] > 0 ? q2 : q1;
  const double gz = 1 / (zeroQ * zeroQ), gp = 1 / (poleQ * poleQ);
  for (size_t i = 0; i < hz.size(); ++i) {
    const double s = hz[i] * hz[i] / (f0 * f0), a = (1 - s) * (1 - s);
    out[i] = (a + s * gz) / (a + s * gp);
  }
}

// The largest change of the entries whose ratios are given, and the index of its frequency.
OutsideChange LargestOf(const std::vector<std::vector<double>>& ratios, const std::vector<double>& hz, size_t& at) {
  OutsideChange out;
  at = hz.size();
  for (size_t i = 0; i < hz.size(); ++i) {
    double product = 1;
    for (const std::vector<double>& r : ratios) product *= r[i];
    const double db = 10 * std::log10(product);
    if (std::fabs(db) > std::fabs(out.Db)) out = {db, hz[i]}, at = i;
  }
  return out;
}

}  // namespace

std::vector<double> OutsideRangeHz(double low, double high, int32_t rateHz) {
  std::vector<double> hz;
  // Just below half the rate: the top the sections run to.
  const double top = 0.4999 * (rateHz > 0 ? rateHz : 48000);
  if (!(low > 0 && high > low)) return hz;
  for (double f = low / 2; f >= kLowestHz; f /= kStep) hz.push_back(f);
  std::reverse(hz.begin(), hz.end());
  for (double f = 2 * high; f <= top; f *= kStep) hz.push_back(f);
  return hz;
}

OutsideChange LargestChangeOutside(const SingularityListRecord& set) {
  const std::vector<double> hz = OutsideRangeHz(set.RangeLow, set.RangeHigh, set.SampleRate);
  std::vector<std::vector<double>> ratios(static_cast<size_t>(Entries(set)));
  for (size_t e = 0; e < ratios.size(); ++e) EntryPowerRatios(set, e, hz, ratios[e]);
  size_t at = 0;
  return LargestOf(ratios, hz, at);
}

int32_t HoldOutsideRange(SingularityListRecord& set, int32_t code, double maxBoostDb) {
  if (maxBoostDb < 0) return 0;
  const std::vector<double> hz = OutsideRangeHz(set.RangeLow, set.RangeHigh, set.SampleRate);
  std::vector<bool> touched(static_cast<size_t>(kMaxFilters), false);
  // The set as applied and each entry's ratios there; only the entries a
  // round changes are snapped and evaluated again.
  SingularityListRecord applied = SnapEachToEqualiser(set, code, maxBoostDb);
  std::vector<std::vector<double>> ratios(static_cast<size_t>(Entries(set)));
  for (size_t e = 0; e < ratios.size(); ++e) EntryPowerRatios(applied, e, hz, ratios[e]);
  double grow = 1, lastExcess = 1e300;
  for (int32_t round = 0; round < 200; ++round) {
    size_t at = 0;
    const OutsideChange worst = LargestOf(ratios, hz, at);
    const double excess = std::fabs(worst.Db) - kOutsideRangeDb;
    if (!(excess > 1e-3)) break;
    // A change the equaliser's steps round away leaves the set as it was: the
    // next is made twice as large, until the applied set moves.
    grow = excess < lastExcess - 1e-4 ? 1 : std::min(grow * 2, 1024.0);
    lastExcess = excess;
    // Each entry changing the level that way gives up level in proportion to
    // what it adds there, weighed by how much lowering it buys.
    std::vector<double> part(static_cast<size_t>(Entries(set)), 0.0);
    double weight = 0;
    for (int32_t e = 0; e < Entries(set); ++e) {
      const auto k = static_cast<size_t>(e);
      const double db = 10 * std::log10(ratios[k][at]);
      part[k] = std::max(0.0, worst.Db > 0 ? db : -db);
      weight += part[k] * part[k] / std::max(std::fabs(FilterBoostDb(applied.Q1[k], applied.Q2[k])), 1e-6);
    }
    if (!(weight > 0)) break;
    const double scale = (excess + 0.005) / weight;
    for (int32_t e = Entries(set) - 1; e >= 0; --e) {
      const auto k = static_cast<size_t>(e);
      if (!(part[k] > 0)) continue;
      const double was = std::fabs(FilterBoostDb(set.Q1[k], set.Q2[k])), lower = std::min(std::max(scale * part[k], 0.02) * grow, was);
      double level = was - lower, centre = CentreQ(set.Q1[k], set.Q2[k]);
      touched[k] = true;
      // A wide entry is first made narrower: it keeps its level where it
      // corrects and reaches less far. Once narrowed as far as that goes it
      // gives up level; the centre read back from the entry's Qs may fall a
      // rounding short of the bound, and narrowing it again would change
      // nothing while the others were lowered to nothing.
      if (centre < kNarrowestWidened * (1 - 1e-4)) {
        centre = std::min(kNarrowestWidened, centre * (1 + std::min(1.0, lower / std::max(was, 1e-6))));
        level = was;
      }
      if (level < kNoLevelDb) {
        RemoveEntry(set, e);
        RemoveEntry(applied, e);
        ratios.erase(ratios.begin() + e);
        std::rotate(touched.begin() + e, touched.begin() + e + 1, touched.end());
        touched.back() = true;
        continue;
      }
      const double half = std::pow(10.0, level / 40);
      const float sign = set.Q1[k] < 0 ? -1.0f : 1.0f;
      set.Q1[k] = sign * static_cast<float>(centre * half);
      set.Q2[k] = static_cast<float>(centre / half);
      SnapEntryToEqualiser(set, e, code, maxBoostDb, applied);
      EntryPowerRatios(applied, k, hz, ratios[k]);
    }
  }
  return static_cast<int32_t>(std::count(touched.begin(), touched.end(), true));
}

}  // namespace zentor
