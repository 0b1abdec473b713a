// Gated, fractional-octave and psychoacoustic responses and microphone calibration.
//
// Choices (an acoustician should be able to check each):
// - Gate: a short raised-cosine rise before time zero (min(1 ms, 0.1 g), never more
//   than the lead-in), flat to 0.8 g, raised-cosine (Tukey) fall to zero at g. Nothing
//   later than g contributes, which the noise view relies on. (Harris, "On the use of
//   windows for harmonic analysis with the DFT", Proc. IEEE 66, 1978: tapered cosine.)
// - Smoothing: the power spectrum, linearly interpolated between bins, is averaged
//   over [f 2^(-b/2), f 2^(b/2)] through a running integral, so every point costs O(1)
//   and bands narrower than a bin reduce to the interpolated power at f. Averaging
//   power, not dB, keeps the energy of a band (Hatziantoniou & Mourjopoulos, JAES 48,
//   2000, complex/power smoothing; constant-relative-bandwidth as in IEC 61260).
// - Psychoacoustic bandwidth: min(LF resolution, ERB(f)) with ERB(f) =
//   24.7 (4.37 f/1000 + 1) Hz (Glasberg & Moore, Hearing Research 47, 1990); the
//   time weighting stays at full weight to the gate time, then falls along a raised
//   cosine in dB to the shelf level at the shelf time, so late energy counts at the
//   shelf level instead of being cut (after Salmi & Weckström's frequency-dependent
//   window idea; here one weighting for all frequencies).
// - Calibration: the table is the microphone's own response, subtracted; linear in dB
//   over log2 frequency between points, constant beyond the ends.
#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <utility>
#include <vector>

#include "platform/numeric/numeric.h"
#include "platform/numeric/numeric_internal.h"

namespace zentor {

using namespace numeric_detail;

namespace {

// The shared gate: sample offsets t relative to time zero.
struct GateWindow {
  int64_t rise = 0;   // samples of raised-cosine rise before time zero
  double gate = 0.0;  // samples to the end of the fall

  GateWindow(double gate_samples, int64_t lead_in, int32_t fs) : gate(std::max(0.0, gate_samples)) {
    const double r = std::min(0.001 * fs, 0.1 * gate);
    rise = std::clamp<int64_t>(static_cast<int64_t>(std::floor(r)), 0, std::max<int64_t>(lead_in, 0));
  }
  int64_t First() const { return -rise; }
  // One past the last sample with a non-zero weight.
  int64_t End() const { return static_cast<int64_t>(std::ceil(gate)); }
  double Rise(int64_t t) const {
    if (t >= 0) return 1.0;
    if (t < -rise) return 0.0;
    return 0.5 * (1.0 - std::cos(std::numbers::pi * static_cast<double>(t + rise) / static_cast<double>(rise)));
  }
  double Weight(int64_t t) const {
    if (t < 0) return Rise(t);
    const double tt = static_cast<double>(t);
    if (tt >= gate) return 0.0;
    const double fallStart = 0.8 * gate;
    if (tt <= fallStart) return 1.0;
    return 0.5 * (1.0 + std::cos(std::numbers::pi * (tt - fallStart) / (gate - fallStart)));
  }
};

// The microphone table, sorted on a copy, as (log2 f, dB) pairs.
class Calibration {
 public:
  Calibration(std::span<const float> freqs, std::span<const float> db, int32_t count) {
    const int32_t m = std::min(Clamp(freqs, count), Clamp(db, count));
    for (int32_t i = 0; i < m; ++i) {
      if (!std::isfinite(freqs[i]) || !std::isfinite(db[i])) continue;
      const double f = freqs[i] > 0.0f ? freqs[i] : 1.0;  // 0 Hz or below read as 1 Hz
      pts_.emplace_back(std::log2(f), db[i]);
    }
    std::stable_sort(pts_.begin(), pts_.end(), [](const auto& p, const auto& q) { return p.first < q.first; });
  }
  bool Empty() const { return pts_.empty(); }
  double At(double f) const {
    if (pts_.empty()) return 0.0;
    const double lf = std::log2(f > 0.0 ? f : 1.0);
    if (lf <= pts_.front().first) return pts_.front().second;
    if (lf >= pts_.back().first) return pts_.back().second;
    const auto hi = std::upper_bound(pts_.begin(), pts_.end(), lf, [](double v, const auto& p) { return v < p.first; });
    const auto lo = hi - 1;
    const double span = hi->first - lo->first;
    if (span <= 0.0) return hi->second;
    return lo->second + (hi->second - lo->second) * (lf - lo->first) / span;
  }

