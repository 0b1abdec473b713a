#include "tools/room_parameters.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <string_view>

#include "base/atomic_file.h"
#include "base/text_number.h"
#include "core/records.h"
#include "platform/numeric/numeric.h"

namespace zentor {

namespace {

constexpr double kPi = std::numbers::pi;
// Octave ratio, base 10.
const double kOctave = std::pow(10.0, 0.3);
constexpr double kBandRateLimit = 0.45;
constexpr double kNominalCentres[] = {63, 125, 250, 500, 1000, 2000, 4000, 8000};
constexpr double kLowestCorrelation = 0.98;
// Energies this far down are taken for digital silence.
constexpr double kSilentDb = -290;
// The longest quiet stretch between the direct sound and the reverberation (a seat
// far back in a large hall): a decay that falls to the noise and rises 10 dB above
// where it fell within this time has not ended.
constexpr double kLongestGapS = 0.1;
constexpr double kGapRiseDb = 10;
// No room's sound takes longer than this to fall 60 dB.
constexpr double kLongestDecayS = 30;

double Db(double energy) { return 10 * std::log10(std::max(energy, 1e-300)); }

// The upper of the two middle values where their number is even.
double Median(std::vector<double> v) {
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
  return v[v.size() / 2];
}

// The energy a decay carries on past a point where it stands at levelDb, falling
// slopeDb (negative) per sample.
double EnergyPast(double levelDb, double slopeDb) {
  return std::pow(10.0, levelDb / 10) / (-slopeDb * std::numbers::ln10 / 10);
}

// Least-squares line y = level + slope x and its correlation coefficient.
struct Line {
  double level = 0, slope = 0, r = 0;
  bool ok = false;
  double from = 0;  // where the decay it was fitted over starts: its loudest interval, or the end of a gap
};

struct LineSums {
  double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0, syy = 0;
  void Add(double x, double y) {
    n += 1;
    sx += x;
    sy += y;
    sxx += x * x;
    sxy += x * y;
    syy += y * y;
  }
  Line Fit() const {
    Line l;
    if (n < 2) return l;
    const double vx = sxx - sx * sx / n, vy = syy - sy * sy / n, cxy = sxy - sx * sy / n;
    if (!(vx > 0)) return l;
    l.slope = cxy / vx;
    l.level = (sy - l.slope * sx) / n;
    l.r = vy > 0 ? cxy / std::sqrt(vx * vy) : 0;
    l.ok = std::isfinite(l.slope) && std::isfinite(l.level);
    return l;
  }
  // The variance of the points about line l, fitted to them.
  double Scatter(const Line& l) const {
    const double vx = sxx - sx * sx / n, vy = syy - sy * sy / n;
    return n > 2 ? std::max(0.0, vy - l.slope * l.slope * vx) / (n - 2) : 0;
  }
};

double MeanEnergy(std::span<const double> e, size_t from, size_t to) {
  to = std::min(to, e.size());
  if (from >= to) return 0;
  double s = 0;
  for (size_t i = from; i < to; ++i) s += e[i];
  return s / double(to - from);
}

// How far the second half of [from, to) lies below the first, in dB.
double SinksDb(std::span<const double> e, size_t from, size_t to) {
  return Db(MeanEnergy(e, from, (from + to) / 2)) - Db(MeanEnergy(e, (from + to) / 2, to));
}

// The decay in intervals of w samples: each interval's centre and level in dB, less
// the mean energy `noise`.
struct Smoothed {
  std::vector<double> centre, level;
  size_t width = 1;
};
Smoothed Smooth(std::span<const double> e, size_t w, double noise = 0) {
  Smoothed s;
  w = std::max<size_t>(w, 1);
  s.width = w;
  for (size_t from = 0; from + w <= e.size(); from += w) {
    s.centre.push_back(double(from) + 0.5 * double(w - 1));
    s.level.push_back(Db(MeanEnergy(e, from, from + w) - noise));
  }
  return s;
}

// The line through the decay's last stretch below `top`, over the intervals that lie
// between `top` and `bottom`. The decay runs from the loudest interval to where the
// level falls below `bottom` for good: a quiet stretch after which it comes back well
// above `bottom` is a gap before the reverberation, and what lies before the gap
// takes no part. What comes back for less than a tenth of the time the sound before
// the gap lasted is a click or a late arrival, not reverberation: the decay ended
// before it.
Line FitBetween(const Smoothed& s, double top, double bottom, int32_t rate, bool gaps = true) {
  if (s.level.empty()) return {};
  const size_t n = s.level.size();
  const size_t peak = static_cast<size_t>(std::max_element(s.level.begin(), s.level.end()) - s.level.begin());
  const auto reach = static_cast<size_t>(std::ceil(kLongestGapS * rate / double(s.width))) + 1;
  size_t end = peak, resume = peak;
  for (size_t j = peak; j < n; ++j) {
    if (s.level[j] >= bottom) {
      end = j;
      continue;
    }
    if (!gaps) break;
    size_t k = j + 1;
    while (k < n && k <= j + reach && s.level[k] < bottom + kGapRiseDb) ++k;
    if (k >= n || k > j + reach) break;
    size_t back = k;
    while (back < n && s.level[back] >= bottom) ++back;
    if (10 * (back - k) < j - resume) break;
    resume = k;
    j = k - 1;
  }
  size_t first = end;
  while (first > resume && s.level[first - 1] <= top) --first;
  LineSums sums;
  for (size_t j = first; j <= end; ++j)
    if (s.level[j] >= bottom && s.level[j] <= top) sums.Add(s.centre[j], s.level[j]);
  Line l = sums.Fit();
  l.from = double(resume * s.width);
  return l;
}

std::string Fixed(double v, int decimals) { return FixedPointText(v, decimals); }

// How far below its start the decay must be followed for each value: the foot of
// the line for the decay times.
constexpr double kEdtFoot = -10, kT20Foot = -25, kT30Foot = -35;

// "The response is cut at 300 ms after the onset": the start of every reason a cut gives.
std::string CutAt(double ms) { return "The response is cut at " + Fixed(ms, 0) + " ms after the onset"; }

// A response cut on its decay has no noise: all of it is kept, its start is its
// loudest interval and the level it reaches is that of its last tenth, and the
// energy past the cut is the late decay's, from a line through its last 20 dB. The
// intervals are short enough for a fiftieth of the response, so that a short dead
// decay still has its last 20 dB in several.
NoiseTruncation DecayToTheCut(std::span<const double> e, int32_t rate) {
  NoiseTruncation c;
  const size_t n = e.size();
  const Smoothed s = Smooth(e, std::clamp<size_t>(n / 50, 1, static_cast<size_t>(std::max(1, rate / 100))));
  if (n < 20 || s.level.size() < 3) return c;
  c.noiseDb = Db(MeanEnergy(e, n - n / 10, n));
  // Over the last 20 dB, from where the decay first falls below them: a band's last
  // milliseconds are as uneven as noise, and one interval above the stretch must not
  // end it.
  const double top = c.noiseDb + 20, bottom = c.noiseDb - 30;
  const Line found = FitBetween(s, top, bottom, rate);
  if (!found.ok) return c;
  size_t first = static_cast<size_t>(found.from) / s.width;
  while (first < s.level.size() && s.level[first] > top) ++first;
  LineSums sums;
  for (size_t j = first; j < s.level.size(); ++j)
    if (s.level[j] >= bottom && s.level[j] <= top) sums.Add(s.centre[j], s.level[j]);
  const Line late = sums.n >= 3 ? sums.Fit() : found;
  if (!late.ok || !(late.slope < 0)) return c;
  c.ok = true;
  c.cross = static_cast<int32_t>(n);
  c.startDb = *std::max_element(s.level.begin(), s.level.end());
  c.levelDb = late.level;
  c.slopeDb = late.slope;
  c.tailEnergy = EnergyPast(late.level + late.slope * double(n), late.slope);
  return c;
}

// Empties a value and marks it with `reason`.
void Clear(RoomParameterValues& v, const std::string& key, const std::string& reason) {
  const auto member = [&v](const std::string& k) -> std::optional<double>* {
    if (k == "edt_s") return &v.edt_s;
    if (k == "t20_s") return &v.t20_s;
    if (k == "t30_s") return &v.t30_s;
    if (k == "r_edt") return &v.r_edt;
    if (k == "r_t20") return &v.r_t20;
    if (k == "r_t30") return &v.r_t30;
    if (k == "c50_db") return &v.c50_db;
    if (k == "c80_db") return &v.c80_db;
    if (k == "d50_pct") return &v.d50_pct;
    if (k == "ts_ms") return &v.ts_ms;
    return nullptr;
  };
  if (std::optional<double>* m = member(key)) m->reset();
  std::erase_if(v.marked, [&](const MarkedValue& m) { return m.name == key; });
  v.marked.push_back({key, reason});
}

// The Schroeder integral of e up to where t ends it, `noise` taken off every sample and
// the lost tail added at its end.
std::vector<double> Integral(std::span<const double> e, const NoiseTruncation& t, double noise) {
  const auto cross = static_cast<size_t>(t.cross);
  std::vector<double> s(cross + 1);
  s[cross] = t.tailEnergy;
  for (size_t k = cross; k-- > 0;) s[k] = s[k + 1] + e[k] - noise;
  return s;
}

// The values one reading of the decay gives: e is the squared impulse from the
// onset; `delay` shifts the time origin of the energy windows and the centre time
// by the band filter's delay (samples); t says where the decay ends. With
// `noiseKnown` what follows the end is noise, taken off every sample, and the ratio
// to it limits the values. Without, the response was cut on its decay (`cut` names
// where) and the late decay's line carries it on past the end.
RoomParameterValues Evaluate(std::span<const double> e, int32_t rate, double delay, double centreHz,
                             const NoiseTruncation& t, bool noiseKnown, const std::string& cut) {
  RoomParameterValues v;
  v.centreHz = centreHz;
  const auto mark = [&v](const char* name, std::string reason) { v.marked.push_back({name, std::move(reason)}); };
  const auto markAll = [&](const std::string& reason) {
    for (const char* k : RoomParameterKeys())
      if (std::string(k) != "inr_db") mark(k, reason);
  };
  const double n = double(e.size());
  // An impulse that ends in digital silence has no noise to compare with: its ratio is
  // unbounded, and no value is marked for it. One cut on its decay is at least as far
  // above its noise as it fell.
  double inr = HUGE_VAL;
  // What a cut response fell before its cut is the range its values have: the
  // limits a noise sets mark them as well. They are not emptied for it: what the
  // cut takes is bounded by the energy past it, which the caller weighs.
  double range = HUGE_VAL;
  if (!noiseKnown) {
    v.inr_db = range = t.startDb - t.noiseDb;
    mark("inr_db", cut + ", before the decay meets the noise: the ratio is at least this");
  } else if (t.noiseDb < kSilentDb) {
    mark("inr_db", "The impulse ends in silence: there is no noise to compare with");
  } else {
    v.inr_db = t.startDb - t.noiseDb;
    inr = *v.inr_db;
  }
  // The fall is stated rounded down, so that it never reads as much as the limit.
  const auto fellShort = [&](double limit) {
    return cut + ", when the decay has fallen only " + Fixed(std::floor(range), 0) + " dB, less than " +
           Fixed(limit, 0) + " dB";
  };

  // The Schroeder integral up to the truncation, the lost tail added at its end. The
  // noise's mean energy comes off every sample kept: summed over the decay's last
  // stretch it would lift the curve's foot and lengthen T30.
  const auto cross = static_cast<size_t>(t.cross);
  const double noise = noiseKnown ? std::pow(10.0, t.noiseDb / 10) : 0;
  const std::vector<double> s = Integral(e, t, noise);
  const double total = s[0];
  if (!(total > 0)) {
    markAll("The impulse is silent in this band");
    return v;
  }
  const double kappa = -t.slopeDb * std::numbers::ln10 / 10;  // per sample
  const auto remaining = [&](double k) {
    if (k <= 0) return total;
    if (k < double(cross)) return s[static_cast<size_t>(k)];
    return t.tailEnergy * std::exp(-kappa * (k - double(cross)));
  };

  // How far the integral has fallen where a response cut on its decay ends.
  const double cutFallDb = Db(total) - Db(t.tailEnergy);
  // Decay times: lines over the stretch of the integral between two levels.
  const auto decay = [&](double top, double bottom, std::optional<double>& time, std::optional<double>& r,
                         const char* name, const char* rName, double needInr) {
    LineSums sums;
    bool reached = false;
    for (size_t k = 0; k < cross; ++k) {
      const double level = Db(s[k] / total);
      if (level < bottom) {
        reached = true;
        break;
      }
      if (level <= top) sums.Add(double(k) / rate, level);
    }
    const Line l = sums.Fit();
    if (!reached || !l.ok || sums.n < 3 || !(l.slope < 0)) {
      const std::string why = noiseKnown ? "The decay does not fall to " + Fixed(bottom, 0) + " dB before the noise"
                                         : cut + ", before the decay reaches \u2212" + Fixed(-bottom, 0) + " dB";
      mark(name, why);
      mark(rName, why);
      return;
    }
    // Within 10 dB of the cut the curve is as much the guessed tail as the response,
    // as within 10 dB of the noise it is the noise.
    if (!noiseKnown && cutFallDb < 10 - bottom) {
      const std::string why = cut + ", before the decay falls 10 dB past \u2212" + Fixed(-bottom, 0) + " dB";
      mark(name, why);
      mark(rName, why);
      return;
    }
    time = -60.0 / l.slope;
    r = l.r;
    if (range < needInr)
      mark(name, fellShort(needInr));
    else if (inr < needInr)
      mark(name, "The impulse-to-noise ratio is below " + Fixed(needInr, 0) + " dB");
    else if (std::fabs(l.r) < kLowestCorrelation)
      mark(name, "The decay is not straight: |r| = " + Fixed(std::fabs(l.r), 3) + ", below 0.98");
  };
  decay(0, kEdtFoot, v.edt_s, v.r_edt, "edt_s", "r_edt", 20);
  decay(-5, kT20Foot, v.t20_s, v.r_t20, "t20_s", "r_t20", 35);
  decay(-5, kT30Foot, v.t30_s, v.r_t30, "t30_s", "r_t30", 45);

  // A response that ends before a window's boundary cannot split its energy there;
  // one cut on its decay carries it on along its late line.
  const double n50 = delay + std::round(0.05 * rate), n80 = delay + std::round(0.08 * rate);
  const double late50 = remaining(n50), late80 = remaining(n80);
  // A ratio beyond the impulse-to-noise ratio has one side below the noise.
  const auto clarity = [&](double late) -> std::optional<double> {
    if (!(late > 0 && total - late > 0)) return std::nullopt;
    const double c = Db(total - late) - Db(late);
    if (std::fabs(c) > inr) return std::nullopt;
    return c;
  };
  // Where the noise taken off leaves less than none on one side of 50 ms, that side
  // is all noise, and so is a share of it or a centre time.
  const bool early = !(total - late50 < 0);
  if (n50 < n || !noiseKnown) {
    if (early && late50 >= 0) v.d50_pct = 100 * (total - late50) / total;
    v.c50_db = clarity(late50);
  }
  if (n80 < n || !noiseKnown) v.c80_db = clarity(late80);
  double moment = 0;
  for (size_t k = 0; k < cross; ++k) moment += (double(k) - delay) * (e[k] - noise);
  moment += t.tailEnergy * (double(cross) - delay + (kappa > 0 ? 1 / kappa : 0));
  if (early) v.ts_ms = 1000.0 * moment / total / rate;
  for (const auto& [k, boundary] : {std::pair{"c50_db", n50}, {"c80_db", n80}, {"d50_pct", n50}, {"ts_ms", 0.0}}) {
    if (!RoomParameterValue(v, k))
      mark(k, "The early and late energy cannot be told apart");
    else if (range < 20)
      mark(k, fellShort(20));
    else if (inr < 20) mark(k, "The impulse-to-noise ratio is below 20 dB");
  }
  return v;
}

// The values a reading of a cut response gives where they do not depend on what
// another reading makes of it: half of how far each may move (its tolerance) and
// the reason it is cut short for.
struct Dependence {
  const char* key;
  const char* r;  // its correlation coefficient, which goes with it
  double moves;
  bool relative;
  double foot;  // dB, for the decay times
};
constexpr Dependence kDependences[] = {
    {"edt_s", "r_edt", 0.025, true, kEdtFoot}, {"t20_s", "r_t20", 0.025, true, kT20Foot},
    {"t30_s", "r_t30", 0.025, true, kT30Foot}, {"c50_db", nullptr, 0.5, false, 0},
    {"c80_db", nullptr, 0.5, false, 0},        {"d50_pct", nullptr, 2.5, false, 0},
    {"ts_ms", nullptr, 5, false, 0}};

// Whether b lies within `share` of a's tolerance of a.
bool Agrees(const Dependence& d, double a, std::optional<double> b, double share) {
  return b && (d.relative ? std::fabs(*b / a - 1) : std::fabs(*b - a)) <= 2 * share * d.moves;
}

// Empties every value of v that `other` does not give within `share` of its
// tolerance (with `energyOnly`, of the energy values alone); `reason` names why,
// given the value's foot (0 for the energy values) and key.
template <typename Reason>
void KeepWhatAgrees(RoomParameterValues& v, const RoomParameterValues& other, double share, Reason reason,
                    bool energyOnly = false) {
  for (const Dependence& d : kDependences) {
    const std::optional<double> a = RoomParameterValue(v, d.key);
    if (!a || (energyOnly && d.foot < 0) || Agrees(d, *a, RoomParameterValue(other, d.key), share)) continue;
    const std::string why = reason(d);
    Clear(v, d.key, why);
    if (d.r) Clear(v, d.r, why);
  }
}

// Marks every value of v, not marked already, that `other` does not give within its
// tolerance (with `only`, of those keys alone).
void MarkWhatMoves(RoomParameterValues& v, const RoomParameterValues& other, const std::string& reason,
                   const std::vector<std::string_view>& only = {}) {
  for (const Dependence& d : kDependences)
    if (const std::optional<double> a = RoomParameterValue(v, d.key);
        a && (only.empty() || std::find(only.begin(), only.end(), d.key) != only.end()) && !v.IsMarked(d.key) &&
        !Agrees(d, *a, RoomParameterValue(other, d.key), 1))
      v.marked.push_back({d.key, reason});
}

// The band's noise as the stretch before the onset holds it: its mean level and how
// long it was averaged over; none where there is no such stretch.
struct NoiseBefore {
  double db = NAN;
  double seconds = 0;
  // The most it may be, from as soon as the filter has taken in nine tenths of its
  // ringing: a stretch too short to wait for all of it still bounds it.
  double mostDb = NAN;
  double mostSeconds = 0;
};

// The spread of a mean of band-limited noise over `seconds` (2 B t degrees of freedom).
double NoiseSpreadDb(double bandwidth, double seconds) {
  return 10 / std::numbers::ln10 * std::sqrt(2.0 / std::max(1.0, bandwidth * seconds));
}

// How far a stretch of `seconds` must stand above the noise before the onset, measured
// over `beforeSeconds`, to be plainly more than it: 10 dB and both spreads beside.
double AboveTheNoiseBeforeDb(double bandwidth, double seconds, double beforeSeconds) {
  return 10 + 2 * std::hypot(NoiseSpreadDb(bandwidth, seconds), NoiseSpreadDb(bandwidth, beforeSeconds));
}

// The energy of a diffuse sound through a band filter, averaged over bt times one over
// the bandwidth, is spread as a gamma variate of this shape (the octave filters'
// statistical bandwidth is 1.22 times their width; one sample alone is chi-squared
// with one degree of freedom).
double DiffuseShape(double bt) { return 0.5 + 1.22 * std::max(0.0, bt); }

// The spread of such an average's level, in dB squared: (10 / ln 10)^2 times the
// trigamma function of its shape.
double DiffuseSpreadDb2(double bt) {
  double a = DiffuseShape(bt), trigamma = 0;
  for (; a < 6; a += 1) trigamma += 1 / (a * a);
  trigamma += 1 / a + 1 / (2 * a * a) + 1 / (6 * a * a * a) - 1 / (30 * a * a * a * a * a);
  return std::pow(10 / std::numbers::ln10, 2) * trigamma;
}

// The slowest fall the decay before a cut supports: the line through all of it, from
// where the band filter has rung in (`from`, samples), over intervals no shorter than
// the band resolves (one over its bandwidth), turned about its centre to a slope less
// steep by twice its standard error; its level at the cut and the energy it carries
// on past it. None where it does not plainly fall: what the cut took is unbounded.
// A narrow band holds few independent stretches: their levels spread at least as a
// diffuse decay's do, however close to the line a handful of them happen to lie;
// neighbours share part of their sound; and the energy past the cut is itself as
// uneven as a stretch as long as it lasts.
struct SlowestFall {
  bool falls = false;
  double slopeDb = 0;  // dB per sample, negative
  double atCutDb = 0;
  double tailEnergy = 0;
  double uneven = 1;  // how much more the energy past the cut may hold, being uneven
};
SlowestFall SlowestFallBeforeCut(std::span<const double> e, int32_t rate, double from, double bandwidth) {
  SlowestFall f;
  const size_t n = e.size(), start = static_cast<size_t>(std::clamp(from, 0.0, double(n)));
  const size_t w = std::max<size_t>({n / 50, static_cast<size_t>(rate / bandwidth), 1});
  const Smoothed s = Smooth(e.subspan(start), w);
  LineSums sums;
  for (size_t j = 0; j < s.level.size(); ++j) sums.Add(double(start) + s.centre[j], s.level[j]);
  const Line l = sums.Fit();
  if (sums.n < 4 || !l.ok) return f;
  const double vx = sums.sxx - sums.sx * sums.sx / sums.n;
  const double bw = bandwidth * double(w) / rate;
  const double residual = std::max(DiffuseSpreadDb2(bw), sums.Scatter(l));
  // Neighbouring intervals correlate by about a fifth over one over the bandwidth,
  // less over longer ones.
  f.slopeDb = l.slope + 2 * std::sqrt(residual * (1 + 0.4 / bw) / vx);
  if (!(f.slopeDb < 0)) return f;
  f.falls = true;
  f.atCutDb = sums.sy / sums.n + f.slopeDb * (double(n) - sums.sx / sums.n);
  f.tailEnergy = EnergyPast(f.atCutDb, f.slopeDb);
  const double tailSeconds = 10 / (std::numbers::ln10 * -f.slopeDb) / rate;
  f.uneven = 1 + 2 / std::sqrt(DiffuseShape(bandwidth * tailSeconds));
  return f;
}

// How far the noise's mean energy past where the decay meets it may lie from its
// estimate, as a share of it: twice the standard error of the means of the pieces
// of its stretch, each no shorter than 10 ms nor than the band resolves. A noise that
// swells and fades spreads them further than its bandwidth alone would.
double NoiseMeanError(std::span<const double> e, int32_t rate, const NoiseTruncation& t, double bandwidth) {
  const size_t n = e.size();
  const double from = std::min(double(t.cross) - 10 / t.slopeDb, 0.9 * double(n));
  const auto start = static_cast<size_t>(std::clamp(from, 0.0, double(n)));
  const size_t w = std::max<size_t>({static_cast<size_t>(rate / 100), static_cast<size_t>(rate / bandwidth), 1});
  const size_t pieces = (n - start) / w;
  const double mean = MeanEnergy(e, start, n);
  // A steady noise's mean over L holds 2 B L degrees of freedom.
  const double steady = 1 / std::sqrt(std::max(1.0, bandwidth * double(n - start) / rate));
  if (pieces < 4 || !(mean > 0)) return 2 * steady;
  double squares = 0;
  for (size_t j = 0; j < pieces; ++j) {
    const double d = MeanEnergy(e, start + j * w, start + (j + 1) * w) / mean - 1;
    squares += d * d;
  }
  return 2 * std::max(steady, std::sqrt(squares / double(pieces - 1) / double(pieces)));
}

// The reading t with the noise's mean energy `times` as great: the decay meets it
// where the late line reaches it, and the line carries the rest.
NoiseTruncation WithNoiseTimes(const NoiseTruncation& t, double times, size_t n) {
  NoiseTruncation u = t;
  u.noiseDb = t.noiseDb + Db(times);
  u.cross = static_cast<int32_t>(std::clamp(std::round((u.noiseDb - t.levelDb) / t.slopeDb), 1.0, double(n)));
  u.tailEnergy = EnergyPast(t.levelDb + t.slopeDb * u.cross, t.slopeDb);
  return u;
}

// Noise is told from decay where a decay along the line would plainly sink across
// the stretch (`predicted` dB, more than its spread `level`) and the stretch sinks
// less than half as much, and by more than its spread less.
bool NoiseHolds(double predicted, double sinks, double level) {
  return predicted > level && sinks < std::min(predicted / 2, predicted - level);
}

NoiseTruncation Truncation(std::span<const double> e, int32_t rate, bool gaps, bool floors);

// Where the late energy begins (seconds after the onset) and the values it sets.
const std::pair<double, std::vector<std::string_view>> kLateWindows[] = {{0.05, {"c50_db", "d50_pct", "ts_ms"}},
                                                                         {0.08, {"c80_db"}}};

// The reason for a value that the decay the noise hides may move.
constexpr const char* kUnderTheNoise = "Too much of the decay may lie under the noise";

// What a response lacks under its noise is its decay's last stretch, which the late
// line carries on from where it meets the noise; a line through the direct sound's
// ring, or a narrow band's last uneven decibels, may fall far faster than that
// stretch. It may fall as slowly as the decay before supports, or its later half
// (a room's decay slows as it goes: a fast early slope hides a slow late one), from
// no higher than the response stands past that point: a value that moves further
// than its tolerance between the two is marked, unless it is marked already.
void MarkWhatTheNoiseHides(RoomParameterValues& v, std::span<const double> e, int32_t rate, double delay,
                           const NoiseTruncation& t, double bandwidth) {
  const auto cross = static_cast<size_t>(t.cross);
  SlowestFall slowest = SlowestFallBeforeCut(e.first(cross), rate, delay, bandwidth);
  if (!slowest.falls) {
    // Nothing bounds it: an energy window that begins past where the decay meets the
    // noise holds nothing else.
    for (const auto& [seconds, keys] : kLateWindows)
      if (delay + std::round(seconds * rate) >= double(cross))
        MarkWhatMoves(v, RoomParameterValues{}, kUnderTheNoise, keys);
    return;
  }
  if (const SlowestFall late = SlowestFallBeforeCut(e.first(cross), rate, (delay + double(cross)) / 2, bandwidth);
      late.falls && late.slopeDb > slowest.slopeDb)
    slowest = late;
  const double tenDb = std::min(10 / -slowest.slopeDb, double(e.size()));
  NoiseTruncation most = t;
  most.slopeDb = slowest.slopeDb;
  most.tailEnergy = EnergyPast(
      std::min(slowest.atCutDb, Db(MeanEnergy(e, cross, cross + static_cast<size_t>(tenDb)))), slowest.slopeDb);
  if (!(most.tailEnergy > t.tailEnergy)) return;
  MarkWhatMoves(v, Evaluate(e, rate, delay, v.centreHz, most, true, ""), kUnderTheNoise);
}

// The noise taken off under the late sound is known only by its mean: over each late
// window its own energy, and its product with the sound, swing by chance, with as few
// degrees of freedom as the band's width and the window's length give. A value that
// twice that swing moves beyond its tolerance is marked, unless it is marked already.
// A decay time is read down to its foot: it is moved by what lies past where the
// integral falls there swinging that much, and what lies before it not at all (with
// `decayTimes` only).
void MarkWhatTheNoiseSwings(RoomParameterValues& v, std::span<const double> e, int32_t rate, double delay,
                            const NoiseTruncation& t, double bandwidth, bool decayTimes) {
  const auto cross = static_cast<size_t>(t.cross);
  const double noise = std::pow(10.0, t.noiseDb / 10);
  if (!(noise > 0)) return;
  const char* const why = "The noise under the late sound may move this value beyond its tolerance";
  // Twice the spread of what the noise adds from `from` to where the decay meets it.
  const auto swing = [&](size_t from) {
    const double length = double(cross - from), noiseSum = noise * length;
    const double sound = std::max(0.0, MeanEnergy(e, from, cross) * length - noiseSum);
    return 2 * std::sqrt(noiseSum * (noiseSum + 4 * sound) / std::max(1.0, bandwidth * length / rate));
  };
  for (const auto& [seconds, keys] : kLateWindows) {
    const auto from = static_cast<size_t>(std::max(0.0, delay + std::round(seconds * rate)));
    if (from >= cross) continue;
    const double share = swing(from) / (noise * double(cross - from));
    for (const double times : {std::max(0.0, 1 - share), 1 + share}) {
      NoiseTruncation u = t;
      u.noiseDb += Db(times);
      MarkWhatMoves(v, Evaluate(e, rate, delay, v.centreHz, u, true, ""), why, keys);
    }
  }
  if (!decayTimes) return;
  const std::vector<double> s = Integral(e, t, noise);
  for (const Dependence& d : kDependences) {
    if (!(d.foot < 0)) continue;
    size_t from = 0;
    while (from < cross && !(Db(s[from] / s[0]) < d.foot)) ++from;
    const double held = MeanEnergy(e, from, cross) * double(cross - from);
    if (!(held > 0)) continue;
    const double share = swing(from) / held;
    for (const double times : {std::max(0.0, 1 - share), 1 + share}) {
      std::vector<double> f(e.begin(), e.end());
      for (size_t k = from; k < cross; ++k) f[k] *= times;
      MarkWhatMoves(v, Evaluate(f, rate, delay, v.centreHz, t, true, ""), why, {d.key});
    }
  }
}

// Two readings of a cut response that tell its noise from its decay apart differently
// bound each value between them: it is given where they lie within three quarters of
// its tolerance of each other, a quarter kept for each reading's own scatter.
constexpr double kReadingsAgree = 0.75;

// How far noise from `c` to the end may sink from one half to the other by chance.
double SpreadPastDb(std::span<const double> e, size_t c, int32_t rate, double bandwidth) {
  return 2 * std::sqrt(2.0) * NoiseSpreadDb(bandwidth, double(e.size() - c) / 2 / rate);
}

// Whether the stretch from `c` to the end sinks by more than its spread and than
// 1.5 dB (broadband, a floor's spread is all but none, yet the last of its slowest
// band's sound sinks it that far).
bool SinksPast(std::span<const double> e, size_t c, int32_t rate, double bandwidth) {
  return SinksDb(e, c, e.size()) > std::max(1.5, SpreadPastDb(e, c, rate, bandwidth));
}

// A reading that meets the noise where the direct sound has rung out takes the
// reverberation after it for noise: the stretch it takes for noise, from `from` on,
// sinks plainly. It is read again from there, and again from where that reading
// ends, and a reading kept whose own noise plainly holds and does not sink, and before
// which the stretch sinks as a decay does all the way: a floor that steps down onto a
// quieter one holds level first. `stillSinks` where the stretch sinks and no reading
// is kept.
struct ReadAgain {
  std::optional<NoiseTruncation> reading;
  bool stillSinks = false;
};
ReadAgain ReadPastWhatSinks(std::span<const double> e, int32_t rate, const NoiseTruncation& t, size_t from,
                            double bandwidth) {
  ReadAgain r;
  for (size_t c = from, again = 0; again < 3 && 2 * c < e.size(); ++again) {
    if (!SinksPast(e, c, rate, bandwidth)) break;
    r.stillSinks = true;
    NoiseTruncation u = LundebyTruncation(e.subspan(c), rate);
    const size_t uc = c + static_cast<size_t>(u.cross);
    if (!u.ok || uc + 2 >= e.size()) break;
    const double predicted = -u.slopeDb * double(e.size() - uc) / 2, level = SpreadPastDb(e, uc, rate, bandwidth);
    const size_t mid = (c + uc) / 2;
    const bool decays = SinksDb(e, c, mid) > -u.slopeDb * double(mid - c) / 4;
    if (decays && NoiseHolds(predicted, SinksDb(e, uc, e.size()), level) && !SinksPast(e, uc, rate, bandwidth)) {
      u.cross = static_cast<int32_t>(uc);
      u.levelDb -= u.slopeDb * double(c);
      u.startDb = t.startDb;
      r.reading = u;
      r.stillSinks = false;
      break;
    }
    c = uc;
  }
  return r;
}

// Whether the stretch from `from` to the end sinks steadily, as a decay does: the
// levels of its sixths scatter about a line no more than twice as far as a band's
// sound of that length does by chance, or 2 dB (broadband, its slowest band's sound
// makes it uneven). A floor that steps down onto a quieter one lies far off any line.
bool SinksSteadily(std::span<const double> e, size_t from, int32_t rate, double bandwidth) {
  const size_t w = (e.size() - from) / 6;
  LineSums sums;
  for (size_t j = 0; w > 0 && j < 6; ++j) sums.Add(double(j), Db(MeanEnergy(e, from + j * w, from + (j + 1) * w)));
  const Line l = sums.Fit();
  return l.ok && l.slope < 0 &&
         sums.Scatter(l) <= 4 * std::max(1.0, std::pow(NoiseSpreadDb(bandwidth, double(w) / rate), 2));
}

// Reading r with all the response taken for sound down to the level of its last tenth.
NoiseTruncation AllSound(const NoiseTruncation& r, std::span<const double> e) {
  NoiseTruncation all = r;
  all.cross = static_cast<int32_t>(e.size());
  all.noiseDb = Db(MeanEnergy(e, e.size() - e.size() / 10, e.size()));
  all.tailEnergy = 0;
  return all;
}

// Before a gap lies the direct sound: it falls into the noise as fast as the band
// rings (a click broadband). A decay that meets the noise at least three times
// slower than that is reverberation, which does not stop to resume.
bool Reverberates(const NoiseTruncation& t, int32_t ringSamples, int32_t rate) {
  return t.ok && -t.slopeDb * rate * 3 * std::max(double(ringSamples) / rate, 0.01) < 60;
}

// Below a reverberant decay that falls 35 dB into it, the noise may have begun with the
// sound (a front gated or faded, a room's own file): the noise before the onset need
// not bound it.
bool MayBeginWithSound(const NoiseTruncation& t, bool reverberant) {
  return t.ok && reverberant && t.startDb - t.noiseDb >= 35;
}

// Whether a response whose end reading t takes for noise lacks what follows as one cut
// at its end does: its noise is no more than its last stretch, or it sinks along the
// decay's line to its end (a file trimmed inside its decay; a room ringing as long as
// the period). So does one whose noise is not told from its decay: a decay along the
// late line would not sink plainly across it, or, wholly in the response's later half,
// it sinks plainly itself (earlier, it may follow the direct sound's ring, and is read
// again past it). So does one whose noise stands 10 dB and both spreads above the noise
// before the onset, where what the reading takes for the decay is the direct sound's
// ring or falls less than 35 dB into it: the reading took the decay for noise (a file
// trimmed soon after the direct sound).
bool LacksWhatFollows(std::span<const double> e, int32_t rate, const NoiseTruncation& t, int32_t ringSamples,
                      double bandwidth, const NoiseBefore& before) {
  const size_t n = e.size(), tenth = n / 10, cross = static_cast<size_t>(t.cross);
  const bool endsOnDecay = double(cross) > 0.8 * double(n) &&
                           (double(cross) > 0.85 * double(n) ||
                            SinksDb(e, n - 2 * tenth, n) >
                                -t.slopeDb * double(tenth) / 2 + NoiseSpreadDb(bandwidth, double(tenth) / rate));
  const bool untold = cross + 2 < n && (!NoiseHolds(-t.slopeDb * double(n - cross) / 2, SinksDb(e, cross, n),
                                                    SpreadPastDb(e, cross, rate, bandwidth)) ||
                                        (2 * cross >= n && SinksPast(e, cross, rate, bandwidth)));
  const bool aboveBefore =
      !MayBeginWithSound(t, Reverberates(t, ringSamples, rate)) && std::isfinite(before.mostDb) &&
      Db(MeanEnergy(e, cross, n)) - before.mostDb >
          AboveTheNoiseBeforeDb(bandwidth, double(n - cross) / rate, before.mostSeconds);
  return endsOnDecay || untold || aboveBefore;
}

// The width of band whose flat noise swings as x from `from` on does: the square of its
// spectrum's sum over the sum of its squares, from the Welch estimate over eight or more
// pieces of 2^12 samples, or down to 2^8 where the stretch is short (one too short for
// those is taken from further back); 0 for a response shorter still. A room's noise,
// and its late sound, hold most of their energy in a few low frequencies.
double NoiseWidthHz(std::span<const double> x, size_t from, int32_t rate) {
  constexpr size_t kLeast = size_t{9} << 7;
  if (x.size() < kLeast) return 0;
  const std::vector<float> stretch(x.begin() + static_cast<std::ptrdiff_t>(std::min(from, x.size() - kLeast)), x.end());
  int32_t order = 12;
  while (order > 8 && stretch.size() < (size_t{9} << (order - 1))) --order;
  const size_t size = size_t{1} << order;
  std::vector<float> spectrum(size / 2 + 1);
  if (!PowerSpectralDensity(stretch, static_cast<int32_t>(stretch.size()), spectrum, order - 1, INT32_MAX)) return 0;
  // The lowest bin too: a short piece's holds the lowest bands.
  double sum = 0, squares = 0;
  for (const float a : spectrum) {
    const double p = double(a) * a;
    sum += p, squares += p * p;
  }
  if (!(squares > 0)) return 0;
  // A mean of that many periodograms squares to more than its mean's square.
  const double pieces = double((stretch.size() - size) / (size / 2) + 1);
  return double(rate) / double(size) * sum * sum / squares * (1 + 1 / pieces);
}

// What the decay of one band (or broadband) gives: e is the squared impulse from the
// onset; cutMs, where the response was cut (from its first sample), is negative for
// one that was not; `before` is the band's noise before the onset; `samples`, broadband
// only, the impulse from the onset, whose width past the decay its spreads take.
RoomParameterValues Analyse(std::span<const double> e, int32_t rate, double delay, int32_t ringSamples, double centreHz,
                            double cutMs, const NoiseBefore& before, bool mayReverberate = true,
                            std::span<const double> samples = {}) {
  NoiseTruncation t = LundebyTruncation(e, rate);
  const double noiseWidth = t.ok && !samples.empty() ? NoiseWidthHz(samples, static_cast<size_t>(t.cross), rate) : 0;
  // A decay whose noise rises and falls about the level where the decay ends reads
  // each rise as reverberation after a gap, and ends on none; read without gaps, it
  // ends where it first meets that noise.
  if (!t.ok) t = LundebyTruncation(e, rate, false);
  const bool silent = e.empty() || !(MeanEnergy(e, 0, e.size()) > 0);
  const auto only = [centreHz](const std::string& why) {
    RoomParameterValues v;
    v.centreHz = centreHz;
    for (const char* k : RoomParameterKeys()) v.marked.push_back({k, why});
    return v;
  };
  if (silent) return only("The impulse is silent in this band");
  // What follows the decay swings as its spectrum is wide: broadband, far less than the
  // whole range.
  const double nominal = centreHz > 0 ? centreHz * (std::sqrt(kOctave) - 1 / std::sqrt(kOctave)) : rate / 2.0;
  const double bandwidth = noiseWidth > 0 ? std::min(noiseWidth, nominal) : nominal;
  if (cutMs < 0) {
    if (!t.ok) return only("The decay does not rise 10 dB above the noise");
    const size_t n = e.size(), cross = static_cast<size_t>(t.cross);
    if (LacksWhatFollows(e, rate, t, ringSamples, bandwidth, before))
      return Analyse(e, rate, delay, ringSamples, centreHz, 1000.0 * double(n) / rate, before, mayReverberate,
                     samples);
    RoomParameterValues v = Evaluate(e, rate, delay, centreHz, t, true, "");
    MarkWhatTheNoiseHides(v, e, rate, delay, t, bandwidth);
    MarkWhatTheNoiseSwings(v, e, rate, delay, t, bandwidth, true);
    // Where the reading takes the reverberation after the direct sound for noise, the
    // values that the reading past it moves beyond their tolerance are marked. Where no
    // reading past it holds and the stretch sinks steadily (a slow decay trimmed before
    // it met its noise), so are those that taking all of it for sound moves.
    const ReadAgain again = ReadPastWhatSinks(e, rate, t, cross, bandwidth);
    if (again.reading)
      MarkWhatMoves(v, Evaluate(e, rate, delay, centreHz, *again.reading, true, ""), kUnderTheNoise);
    else if (again.stillSinks && SinksSteadily(e, cross, rate, bandwidth))
      MarkWhatMoves(v, Evaluate(e, rate, delay, centreHz, AllSound(t, e), true, ""), kUnderTheNoise);
    // Where the recording may end at a click, only what it gives read either way.
    if (t.mayEndAt > 0)
      if (const NoiseTruncation u = Truncation(e.first(t.mayEndAt), rate, true, false); u.ok)
        KeepWhatAgrees(v, Evaluate(e.first(t.mayEndAt), rate, delay, centreHz, u, true, ""), 0.5,
                       [](const Dependence&) {
                         return std::string(
                             "The recording ends too soon after its decay meets its noise to tell the two apart");
                       });
    return v;
  }

  // A cut response either met its noise before the cut, and reads as one that was not
  // cut, or was cut on its decay. Over the last two tenths a decay falls as its late
  // line does, noise keeps its level: the fall between them tells which, unless the
  // two lie closer than twice the spread noise of the band's width gives their
  // difference (2 B t degrees of freedom: 4.34 sqrt(2 / (2 B t)) dB each).
  const std::string cut = CutAt(1000.0 * double(e.size()) / rate);
  const std::string apart = cut + ", too soon after the decay meets the noise to tell the two apart";
  const NoiseTruncation d = DecayToTheCut(e, rate);
  if (!t.ok && !d.ok) return only(cut + ", before a decay can be followed");
  bool onDecay = !t.ok, unsure = false, noiseUnproven = false, dDecays = false;
  // A reading that meets the noise where the direct sound has rung out is read again
  // past it; a stretch that still sinks is neither reading's noise.
  const ReadAgain again = ReadPastWhatSinks(e, rate, t, t.ok ? static_cast<size_t>(t.cross) : e.size(), bandwidth);
  const bool stillSinks = again.stillSinks;
  if (again.reading) t = *again.reading;
  // Noise held for less than the longest gap may be the decay still, or reverberation
  // after a gap cut off.
  const bool outlastsGap = t.ok && double(e.size()) - t.cross >= kLongestGapS * rate;
  // Broadband, which rings as briefly as a click, reverberates where its loudest band
  // does: a direct sound spread over a few early reflections falls as slowly.
  const bool reverberant = mayReverberate && Reverberates(t, ringSamples, rate);
  // The level of the last tenth, where a cut response ends.
  const double endDb = Db(MeanEnergy(e, e.size() - e.size() / 10, e.size()));
  if (d.ok) {
    const size_t n = e.size(), tenth = n / 10;
    const double fall = SinksDb(e, n - 2 * tenth, n);
    const double decays = -(t.ok && !stillSinks ? t.slopeDb : d.slopeDb) * double(tenth);
    const double spread = NoiseSpreadDb(bandwidth, double(tenth) / rate);
    onDecay = fall > decays / 2;
    // Past where the first reading meets the noise, noise keeps its level from one
    // half of the stretch to the other; a decay sinks.
    double sinks = 0, level = HUGE_VAL;
    size_t half = 0;
    if (t.ok && static_cast<size_t>(t.cross) + 2 < n) {
      const auto c = static_cast<size_t>(t.cross);
      half = (n - c) / 2;
      sinks = SinksDb(e, c, n);
      level = 2 * std::sqrt(2.0) * NoiseSpreadDb(bandwidth, double(half) / rate);
    }
    // Noise that is not followed for 10 dB of the decay past where the decay meets
    // it may be the decay still, at the shallower of the two readings' slopes: the
    // steeper may hold the early decay. A line that takes longer than any room's
    // reverberation (kLongestDecayS) to fall 60 dB, or ten times longer than the
    // reverberation before it (no room's decay slows so), or would have that stretch
    // sink plainly where it sinks less than half as much, was drawn through the noise.
    const double predicted = -d.slopeDb * double(half);
    const bool roomLine = d.slopeDb * rate * kLongestDecayS < -60 && !(reverberant && d.slopeDb * 10 > t.slopeDb);
    dDecays = !t.ok || (roomLine && !(predicted > level && sinks < predicted / 2));
    const double shallowest = t.ok ? (dDecays ? std::max(t.slopeDb, d.slopeDb) : t.slopeDb) : d.slopeDb;
    unsure = std::fabs(fall - decays / 2) < 2 * spread ||
             (t.ok && double(t.cross) - 10 / shallowest > 0.9 * double(n));
    // A short response's last tenths are too few to tell; the noise before the onset
    // tells plainly where the end lies 10 dB above it and both spreads beside, unless
    // the noise may have begun with the sound and holds its level for longer than the
    // longest gap.
    const double beside = AboveTheNoiseBeforeDb(bandwidth, double(tenth) / rate, before.seconds);
    const bool mayBeginWithSound =
        MayBeginWithSound(t, reverberant) && outlastsGap && NoiseHolds(predicted, sinks, level);
    if (std::isfinite(before.db) && endDb - before.db > beside && !mayBeginWithSound)
      onDecay = true, unsure = false;
    // What the first reading takes for noise is decay where it sinks.
    if (t.ok && !onDecay && double(t.cross) < 0.5 * double(n) &&
        SinksPast(e, static_cast<size_t>(t.cross), rate, bandwidth))
      onDecay = true;
    // An end that lies as near the noise before the onset as that is the noise.
    const bool beforeSaysNoise = t.ok && std::isfinite(before.db) && endDb - before.db <= beside;
    if (beforeSaysNoise) onDecay = false;
    // Noise is told from decay only where it holds along the late line: a stretch
    // too short, or a band too narrow, is no more noise than decay for the energy past
    // where the decay meets it, and for the decay times where the late line is one a
    // room could have (their lines lie above, unless the stretch is more of the
    // decay). A late line slower than any room's was drawn through noise, however
    // little the stretch shows it. Nor is it noise where it lies further above the
    // noise before the onset than the end may.
    noiseUnproven = t.ok && !onDecay &&
                    ((std::isfinite(before.db) && t.noiseDb - before.db > beside && !mayBeginWithSound) ||
                     (!beforeSaysNoise && !NoiseHolds(predicted, sinks, level) && roomLine));
    // A noise held for longer than the longest gap, told from the decay as it would be
    // were the response not cut, is the noise: the zeros after it add nothing.
    if (!onDecay && !again.reading && outlastsGap && !LacksWhatFollows(e, rate, t, ringSamples, bandwidth, before))
      unsure = noiseUnproven = false;
  }
  // Cut less than the longest gap after its decay met the noise, the response may
  // have had its reverberation still to come: nothing is known. Without a decay
  // above the noise, only one the cut plainly ends on counts.
  const std::string gap = cut + ", less than " + Fixed(1000 * kLongestGapS, 0) +
                          " ms after its decay meets the noise: a reverberation after a gap would be cut off";
  // A band that fell 10 dB to a cut whose last tenths cannot tell decay from noise is
  // read both ways.
  const bool eitherWay = !t.ok && onDecay && unsure && d.startDb - d.noiseDb >= 10 &&
                         double(e.size()) >= kLongestGapS * rate;
  if (!t.ok && (!onDecay || unsure) && !eitherWay)
    return only(double(e.size()) < kLongestGapS * rate ? gap : cut + ", where the band has not fallen 10 dB");
  if (!onDecay && !outlastsGap && !reverberant)
    return only(gap);
  RoomParameterValues v = Evaluate(e, rate, delay, centreHz, onDecay ? d : t, !onDecay, cut);
  if (onDecay) {
    // What the response lacks is the energy past the cut, which the late line carries
    // on; over a band's last uneven decibels that line may be steeper than the decay,
    // and the energy half as much again as it gives, or as much as the slowest fall
    // the whole decay supports carries on. A value that moves further than its
    // tolerance between none and the most is the cut's. The energy values take the
    // tail's unevenness as well; the decay times, read well above the cut, do not.
    const SlowestFall slowest = SlowestFallBeforeCut(e, rate, delay, bandwidth);
    NoiseTruncation most = d;
    most.tailEnergy = std::max(1.5 * d.tailEnergy, slowest.tailEnergy);
    if (slowest.tailEnergy > 1.5 * d.tailEnergy) most.slopeDb = slowest.slopeDb;
    NoiseTruncation uneven = most;
    uneven.tailEnergy *= slowest.uneven;
    NoiseTruncation none = d;
    none.tailEnergy = 0;
    for (const NoiseTruncation* guess : {&none, slowest.falls ? &most : nullptr, slowest.falls ? &uneven : nullptr}) {
      const RoomParameterValues other = guess ? Evaluate(e, rate, delay, centreHz, *guess, false, cut) : RoomParameterValues{};
      KeepWhatAgrees(v, other, 1, [&](const Dependence& dep) {
        if (dep.foot < 0) return cut + ", before the decay reaches \u2212" + Fixed(-dep.foot, 0) + " dB";
        if (std::string(dep.key) == "ts_ms") return cut + ", before the energy that sets the centre time is all in";
        return cut + ", before the late energy after " + (std::string(dep.key) == "c80_db" ? "80" : "50") +
               " ms is all in";
      }, guess == &uneven);
    }
  }
  if (eitherWay || (!onDecay && stillSinks)) {
    // The end may be noise, and what sinks past where the decay meets the noise, but
    // too little above the end to be read again, may all be sound: as much as stands
    // above the end's level.
    KeepWhatAgrees(v, Evaluate(e, rate, delay, centreHz, AllSound(eitherWay ? d : t, e), true, cut), kReadingsAgree,
                   [&](const Dependence&) { return apart; });
  }
  if (!onDecay) {
    // The noise the cut leaves is known only from the stretch before it: the energy
    // taken off under the decay may be as much less or more as its mean is unsure.
    const double error = NoiseMeanError(e, rate, t, bandwidth);
    for (double times : {std::max(0.0, 1 - error), 1 + error})
      KeepWhatAgrees(v, Evaluate(e, rate, delay, centreHz, WithNoiseTimes(t, times, e.size()), true, cut), 0.5,
                     [&](const Dependence&) {
                       return cut + ", too soon after the decay meets the noise to know the noise under it";
                     }, true);
  }
  // Where the stretch the first reading takes for noise may be a decay that a room
  // could have, the decay times are as unsure as the energy values.
  // Where the noise is unsure, so is every reason that blames it: a value neither
  // reading gives is the cut's.
  if ((unsure || noiseUnproven) && t.ok && d.ok) {
    const bool energyOnly = !unsure && !(noiseUnproven && dDecays);
    KeepWhatAgrees(v, Evaluate(e, rate, delay, centreHz, onDecay ? t : d, onDecay, cut), kReadingsAgree,
                   [&](const Dependence&) { return apart; }, energyOnly);
    for (const Dependence& dep : kDependences)
      if (!RoomParameterValue(v, dep.key) && !(energyOnly && dep.foot < 0) && !v.Reason(dep.key).starts_with(cut)) {
        Clear(v, dep.key, apart);
        if (dep.r) Clear(v, dep.r, apart);
      }
  }
  // The decay times take no swing from a noise that may be the decay still.
  if (!onDecay) MarkWhatTheNoiseSwings(v, e, rate, delay, t, bandwidth, outlastsGap);
  return v;
}

OctaveFilter MakeOctaveFilter(double nominal, double exact, int32_t rate) {
  OctaveFilter f;
  f.nominalHz = nominal;
  f.exactHz = exact;
  f.lowerHz = exact / std::sqrt(kOctave);
  f.upperHz = exact * std::sqrt(kOctave);
  const double fs2 = 2.0 * rate;
  // The design edges lie 0.005 octave inside the band's: 3.1 dB down at the
  // band edges, and the top band's far lower skirt keeps its margin at 44.1 kHz.
  const double inside = std::pow(kOctave, 0.005);
  const double w1 = fs2 * std::tan(kPi * f.lowerHz * inside / rate),
               w2 = fs2 * std::tan(kPi * f.upperHz / inside / rate);
  const double w0sq = w1 * w2, bw = w2 - w1;
  // Each pole p of the third-order low-pass prototype gives one band-pass pole in
  // the upper half plane: a root of s^2 - p B s + w0^2.
  for (int k = 0; k < 3; ++k) {
    const std::complex<double> p = std::polar(1.0, kPi * (2.0 * (k + 1) + 2.0) / 6.0);
    const std::complex<double> root = std::sqrt(p * p * bw * bw - 4.0 * w0sq);
    std::complex<double> s = (p * bw + root) / 2.0;
    if (s.imag() < 0) s = (p * bw - root) / 2.0;
    const std::complex<double> z = (fs2 + s) / (fs2 - s);
    // Zeros at z = 1 and z = -1: one of the band-pass zeros at 0 and at infinity each.
    f.sections[static_cast<size_t>(k)] = {1, 0, -1, -2 * z.real(), std::norm(z)};
  }
  const double g = std::pow(std::abs(f.Response(exact, rate)), -1.0 / 3.0);
  for (OctaveFilter::Section& sec : f.sections) {
    sec.b0 *= g;
    sec.b2 *= g;
  }
  return f;
}

// A fourth-order Butterworth high-pass at `hz` (bilinear, prewarped), as two of the
// filter's sections and a third that passes.
OctaveFilter InfrasoundHighPass(double hz, int32_t rate) {
  OctaveFilter f;
  const double k = std::tan(kPi * hz / rate);
  for (size_t i = 0; i < 2; ++i) {
    const double q = 1 / (2 * std::cos(kPi * (2.0 * double(i) + 1) / 8));
    const double norm = 1 / (1 + k / q + k * k);
    f.sections[i] = {norm, -2 * norm, norm, 2 * (k * k - 1) * norm, (1 - k / q + k * k) * norm};
  }
  f.sections[2] = {1, 0, 0, 0, 0};
  return f;
}

}  // namespace

std::complex<double> OctaveFilter::Response(double hz, int32_t rate) const {
  const std::complex<double> z1 = std::polar(1.0, -2 * kPi * hz / rate), z2 = z1 * z1;
  std::complex<double> h = 1;
  for (const Section& s : sections) h *= (s.b0 + s.b1 * z1 + s.b2 * z2) / (1.0 + s.a1 * z1 + s.a2 * z2);
  return h;
}

namespace {

// The filter's impulse response: a second of its ringing holds all but a trace of
// the lowest band's.
std::vector<double> ImpulseResponse(const OctaveFilter& f, int32_t rate) {
  std::vector<double> h(static_cast<size_t>(std::max(rate, 1)), 0.0);
  h[0] = 1;
  f.Run(h);
  return h;
}

}  // namespace

double OctaveFilter::EnergyDelay(int32_t rate) const {
  const std::vector<double> h = ImpulseResponse(*this, rate);
  double energy = 0, moment = 0;
  for (size_t k = 0; k < h.size(); ++k) {
    energy += h[k] * h[k];
    moment += double(k) * h[k] * h[k];
  }
  return energy > 0 ? moment / energy : 0;
}

int32_t OctaveFilter::RingSamples(int32_t rate, double left) const {
  const std::vector<double> h = ImpulseResponse(*this, rate);
  double energy = 0;
  for (double x : h) energy += x * x;
  double after = energy;
  size_t k = 0;
  while (k < h.size() && after > left * energy) after -= h[k] * h[k], ++k;
  return static_cast<int32_t>(k);
}

void OctaveFilter::Run(std::span<double> signal) const {
  for (const Section& s : sections) {
    double z1 = 0, z2 = 0;
    for (double& x : signal) {
      const double y = s.b0 * x + z1;
      z1 = s.b1 * x - s.a1 * y + z2;
      z2 = s.b2 * x - s.a2 * y;
      x = y;
    }
  }
}

std::vector<OctaveFilter> OctaveFilters(int32_t rate) {
  std::vector<OctaveFilter> filters;
  if (rate <= 0) return filters;
  for (size_t k = 0; k < std::size(kNominalCentres); ++k) {
    const double exact = 1000.0 * std::pow(kOctave, double(k) - 4.0);
    if (exact * std::sqrt(kOctave) > kBandRateLimit * rate) break;
    filters.push_back(MakeOctaveFilter(kNominalCentres[k], exact, rate));
  }
  return filters;
}

int32_t ImpulseOnset(std::span<const float> impulse, int32_t rate, bool* quietBefore) {
  if (quietBefore) *quietBefore = false;
  double peak = 0;
  size_t at = 0;
  for (size_t i = 0; i < impulse.size(); ++i)
    if (double(impulse[i]) * impulse[i] > peak) {
      peak = double(impulse[i]) * impulse[i];
      at = i;
    }
  if (!(peak > 0) || !std::isfinite(peak)) return -1;
  // The energy of the last millisecond at each sample: a lone noise sample before the
  // impulse does not bring it within 20 dB of its loudest millisecond.
  const auto w = static_cast<size_t>(std::max(1, rate / 1000));
  std::vector<double> window(impulse.size());
  double sum = 0, loudest = 0;
  for (size_t i = 0; i < impulse.size(); ++i) {
    sum += double(impulse[i]) * impulse[i];
    if (i >= w) sum -= double(impulse[i - w]) * impulse[i - w];
    window[i] = sum;
    loudest = std::max(loudest, sum);
  }
  size_t rise = 0;
  while (rise < at && window[rise] < loudest / 100) ++rise;
  size_t onset = rise >= w ? rise + 1 - w : 0;
  while (onset < at && double(impulse[onset]) * impulse[onset] < peak / 100) ++onset;
  // What comes before the rise into the peak is quiet where its typical millisecond
  // lies 20 dB down by more than three times a white noise's chance swing (4.34
  // sqrt(2 / w) dB): a noise nearer than that lets one of its own rise past the mark
  // and fall back, however early. An early sound that does so, a direct sound before
  // a stronger reflection, is too brief to be typical.
  size_t into = at;
  while (into > rise && window[into - 1] >= loudest / 100) --into;
  std::vector<double> before;
  for (size_t i = w - 1; i < into; i += w) before.push_back(window[i]);
  const double swing = 3 * 10 / std::numbers::ln10 * std::sqrt(2.0 / double(w));
  if (quietBefore)
    *quietBefore = before.empty() ? onset < w : Median(before) * std::pow(10.0, swing / 10) < loudest / 100;
  return static_cast<int32_t>(onset);
}

namespace {

// Without `floors`, a floor that stops before the end is not looked for.
NoiseTruncation Truncation(std::span<const double> e, int32_t rate, bool gaps, bool floors) {
  NoiseTruncation t;
  const size_t n = e.size();
  if (rate <= 0 || n < 20) return t;
  // Noise first from the last tenth, the decay from 10 ms averages.
  const double lastTenthDb = Db(MeanEnergy(e, n - n / 10, n));
  t.noiseDb = lastTenthDb;
  const Smoothed tenMs = Smooth(e, static_cast<size_t>(std::max(1, rate / 100)));
  Smoothed s = tenMs;
  Line line = FitBetween(s, 1e300, t.noiseDb + 10, rate, gaps);
  if (!line.ok || !(line.slope < 0)) return t;
  double cross = std::clamp((t.noiseDb - line.level) / line.slope, 1.0, double(n));
  constexpr int kPasses = 5;
  for (int pass = 0; pass < kPasses; ++pass) {
    // Five averages per 10 dB of decay.
    const double perTenDb = -10 / line.slope;
    const auto w = static_cast<size_t>(std::clamp(perTenDb / 5, 1.0, double(n) / 10));
    // Noise from 10 dB of decay past the crossing, but at least the last tenth.
    const double from = std::min(cross + perTenDb, 0.9 * double(n));
    const double noise = MeanEnergy(e, static_cast<size_t>(std::max(0.0, from)), n);
    t.noiseDb = Db(noise);
    // Without the noise's own energy the late decay keeps its slope down to the noise.
    s = Smooth(e, w, noise);
    // The late decay over 20 dB, ending 5 dB above the noise.
    Line late = FitBetween(s, t.noiseDb + 25, t.noiseDb + 5, rate, gaps);
    if (!late.ok || !(late.slope < 0)) late = FitBetween(s, 1e300, t.noiseDb + 5, rate, gaps);
    if (!late.ok || !(late.slope < 0)) break;
    const double next = std::clamp((t.noiseDb - late.level) / late.slope, 1.0, double(n));
    // A last pass that has not settled may have drawn its line through the noise, which
    // it then never meets: the pass before stands.
    if (pass + 1 == kPasses && next >= double(n) && std::fabs(next - cross) >= double(w)) break;
    line = late;
    const bool settled = std::fabs(next - cross) < double(w);
    cross = next;
    if (settled) break;
  }
  // A floor that stops before the end (a room's own noise, then a quieter one where
  // its recording ends) draws the late line through it, slower than the decay. The
  // response is read as if it ended with the upper floor, at the last 10 ms that
  // stand 10 dB above the lower, where its decay falls three times as fast as that
  // line into a noise 10 dB above the lower that holds: from 10 dB of decay past
  // where the decay meets it, for longer than the longest gap, its two halves within
  // 3 dB of each other. A line slower than any room's decay was drawn through a floor
  // whatever lies before it.
  // The last 10 or 20 ms may hold what comes before the next period's direct sound
  // (its pre-ringing, wrapped round), far above the floor before them: the floors
  // are judged without them, and without the samples past the last whole 10 ms
  // where those stand as high (a shorter run-in may lie there whole).
  const size_t blocks = tenMs.level.size();
  const auto levelsMedian = [&](size_t from, size_t to) {
    return Median({tenMs.level.begin() + static_cast<std::ptrdiff_t>(from),
                   tenMs.level.begin() + static_cast<std::ptrdiff_t>(to)});
  };
  size_t kept = blocks;
  bool partKept = true;
  if (blocks >= 30) {
    const double runIn = levelsMedian(blocks - blocks / 10, blocks - 2) + 10;
    partKept = !(blocks * tenMs.width < n && Db(MeanEnergy(e, blocks * tenMs.width, n)) >= runIn);
    while (kept > blocks - 2 && tenMs.level[kept - 1] >= runIn) --kept;
  }
  const size_t stop = kept == blocks && partKept ? n : kept * tenMs.width;
  // A quieter stretch that sinks (a pseudo-random sequence's run-in) ends below where
  // it starts: read by its last tenth, a swell inside it passes for the upper floor,
  // and the fall onto it looks slow. Where the stretch after the upper floor plainly
  // starts higher than it ends, beyond its intervals' spread, the end is looked for
  // once more from where it starts, and taken only where it plainly ends, its upper
  // floor holding within 3 dB.
  double lower = stop == n ? lastTenthDb : Db(MeanEnergy(e, stop - stop / 10, stop));
  for (bool again = false;; again = true) {
    size_t upper = kept;
    while (upper > 0 && tenMs.level[upper - 1] < lower + 10) --upper;
    const size_t drop = std::min(stop, upper * tenMs.width);
    if (!floors || drop < 20 || drop >= stop - stop / 10) break;
    // Where a recording plainly ends, no reverberation resumes after a gap: its floor
    // need only be long enough for its decay to sink 5 dB across it, so that the
    // halves can tell the two apart, and may lie within the last tenth, read as the
    // recording alone would be.
    const auto holdsTo = [&](const NoiseTruncation& a, size_t end, double wanderPerSample, bool plainly) {
      const double from = double(a.cross) - 10 / a.slopeDb, mid = (from + double(end)) / 2;
      return a.ok && a.noiseDb >= lower + 10 && from < (plainly ? 1.0 : 0.9) * double(end) &&
             double(end) - from >= (plainly ? -5 / a.slopeDb : kLongestGapS * rate) &&
             std::fabs(Db(MeanEnergy(e, static_cast<size_t>(from), static_cast<size_t>(mid))) -
                       Db(MeanEnergy(e, static_cast<size_t>(mid), end))) <
                 std::max(3.0, wanderPerSample * (double(end) - from));
    };
    if (!again) {
      const NoiseTruncation above = Truncation(e.first(drop), rate, gaps, true);
      if (above.ok && ((above.slopeDb < 3 * line.slope && holdsTo(above, drop, 0, false)) ||
                       line.slope * rate * kLongestDecayS > -60))
        return above;
    }
    // A recording that plainly ends falls onto the lower floor three times as fast
    // as its decay, ringing on in the band from the click where it stops (the upper
    // floor ends before that click), or rises from its upper floor 10 dB into that
    // click first, which no decay does (a low band rings on from a click hardly
    // faster than a short decay falls); and the lower floor holds for at least as
    // long as the upper, its halves within 3 dB and within a quarter of what the
    // decay would sink across them, or stays 10 dB under the upper floor however it
    // sinks and rises (a pseudo-random sequence's run-in). Its upper floor need only
    // hold within a quarter of what its decay would sink across it, however slow the
    // line through both is.
    size_t peak = upper - 1, onto = upper;
    // Back up the click's fall, which a narrow band's ringing makes uneven, to its top.
    while (peak > 1 && std::max(tenMs.level[peak - 1], tenMs.level[peak - 2]) >= tenMs.level[peak] + 3)
      peak -= tenMs.level[peak - 1] >= tenMs.level[peak] + 3 ? 1 : 2;
    while (onto < kept && tenMs.level[onto] >= lower + 3) ++onto;
    // A narrow band rings up to the click over a few intervals too: the upper floor
    // ends where they first stand 10 dB above its median over the 100 ms before.
    size_t foot = peak;
    if (peak >= 10) {
      const double floorMedian = levelsMedian(peak - 10, peak);
      while (foot > peak - 10 && tenMs.level[foot - 1] > floorMedian + 10) --foot;
    }
    const size_t end = foot * tenMs.width;
    const NoiseTruncation before = Truncation(e.first(end), rate, gaps, false);
    const double from = double(before.cross) - 10 / before.slopeDb;
    const bool rises = foot > 0 && tenMs.level[peak] >= std::max(before.noiseDb, tenMs.level[foot - 1]) + 10;
    const bool staysUnder = upper < kept && *std::max_element(tenMs.level.begin() + static_cast<std::ptrdiff_t>(upper),
                                                              tenMs.level.begin() + static_cast<std::ptrdiff_t>(kept)) <
                                                before.noiseDb - 10;
    // What a fall three times as fast as the decay sinks from the click to the lower floor.
    const double fastFall = 3 * -before.slopeDb * double((onto - peak) * tenMs.width);
    const bool ends =
        before.ok && onto < kept && double(stop - drop) >= double(end) - from &&
        (fastFall <= before.noiseDb - lower || rises) &&
        (std::fabs(SinksDb(e, drop, stop)) < std::min(3.0, -before.slopeDb * double(stop - drop) / 4) || staysUnder);
    // A floor that the loudest 10 ms before it do not stand 10 dB above is a narrow
    // band's uneven decay, which only may end there.
    const auto loudest = *std::max_element(
        tenMs.level.begin(), tenMs.level.begin() + static_cast<std::ptrdiff_t>(std::clamp<size_t>(foot, 1, blocks)));
    if (ends && holdsTo(before, end, again ? 0 : -before.slopeDb / 8, true) && loudest >= before.noiseDb + 10)
      return before;
    // The intervals' spread from their steps, which a slow sink hardly moves: a step's
    // median size is 0.6745 times its deviation, itself the square root of 2 times theirs.
    std::vector<double> steps;
    for (size_t j = upper; j + 1 < kept; ++j) steps.push_back(std::fabs(tenMs.level[j + 1] - tenMs.level[j]));
    const double spread = steps.empty() ? 0 : Median(steps) / (0.6745 * std::sqrt(2.0));
    // Long enough to judge, a floor whose halves do not hold may still be one where it
    // falls onto the lower floor by more than two of a narrow band's 10 ms levels differ
    // by chance; after a click, one too short to judge may be.
    const bool fallsPlainly = fastFall + 2 * std::sqrt(2.0) * spread <= before.noiseDb - lower;
    if (!again && ends && (rises || (fallsPlainly && holdsTo(before, end, HUGE_VAL, true)))) t.mayEndAt = end;
    if (again || upper < 10 || upper + 10 > kept) break;
    const double starts = Db(MeanEnergy(e, drop, drop + (stop - drop) / 10));
    // Each level is a mean over a tenth: of the stretch, and of the response.
    const double startIntervals = std::max(1.0, double(stop - drop) / 10 / double(tenMs.width));
    const double endIntervals = std::max(1.0, double(stop) / 10 / double(tenMs.width));
    if (!(starts > lower + 3 + spread * std::sqrt(1 / startIntervals + 1 / endIntervals))) break;
    // Either the first reading's upper floor was a swell alone in the stretch, or it
    // stands 15 dB above the stretch over 100 ms each side, further than a decay
    // of 0.4 s falls: the tail of a decay lifts the start of what follows it too.
    const double floorLevel = levelsMedian(upper - 10, upper);
    if (floorLevel >= lower + 10 && floorLevel < levelsMedian(upper, upper + 10) + 15) break;
    lower = starts;
  }
  t.ok = true;
  // The decay's start from the line through all of it down to 10 dB above the noise:
  // the late line alone, taken back to the start, strays by dBs in narrow bands.
  // It starts at its loudest interval (after a gap, the first past it), which may lie
  // well behind the direct sound.
  const Line whole = FitBetween(Smooth(e, s.width, std::pow(10.0, t.noiseDb / 10)), 1e300, t.noiseDb + 10, rate, gaps);
  t.startDb = whole.ok ? whole.level + whole.slope * whole.from : line.level;
  t.cross = static_cast<int32_t>(std::clamp(std::round(cross), 1.0, double(n)));
  t.levelDb = line.level;
  t.slopeDb = line.slope;
  t.tailEnergy = EnergyPast(line.level + line.slope * t.cross, line.slope);
  return t;
}

}  // namespace

NoiseTruncation LundebyTruncation(std::span<const double> e, int32_t rate, bool gaps) {
  return Truncation(e, rate, gaps, true);
}

bool RoomParameterValues::IsMarked(const std::string& name) const {
  return std::any_of(marked.begin(), marked.end(), [&](const MarkedValue& m) { return m.name == name; });
}

std::string RoomParameterValues::Reason(const std::string& name) const {
  for (const MarkedValue& m : marked)
    if (m.name == name) return m.reason;
  return {};
}

const std::array<const char*, 11>& RoomParameterKeys() {
  static const std::array<const char*, 11> keys = {"edt_s",  "t20_s",  "t30_s",   "r_edt", "r_t20", "r_t30",
                                                   "c50_db", "c80_db", "d50_pct", "ts_ms", "inr_db"};
  return keys;
}

std::optional<double> RoomParameterValue(const RoomParameterValues& v, const std::string& key) {
  const std::optional<double> RoomParameterValues::*members[] = {
      &RoomParameterValues::edt_s,  &RoomParameterValues::t20_s,  &RoomParameterValues::t30_s,
      &RoomParameterValues::r_edt,  &RoomParameterValues::r_t20,  &RoomParameterValues::r_t30,
      &RoomParameterValues::c50_db, &RoomParameterValues::c80_db, &RoomParameterValues::d50_pct,
      &RoomParameterValues::ts_ms,  &RoomParameterValues::inr_db};
  const auto& keys = RoomParameterKeys();
  for (size_t i = 0; i < keys.size(); ++i)
    if (key == keys[i]) return v.*members[i];
  return std::nullopt;
}

PreparedImpulse PrepareImpulse(std::span<const float> impulse, int32_t rate) {
  PreparedImpulse p;
  // A response ends cut where it ends in more exact zeros than its own noise could
  // give: more than twice the longest run of them before, and at least a
  // millisecond, since a measurement leaves a sample or so of zeros at its end. The
  // zeros were not measured, and the bands' filters would ring on into them.
  size_t kept = impulse.size();
  while (kept > 0 && impulse[kept - 1] == 0) --kept;
  size_t longest = 0;
  for (size_t i = 0, run = 0; i < kept; ++i) longest = std::max(longest, run = impulse[i] == 0 ? run + 1 : 0);
  const size_t zeros = impulse.size() - kept;
  if (kept > 0 && zeros > std::max<size_t>(2 * longest, static_cast<size_t>(std::max(1, rate / 1000))))
    p.cutMs = 1000.0 * double(kept) / std::max(rate, 1);
  // A DC offset, the mean of the last tenth, would stand broadband as a noise floor
  // that never falls. One that carries less of the last tenth's energy than the
  // noise does is no floor, and may be sound that is not there elsewhere. A last
  // tenth shorter than two cycles of the lowest frequency the parameters keep (half
  // the lowest band's lower edge) may catch the crest of a slow wander below the
  // bands, whose removal would leave a step at the start for the bands to ring with:
  // the offset is then taken over two cycles, and only where it is steady there, the
  // means of their tenths within half of it.
  p.samples.assign(impulse.begin(), impulse.begin() + static_cast<std::ptrdiff_t>(kept));
  std::vector<float>& x = p.samples;
  const std::vector<OctaveFilter> filters = OctaveFilters(rate);
  const auto twoCycles = static_cast<size_t>(filters.empty() ? 0 : 4 * rate / filters.front().lowerHz);
  const size_t stretch = std::max(kept / 10, std::min(kept, twoCycles));
  double sum = 0, squares = 0;
  for (size_t i = kept - stretch; i < kept; ++i) sum += x[i], squares += double(x[i]) * x[i];
  const double dc = stretch > 0 ? sum / double(stretch) : 0;
  double lowest = HUGE_VAL, highest = -HUGE_VAL;
  for (size_t part = 0; stretch >= 10 && part < 10; ++part) {
    double partSum = 0;
    for (size_t i = kept - stretch + part * (stretch / 10); i < kept - stretch + (part + 1) * (stretch / 10); ++i)
      partSum += x[i];
    lowest = std::min(lowest, partSum / double(stretch / 10));
    highest = std::max(highest, partSum / double(stretch / 10));
  }
  const bool steady = stretch == kept / 10 || stretch < 10 || highest - lowest <= 0.5 * std::fabs(dc);
  if (stretch > 0 && steady && dc * dc >= squares / double(stretch) - dc * dc) {
    float peak = 0;
    for (float& v : x) peak = std::max(peak, std::fabs(v = static_cast<float>(v - dc)));
    // What the subtraction leaves of a response that was only its offset is rounding.
    if (peak <= 1e-6 * std::fabs(dc)) std::fill(x.begin(), x.end(), 0.0f);
  }
  return p;
}

namespace {

// The noise of the stretch before the onset, through band filter f (none: broadband,
// already filtered), less the filter's settling and the millisecond before the
// onset, and the most it may be where the stretch is too short for all the settling.
// Nothing where the stretch is short, not quiet, or mostly exact zeros: a padded
// front holds no noise.
template <typename Sample>
NoiseBefore BandNoiseBefore(const std::vector<Sample>& x, int32_t onset, bool quiet, int32_t rate,
                            const OctaveFilter* f) {
  NoiseBefore b;
  if (!quiet || rate <= 0 || onset <= 0 || static_cast<size_t>(onset) > x.size()) return b;
  const auto end = static_cast<size_t>(std::max(0, onset - rate / 1000));
  const auto least = static_cast<size_t>(rate / 200);
  constexpr double kLeft = 0.1;
  const auto nineTenths = static_cast<size_t>(std::max(f ? f->RingSamples(rate, kLeft) : 0, rate / 100));
  if (end < nineTenths + least) return b;
  const auto head = x.begin() + static_cast<std::ptrdiff_t>(end);
  if (2 * static_cast<size_t>(std::count(x.begin(), head, Sample(0))) > end) return b;
  std::vector<double> v(x.begin(), head);
  if (f) f->Run(v);
  const auto mean = [&](size_t from) {
    double sum = 0;
    for (size_t i = from; i < end; ++i) sum += v[i] * v[i];
    return sum / double(end - from);
  };
  b.mostDb = Db(mean(nineTenths) / (1 - kLeft));
  b.mostSeconds = double(end - nineTenths) / rate;
  const auto settle = static_cast<size_t>(std::max(f ? f->RingSamples(rate) : 0, rate / 100));
  if (end < settle + least) return b;
  b.db = Db(mean(settle));
  b.seconds = double(end - settle) / rate;
  return b;
}

}  // namespace

RoomParameters ComputeRoomParameters(std::span<const float> impulse, int32_t rate) {
  RoomParameters p;
  p.rate = rate;
  const std::vector<OctaveFilter> filters = OctaveFilters(rate);
  // A sample that is not a number would turn every sum into one.
  if (!std::all_of(impulse.begin(), impulse.end(), [](float x) { return std::isfinite(x); })) {
    for (const char* k : RoomParameterKeys())
      p.broadband.marked.push_back({k, "The impulse holds samples that are not numbers"});
    for (const OctaveFilter& f : filters) {
      p.bands.push_back(p.broadband);
      p.bands.back().centreHz = f.nominalHz;
    }
    return p;
  }
  const PreparedImpulse prepared = PrepareImpulse(impulse, rate);
  const std::vector<float>& x = prepared.samples;
  // The sound is what the bands hold: below half the lowest band's lower edge a
  // deconvolution leaves what the test signal hardly excites, noise that is no sound,
  // neither broadband nor for the onset. Filtered from the first sample, so that it
  // has settled by the onset.
  std::vector<double> broad(x.begin(), x.end());
  if (!filters.empty()) InfrasoundHighPass(filters.front().lowerHz / 2, rate).Run(broad);
  const std::vector<float> sound(broad.begin(), broad.end());
  bool quiet = false;
  const int32_t onset = rate > 0 ? ImpulseOnset(sound, rate, &quiet) : -1;
  const std::span<const float> from =
      onset < 0 ? std::span<const float>{} : std::span<const float>(x).subspan(static_cast<size_t>(onset));
  std::vector<double> band(from.size()), energy(from.size());
  double loudest = 0;
  bool loudestReverberates = false;
  for (const OctaveFilter& f : filters) {
    // The band is filtered from the broadband onset; its time origin moves on by the
    // centre time of the filter's own ringing, so that the early and late windows
    // and the centre time meet its energy where the unfiltered sound had it.
    std::copy(from.begin(), from.end(), band.begin());
    f.Run(band);
    for (size_t i = 0; i < band.size(); ++i) energy[i] = band[i] * band[i];
    const int32_t ring = f.RingSamples(rate);
    p.bands.push_back(Analyse(energy, rate, std::round(f.EnergyDelay(rate)), ring, f.nominalHz, prepared.cutMs,
                              BandNoiseBefore(x, onset, quiet, rate, &f)));
    if (const double sum = MeanEnergy(energy, 0, energy.size()); sum > loudest) {
      loudest = sum;
      loudestReverberates = Reverberates(LundebyTruncation(energy, rate), ring, rate);
    }
  }
  for (size_t i = 0; i < from.size(); ++i) {
    const double v = broad[static_cast<size_t>(onset) + i];
    energy[i] = v * v;
  }
  p.broadband =
      Analyse(energy, std::max(rate, 1), 0, 0, 0, prepared.cutMs, BandNoiseBefore(broad, onset, quiet, rate, nullptr),
              loudestReverberates, std::span<const double>(broad).last(from.size()));
  if (onset >= 0 && !quiet) {
    // Without a quiet stretch before it the start is uncertain, and with it every
    // value timed from the start.
    const auto unsure = [](RoomParameterValues& v) {
      for (const char* k : {"edt_s", "c50_db", "c80_db", "d50_pct", "ts_ms"})
        if (!v.IsMarked(k)) v.marked.push_back({k, "The noise before the impulse is within 20 dB of its peak"});
    };
    for (RoomParameterValues& b : p.bands) unsure(b);
    unsure(p.broadband);
  }
  return p;
}

namespace {

// What the run's test signal leaves out of the result. The MLS run's crossover cuts
// all below half its frequency 40 dB: the bands reaching down there and broadband
// are not the room's. A noise-like signal (MLS, hybrid) whose pre-excitation is
// shorter than the decay measures the decay's run-in with it, spread as noise as far
// down as the decay falls within the pre-excitation: values that need the decay
// further above their noise are marked. A sweep sets that error apart in time.
void MarkWhatTheTestSignalLeaves(RoomParameters& p, const MeasurementHeader& h) {
  const auto mark = [](RoomParameterValues& v, const std::string& key, const std::string& why) {
    if (!v.IsMarked(key)) v.marked.push_back({key, why});
  };
  std::vector<RoomParameterValues*> rows;
  for (RoomParameterValues& b : p.bands) rows.push_back(&b);
  rows.push_back(&p.broadband);
  const std::vector<OctaveFilter> filters = OctaveFilters(p.rate);
  if (h.MeasConfig == 42 && h.CrossoverFrequency > 0 && std::isfinite(h.CrossoverFrequency)) {
    const double below = h.CrossoverFrequency / 2.0;
    const std::string why = "The test signal's crossover at " + Fixed(h.CrossoverFrequency, 0) +
                            " Hz takes out what lies below " + Fixed(below, 0) + " Hz";
    for (size_t i = 0; i < rows.size(); ++i)
      if (i >= filters.size() || filters[i].lowerHz < below)
        for (const char* k : RoomParameterKeys()) mark(*rows[i], k, why);
  }
  if ((h.MeasConfig == 42 || h.MeasConfig == 43) && p.rate > 0 && h.PreExcitationExponent > 0 &&
      h.PreExcitationExponent < 31) {
    const double pre = double(int64_t{1} << h.PreExcitationExponent) / p.rate;
    for (RoomParameterValues* v : rows) {
      const double t = std::max({v->edt_s.value_or(0), v->t20_s.value_or(0), v->t30_s.value_or(0)});
      if (!(t > 0)) continue;
      const double falls = 60 * pre / t;
      const std::string why = "The test signal's pre-excitation of " + Fixed(pre, 2) +
                              " s is too short for this decay: it falls " + Fixed(falls, 0) + " dB in it";
      // What each value needs, as of the noise.
      const std::pair<const char*, double> needs[] = {{"t30_s", 45},  {"r_t30", 45},  {"t20_s", 35},   {"r_t20", 35},
                                                      {"edt_s", 20},  {"r_edt", 20},  {"c50_db", 20},  {"c80_db", 20},
                                                      {"d50_pct", 20}, {"ts_ms", 20}};
      for (const auto& [k, need] : needs)
        if (falls < need) mark(*v, k, why);
    }
  }
  // A run whose second half of the period holds more than a tenth of its first holds
  // a room that rings past the period, or a decay longer than the pre-excitation that
  // its run-in cancels: the decay seen then falls faster than the room's, whatever its
  // own noise says, and its early and late energy are not the room's either. The bar
  // sits low because an imported response only cut short is judged by its cut.
  constexpr float kWrappedSnDb = 10;
  if (h.NoiseEnergy > 0 && h.NoiseEnergy < kWrappedSnDb && p.rate > 0 && h.PeriodExponent > 0 &&
      h.PeriodExponent < 31) {
    const double period = double(int64_t{1} << h.PeriodExponent) / p.rate;
    const std::string why = "The run's S/N is " + Fixed(h.NoiseEnergy, 1) + " dB: the room may ring longer than the " +
                            Fixed(period, 2) + " s period";
    for (RoomParameterValues* v : rows)
      for (const char* k : RoomParameterKeys())
        if (std::string_view(k) != "inr_db") mark(*v, k, why);
  }
}

}  // namespace

bool RoomParametersOfResult(int32_t curve, RoomParameters& out, std::string& error) {
  const int32_t curves = std::clamp<int32_t>(ResultsDataSetInfo[0].NumInSet, 0, kMaxResults);
  if (curves == 0) {
    error = "No measurement is loaded";
    return false;
  }
  if (curve < 1 || curve > curves) {
    error = "There is no curve " + std::to_string(curve) + ": the set holds " + std::to_string(curves) +
            (curves == 1 ? " curve" : " curves");
    return false;
  }
  const int32_t rate = ResultsDataSetInfo[0].SampleRate;
  const int32_t order = ResultsDataSetInfo[0].PeriodExponent;
  if (rate <= 0 || order < 1) {
    error = "The loaded set has no sample rate or length";
    return false;
  }
  const auto n = size_t{1} << std::min<int32_t>(order, kMaxSamplesExponent);
  const std::span<const float> impulse = std::span<const float>(ImpulseSet[static_cast<size_t>(curve - 1)]).first(n);
  const std::string name = "Curve " + std::to_string(curve);
  if (!std::all_of(impulse.begin(), impulse.end(), [](float x) { return std::isfinite(x); })) {
    error = name + " holds samples that are not numbers";
    return false;
  }
  const PreparedImpulse prepared = PrepareImpulse(impulse, rate);
  if (std::all_of(prepared.samples.begin(), prepared.samples.end(), [](float x) { return x == 0; })) {
    error = name + " is silent";
    return false;
  }
  const std::vector<OctaveFilter> filters = OctaveFilters(rate);
  if (!filters.empty() && n < static_cast<size_t>(filters.front().RingSamples(rate))) {
    error = name + " is too short for the " + Fixed(filters.front().nominalHz, 0) + " Hz band's filter: " +
            std::to_string(n) + " samples, at least " + std::to_string(filters.front().RingSamples(rate)) + " needed";
    return false;
  }
  out = ComputeRoomParameters(impulse, rate);
  MarkWhatTheTestSignalLeaves(out, ResultsDataSetInfo[static_cast<size_t>(curve - 1)]);
  out.curve = curve;
  return true;
}

namespace {

// Decimals each value is written with.
int Decimals(const std::string& key) {
  if (key == "r_edt" || key == "r_t20" || key == "r_t30") return 4;
  if (key == "edt_s" || key == "t20_s" || key == "t30_s") return 3;
  return 2;
}

std::string Marked(const RoomParameterValues& v) {
  std::string s;
  for (const MarkedValue& m : v.marked) s += (s.empty() ? "" : " ") + m.name;
  return s;
}

std::string JsonText(const std::string& text) {
  std::string s = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') s += '\\';
    s += c;
  }
  return s + "\"";
}

}  // namespace

