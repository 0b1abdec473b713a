#include <algorithm>
#include <bit>
#include <cmath>
#include <complex>
#include <numbers>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "base/binary_io.h"
#include "exchange/filter_export.h"
#include "exchange/filter_writers.h"

namespace zentor {

namespace {

// Past the last tap a sample may hold this much of the largest.
constexpr double kTailRatio = 1e-5;
// How far the response is followed to find where it has died away.
constexpr size_t kLongestFollowed = size_t{1} << 20;
constexpr size_t kQuietWindow = 4096;
// The highest bins whose neighbourhood is searched for a higher level between them.
constexpr size_t kFollowedTops = 8;
constexpr int kGoldenSteps = 24;
// Between bins four to a tap's, the level rises far less than this above them.
constexpr double kFollowedFrom = 0.99;

void AppendTag(BinaryWriter& w, const char* tag) {
  for (int i = 0; i < 4; ++i) w.Bytes(std::span(reinterpret_cast<const uint8_t*>(tag + i), 1));
}

std::vector<uint8_t> FloatWav(std::span<const float> samples, int32_t rate) {
  const auto n = static_cast<int32_t>(samples.size());
  BinaryWriter w;
  AppendTag(w, "RIFF");
  w.Long(4 + (8 + 18) + (8 + 4) + 8 + 4 * n);
  AppendTag(w, "WAVE");
  AppendTag(w, "fmt ");
  w.Long(18);
  w.Integer(3);  // IEEE float
  w.Integer(1);
  w.Long(rate);
  w.Long(rate * 4);
  w.Integer(4);
  w.Integer(32);
  w.Integer(0);
  AppendTag(w, "fact");
  w.Long(4);
  w.Long(n);
  AppendTag(w, "data");
  w.Long(4 * n);
  w.Singles(samples);
  return std::move(w.data());
}

struct Stage {
  double b0, b1, b2, a1, a2, s1 = 0, s2 = 0;
};

using Cx = std::complex<double>;

// In place, forward; the size a power of two.
void Transform(std::vector<Cx>& x) {
  const size_t n = x.size();
  for (size_t i = 1, j = 0; i < n; ++i) {
    size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(x[i], x[j]);
  }
  std::vector<Cx> turn(n / 2);
  for (size_t k = 0; k < n / 2; ++k) turn[k] = std::polar(1.0, -2 * std::numbers::pi * double(k) / double(n));
  for (size_t len = 2; len <= n; len <<= 1)
    for (size_t i = 0; i < n; i += len)
      for (size_t k = 0; k < len / 2; ++k) {
        const Cx u = x[i + k], v = x[i + k + len / 2] * turn[k * (n / len)];
        x[i + k] = u + v;
        x[i + k + len / 2] = u - v;
      }
}

// The level (linear) of the taps at f cycles per sample.
double TapsLevel(std::span<const float> taps, double f) {
  const Cx step = std::polar(1.0, -2 * std::numbers::pi * f);
  Cx sum = 0, turn = 1;
  for (size_t n = 0; n < taps.size(); ++n) {
    if (n % 1024 == 0) turn = std::polar(1.0, -2 * std::numbers::pi * std::fmod(f * double(n), 1.0));
    sum += static_cast<double>(taps[n]) * turn;
    turn *= step;
  }
  return std::abs(sum);
}

// The highest level (linear) the taps reach: four bins per tap's, the highest
// of them near 0 dBFS followed between their neighbours, as the cut's ripples
// may peak there.
double TapsTop(std::span<const float> taps) {
  std::vector<Cx> x(4 * std::bit_ceil(taps.size()));
  std::copy(taps.begin(), taps.end(), x.begin());
  Transform(x);
  const size_t half = x.size() / 2;
  std::vector<std::pair<double, size_t>> tops;
  for (size_t k = 0; k <= half; ++k) {
    const double v = std::abs(x[k]);
    if ((k == 0 || v >= std::abs(x[k - 1])) && (k == half || v >= std::abs(x[k + 1]))) tops.emplace_back(v, k);
  }
  const size_t followed = std::min<size_t>(tops.size(), kFollowedTops);
  std::partial_sort(tops.begin(), tops.begin() + static_cast<std::ptrdiff_t>(followed), tops.end(), std::greater<>());
  double top = tops.empty() ? 0 : tops.front().first;
  const double bin = 1.0 / static_cast<double>(x.size());
  for (size_t i = 0; i < followed && tops[i].first > kFollowedFrom; ++i) {
    constexpr double kGolden = 0.6180339887498949;
    double a = std::max(0.0, (static_cast<double>(tops[i].second) - 1) * bin);
    double b = std::min(0.5, (static_cast<double>(tops[i].second) + 1) * bin);
    double x1 = b - kGolden * (b - a), x2 = a + kGolden * (b - a);
    double f1 = TapsLevel(taps, x1), f2 = TapsLevel(taps, x2);
    for (int step = 0; step < kGoldenSteps; ++step) {
      if (f1 < f2) {
        a = x1, x1 = x2, f1 = f2, x2 = a + kGolden * (b - a), f2 = TapsLevel(taps, x2);
      } else {
        b = x2, x2 = x1, f2 = f1, x1 = b - kGolden * (b - a), f1 = TapsLevel(taps, x1);
      }
    }
    top = std::max({top, f1, f2});
  }
  return top;
}

}  // namespace

bool FirWav(const ExportSet& set, int32_t taps, std::vector<uint8_t>& out, std::string& error, double& preampDb) {
  std::vector<Stage> stages;
  for (const PeakingFilter& f : set.filters) {
    const PeakingSection s = CookbookPeaking(f, set.rateHz);
    stages.push_back({s.b[0], s.b[1], s.b[2], s.a[1], s.a[2]});
  }
  const double gain = std::pow(10.0, set.preampDb / 20);
  // Followed past the last tap until a long stretch lies far below the limit.
  std::vector<double> h;
  double peak = 0;
  size_t quietSince = 0;
  for (size_t n = 0; n < kLongestFollowed; ++n) {
    double x = n == 0 ? gain : 0.0;
    for (Stage& st : stages) {
      const double y = st.b0 * x + st.s1;
      st.s1 = st.b1 * x - st.a1 * y + st.s2;
      st.s2 = st.b2 * x - st.a2 * y;
      x = y;
    }
    h.push_back(x);
    peak = std::max(peak, std::fabs(x));
    if (std::fabs(x) > 1e-3 * kTailRatio * peak) quietSince = n + 1;
    if (n + 1 >= static_cast<size_t>(taps) && n + 1 - quietSince >= kQuietWindow) break;
  }
  const double limit = kTailRatio * peak;
  size_t last = 0;  // one past the last sample above the limit
  for (size_t n = h.size(); n > 0; --n)
    if (std::fabs(h[n - 1]) > limit) {
      last = n;
      break;
    }
  // Every sample at or after the last tap must be within the limit.
  if (last >= static_cast<size_t>(taps)) {
    const size_t needed = std::max<size_t>(last + 1, kFirTapsLowest);
    if (needed > static_cast<size_t>(kFirTapsHighest) || h.size() == kLongestFollowed)
      error = "The filters ring for longer than " + std::to_string(kFirTapsHighest) +
              " taps, the most a FIR file holds.";
    else
      error = "The filters ring for longer than " + std::to_string(taps) + " taps: " + std::to_string(needed) +
              " taps or more are needed.";
    return false;
  }
  std::vector<float> samples(static_cast<size_t>(taps));
  for (size_t n = 0; n < samples.size(); ++n) samples[n] = static_cast<float>(h[n]);
  // The taps, cut at the last and held in Singles, must stay at 0 dBFS
  // themselves: else the preamp takes a tenth more.
  const double top = TapsTop(samples);
  preampDb = set.preampDb;
  double scale = 1;
  // A set's boost is held to 20 dB a filter: 60 dB more is beyond any top.
  for (int tenths = 1; top * scale > 1 && tenths <= 600; ++tenths) {
    preampDb = (std::round(10 * set.preampDb) - tenths) / 10;
    scale = std::pow(10.0, (preampDb - set.preampDb) / 20);
  }
  if (scale < 1)
    for (float& v : samples) v = static_cast<float>(v * scale);
  out = FloatWav(samples, set.rateHz);
  return true;
}

}  // namespace zentor