 private:
  std::vector<std::pair<double, double>> pts_;
};

// Power spectrum of a gated, zero-padded block and its running integral.
class SmoothedPower {
 public:
  // block[0 .. 2^k) holds the weighted samples with time zero at index 0.
  SmoothedPower(int k, double* block, int32_t fs) : half_(std::size_t{1} << (k - 1)), binHz_(fs / std::ldexp(1.0, k)) {
    ComplexBuffer spectrum = AllocComplex(half_ + 1);
    ForwardReal(k, block, spectrum.get());
    power_.resize(half_ + 1);
    for (std::size_t b = 0; b <= half_; ++b) power_[b] = spectrum[b][0] * spectrum[b][0] + spectrum[b][1] * spectrum[b][1];
    // integral_[b] = integral of the linearly interpolated power from bin 0 to bin b.
    integral_.assign(half_ + 1, 0.0);
    for (std::size_t b = 1; b <= half_; ++b) integral_[b] = integral_[b - 1] + 0.5 * (power_[b - 1] + power_[b]);
  }

  // Mean power over [f_lo, f_hi] Hz.
  double Mean(double f_lo, double f_hi) const {
    const double top = static_cast<double>(half_);
    double u1 = std::clamp(f_lo / binHz_, 0.0, top);
    double u2 = std::clamp(f_hi / binHz_, 0.0, top);
    if (u2 - u1 < 1e-9) return PowerAt(0.5 * (u1 + u2));
    return (IntegralTo(u2) - IntegralTo(u1)) / (u2 - u1);
  }

 private:
  double PowerAt(double u) const {
    const auto i = std::min(static_cast<std::size_t>(u), half_ - 1);
    const double r = u - static_cast<double>(i);
    return power_[i] + r * (power_[i + 1] - power_[i]);
  }
  double IntegralTo(double u) const {
    const auto i = std::min(static_cast<std::size_t>(u), half_ - 1);
    const double r = u - static_cast<double>(i);
    return integral_[i] + power_[i] * r + (power_[i + 1] - power_[i]) * r * r * 0.5;
  }