std::string RoomParametersCsv(const RoomParameters& p) {
  std::string out = "band";
  for (const char* k : RoomParameterKeys()) out += std::string(",") + k;
  out += ",marked\n";
  const auto row = [&out](const RoomParameterValues& v, const std::string& label) {
    out += label;
    for (const char* k : RoomParameterKeys()) {
      const std::optional<double> x = RoomParameterValue(v, k);
      out += ",";
      if (x) out += Fixed(*x, Decimals(k));
    }
    out += "," + Marked(v) + "\n";
  };
  for (const RoomParameterValues& b : p.bands) row(b, Fixed(b.centreHz, 0));
  row(p.broadband, "broadband");
  return out;
}

std::string RoomParametersJson(const RoomParameters& p) {
  const auto object = [](const RoomParameterValues& v, bool band) {
    std::string s = "{\"centre_hz\": " + (band ? Fixed(v.centreHz, 0) : std::string("null")) + ", ";
    for (const char* k : RoomParameterKeys()) {
      const std::optional<double> x = RoomParameterValue(v, k);
      s += "\"" + std::string(k) + "\": " + (x ? Fixed(*x, Decimals(k) + 2) : "null") + ", ";
    }
    // Each marked value with its reason.
    std::string marked;
    for (const MarkedValue& m : v.marked) marked += (marked.empty() ? "" : ", ") + JsonText(m.name) + ": " + JsonText(m.reason);
    return s + "\"marked\": {" + marked + "}}";
  };
  std::string out = "{\"curve\": " + std::to_string(p.curve) + ", \"bands\": [";
  for (size_t i = 0; i < p.bands.size(); ++i) out += (i ? ", " : "") + object(p.bands[i], true);
  return out + "], \"broadband\": " + object(p.broadband, false) + "}\n";
}

bool SaveRoomParametersCsv(const std::string& path, const RoomParameters& p) {
  return WriteWholeFileAtomic(path, RoomParametersCsv(p));
}

}  // namespace zentor