  std::size_t half_;
  double binHz_;
  std::vector<double> power_;
  std::vector<double> integral_;
};

// points log-spaced frequencies over ten octaves ending at top.
double GridFrequency(double top, int32_t i, int32_t points) {
  if (points <= 1) return top;
  return top * std::exp2(-10.0 + 10.0 * static_cast<double>(i) / static_cast<double>(points - 1));
}

constexpr double kAudioTopHz = 20000.0;

double ToDb(double power) { return 10.0 * std::log10(std::max(power, 1e-30)); }

double ErbOctaves(double f) {
  const double erb = 24.7 * (4.37 * f / 1000.0 + 1.0);
  return 2.0 * std::asinh(erb / (2.0 * f)) / std::numbers::ln2;
}

}  // namespace

void ApplySliceGate(std::span<const float> src, std::span<float> dst, int32_t a, float gate_ms, int32_t fs,
                    int32_t n, float start_ms) {
  const int32_t nDst = Clamp(dst, n);
  if (nDst <= 0) return;
  const int64_t nSrc = std::min<int64_t>(Clamp(src, n), n);
  // Written in place unless the source overlaps the destination.
  const std::less<const float*> before;
  const bool overlap = before(src.data(), dst.data() + nDst) && before(dst.data(), src.data() + nSrc);
  std::vector<float> copy;
  std::span<float> out = dst.first(static_cast<std::size_t>(nDst));
  if (overlap) {
    copy.assign(static_cast<std::size_t>(nDst), 0.0f);
    out = copy;
  } else {
    std::fill(out.begin(), out.end(), 0.0f);
  }
  if (fs > 0 && a >= 0 && a < nDst && std::isfinite(gate_ms) && gate_ms > 0.0f) {
    const int64_t shift =
        (std::isfinite(start_ms) && start_ms > 0.0f) ? std::llround(static_cast<double>(start_ms) * fs / 1000.0) : 0;
    const GateWindow w(static_cast<double>(gate_ms) * fs / 1000.0, a, fs);
    for (int64_t t = w.First(); t < w.End(); ++t) {
      const int64_t to = a + t;
      const int64_t from = a + shift + t;
      if (to < 0 || to >= nDst) continue;
      if (from < 0 || from >= nSrc) continue;
      out[static_cast<std::size_t>(to)] = static_cast<float>(src[static_cast<std::size_t>(from)] * w.Weight(t));
    }
  }
  if (overlap) std::copy(copy.begin(), copy.end(), dst.begin());
}

void AmplitudeCalibration(std::span<const float> freqs, std::span<float> levels, int32_t count,
                          std::span<const float> cal_freqs, std::span<const float> cal_db, int32_t cal_count) {
  const Calibration cal(cal_freqs, cal_db, cal_count);
  if (cal.Empty()) return;
  const int32_t m = std::min(Clamp(freqs, count), Clamp(levels, count));
  for (int32_t i = 0; i < m; ++i) levels[i] = static_cast<float>(levels[i] - cal.At(freqs[i]));
}

bool GetLogResponse(std::span<const float> impulse, float gate_ms, float res_oct, int32_t a, int32_t points,
                    std::span<float> x, std::span<float> level, int32_t k, int32_t fs,
                    std::span<const float> cal_freqs, std::span<const float> cal_db, int32_t cal_count) {
  if (k < 2 || k > kMaxRealOrder || fs <= 0 || a < 0 || !std::isfinite(gate_ms) || !std::isfinite(res_oct))
    return false;
  const int32_t m = std::min(Clamp(x, points), Clamp(level, points));
  if (m <= 0) return false;
  const auto n = static_cast<int64_t>(1) << k;
  const auto size = static_cast<int64_t>(impulse.size());
  GateWindow w(std::max(0.0f, gate_ms) * static_cast<double>(fs) / 1000.0, a, fs);
  // A gate longer than the transform is shortened to fit, fall included.
  if (w.End() + w.rise > n) w = GateWindow(static_cast<double>(n - w.rise), a, fs);
  DoubleBuffer block = AllocDoubles(static_cast<std::size_t>(n));
  for (int64_t t = w.First(); t < w.End(); ++t) {
    const int64_t from = a + t;
    if (from < 0 || from >= size) continue;
    block[static_cast<std::size_t>((t + n) % n)] = impulse[static_cast<std::size_t>(from)] * w.Weight(t);
  }
  const SmoothedPower power(k, block.get(), fs);
  const Calibration cal(cal_freqs, cal_db, cal_count);
  const double top = std::min(kAudioTopHz, (fs / 2.0) / std::exp2(0.333));
  const double halfBand = std::exp2(std::max(0.0f, res_oct) / 2.0);
  for (int32_t i = 0; i < m; ++i) {
    const double f = GridFrequency(top, i, m);
    x[i] = static_cast<float>(f);
    level[i] = static_cast<float>(ToDb(power.Mean(f / halfBand, f * halfBand)) - cal.At(f));
  }
  return true;
}

float PsychoacousticTopHz(int32_t fs) {
  if (fs <= 0) return 0.0f;
  const double nyquist = fs / 2.0;
  // Upper edge of the ERB band centred (geometrically) on f; it grows with f.
  const auto edge = [](double f) { return f * std::exp2(ErbOctaves(f) / 2.0); };
  if (edge(kAudioTopHz) <= nyquist) return static_cast<float>(kAudioTopHz);
  double lo = 0.0, hi = kAudioTopHz;
  for (int i = 0; i < 60; ++i) {
    const double mid = 0.5 * (lo + hi);
    (edge(mid) <= nyquist ? lo : hi) = mid;
  }
  return static_cast<float>(lo);
}

bool GetPhsycologicalResponse(std::span<const float> impulse, int32_t valid, float lf_res, float gate_ms,
                              float shelf_ms, float shelf_db, int32_t a, int32_t points, std::span<float> x,
                              std::span<float> level, int32_t fs, float top_hz,
                              std::span<const float> cal_freqs, std::span<const float> cal_db,
                              int32_t cal_count) {
  if (fs <= 0 || a < 0 || !std::isfinite(gate_ms) || !std::isfinite(shelf_ms) || !std::isfinite(shelf_db) ||
      !std::isfinite(lf_res) || !std::isfinite(top_hz) || top_hz <= 0.0f)
    return false;
  const int32_t m = std::min(Clamp(x, points), Clamp(level, points));
  const int32_t dataEnd = Clamp(impulse, valid);
  if (m <= 0 || a >= dataEnd) return false;
  const double g = std::max(0.0f, gate_ms) * static_cast<double>(fs) / 1000.0;
  const double s = std::max(g, std::max(0.0f, shelf_ms) * static_cast<double>(fs) / 1000.0);
  const GateWindow rise(g, a, fs);
  const int64_t last = dataEnd - a;  // samples from time zero to the data's end
  const int k = std::max(2, OrderFor(static_cast<std::size_t>(last + rise.rise)));
  if (k > kMaxRealOrder) return false;
  const auto n = static_cast<int64_t>(1) << k;
  const double shelfGain = std::pow(10.0, shelf_db / 20.0);
  DoubleBuffer block = AllocDoubles(static_cast<std::size_t>(n));
  for (int64_t t = rise.First(); t < last; ++t) {
    double wt;
    const double tt = static_cast<double>(t);
    if (t < 0)
      wt = rise.Rise(t);
    else if (tt <= g)
      wt = 1.0;
    else if (tt >= s)
      wt = shelfGain;
    else
      wt = std::pow(10.0, shelf_db * 0.5 * (1.0 - std::cos(std::numbers::pi * (tt - g) / (s - g))) / 20.0);
    block[static_cast<std::size_t>((t + n) % n)] = impulse[static_cast<std::size_t>(a + t)] * wt;
  }
  const SmoothedPower power(k, block.get(), fs);
  const Calibration cal(cal_freqs, cal_db, cal_count);
  const double lf = std::max(0.0f, lf_res);
  for (int32_t i = 0; i < m; ++i) {
    const double f = GridFrequency(top_hz, i, m);
    const double halfBand = std::exp2(std::min(lf, ErbOctaves(f)) / 2.0);
    x[i] = static_cast<float>(f);
    level[i] = static_cast<float>(ToDb(power.Mean(f / halfBand, f * halfBand)) - cal.At(f));
  }
  return true;
}

}  // namespace zentor
