/*
 * Builds and runs the filter steps of one crossover set over an impulse held in a float span.
 * ApplyXoverSet runs these steps in order: the two high-passes, the two low-passes, the two
 * shelves, then gain and polarity, a circular delay, and last the set's EQ peaking filters. It
 * stops at the first pass or shelf that cannot be designed. Each design is built as an s-plane
 * prototype in the context's one FilterBlock and scaled to a pre-warped corner. It is then run
 * through RunFilterBlockInSections with the context's scratch and section block, so one context
 * must not serve two chains at once.
 */
#include "crossover/xover_chain.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "core/filter_run.h"
#include "platform/dialogs.h"
#include "platform/numeric/numeric.h"

namespace zentor {

namespace {

// Shared body of the high-pass and low-pass entry points. The highPass flag adds the
// low-to-high-pass transform about 1 rad/s after the prototype is built and before frequency
// scaling, so the scaling moves the final corner.
bool ApplyPass(std::span<float> samples, int32_t order, int32_t type, float cornerHz, int32_t n, int32_t setIndex,
               XoverChainContext& ctx, bool highPass) {
  if (type == kXoverNoFilter) {
    MsgBox("Error 8728: Crossover set " + std::to_string(setIndex + 1) + ": a ticked section has no filter type");
    return false;
  }
  // A non-positive order, or any code other than the three designs, returns true with the samples
  // untouched. An unsupported type is skipped rather than failing the set.
  if (order <= 0 || (type != kFilterTypeButterworth && type != kFilterTypeLinkwitzRiley &&
                     type != kFilterTypeBessel))
    return true;
  FilterBlock& b = *ctx.block;
  // The block is cleared first because every earlier design in this context used it. No zeros and
  // unit gain leave an all-pole prototype for the builder to fill.
  ClearFilterBlock(b);
  b.Domain = kDomainSPlane;
  b.NumPoles = order;
  b.NumZeros = 0;
  b.AnalogGain = 1.0;
  b.samplerate = ctx.rate;
  bool built = false;
  switch (type) {
    case kFilterTypeButterworth: built = BuildButterworthPoles(b); break;
    case kFilterTypeLinkwitzRiley: built = BuildLinkwitzRileyPrototype(b); break;
    // Only Bessel can reach the default, since the check above lets just three codes through.
    default: built = BuildBesselPrototype(b); break;
  }
  if (!built) return false;
  if (highPass && !LowPassToHighPass(b, 1.0)) return false;
  if (!ScaleFilterBlockFrequency(b, XoverCornerRadPerSec(cornerHz, ctx.rate))) return false;
  return RunFilterBlockInSections(samples, ctx.XoverScratch, ctx.rate, n, b, *ctx.section);
}

}  // namespace

double XoverCornerRadPerSec(double hz, int32_t rate) {
  const double w = 2.0 * std::numbers::pi * hz;
  // Example: 1000 Hz at 48000 Hz lies below the 24000 Hz Nyquist, so the 6283 rad/s corner is
  // pre-warped. A NaN, zero or negative hz, or one at or above half the rate, returns the plain
  // 2·pi·hz.
  if (rate <= 0 || !(hz > 0.0) || !(hz < 0.5 * rate)) return w;
  return PrewarpFrequency(w, rate);
}

bool ApplyXoverHighPass(std::span<float> samples, int32_t order, int32_t type, float cornerHz, int32_t n,
                        int32_t setIndex, XoverChainContext& ctx) {
  return ApplyPass(samples, order, type, cornerHz, n, setIndex, ctx, true);
}

bool ApplyXoverLowPass(std::span<float> samples, int32_t order, int32_t type, float cornerHz, int32_t n,
                       int32_t setIndex, XoverChainContext& ctx) {
  return ApplyPass(samples, order, type, cornerHz, n, setIndex, ctx, false);
}

bool ApplyXoverShelf(std::span<float> samples, float freqHz, float levelDb, int32_t n, XoverChainContext& ctx) {
  FilterBlock& b = *ctx.block;
  ClearFilterBlock(b);
  b.Domain = kDomainSPlane;
  b.AnalogGain = 1.0;
  b.samplerate = ctx.rate;
  if (!BuildShelfPrototype(b, levelDb)) return false;
  if (!ScaleFilterBlockFrequency(b, XoverCornerRadPerSec(freqHz, ctx.rate))) return false;
  return RunFilterBlockInSections(samples, ctx.XoverScratch, ctx.rate, n, b, *ctx.section);
}

int32_t XoverDelaySamples(float delayMs, int32_t rate) {
  // A NaN or non-positive delay gives no shift. Example: 2.5 ms at 48000 Hz is 120 samples.
  // Results above 1e9 are capped so the int conversion cannot overflow.
  if (!(delayMs > 0) || rate <= 0) return 0;
  const double s = std::nearbyint(static_cast<double>(delayMs) * 0.001 * rate);
  return s > 1e9 ? 1000000000 : static_cast<int32_t>(s);
}

void ApplyXoverEQFile(std::span<float> samples, int32_t n, const XoverSetRecord& set, XoverChainContext& ctx) {
  // The count is held to 0..kXoverEQFilters, so the per-filter arrays are never read past their
  // end.
  const int32_t count = std::clamp(set.EQFilterCount, 0, kXoverEQFilters);
  FilterBlock& b = *ctx.block;
  // The sections run together once built; a failure still applies those before it.
  DigitalSectionCascade cascade;
  // The destructor runs the cascade on every way out of this function, the early returns included.
  struct RunAtExit {
    const DigitalSectionCascade& c;
    std::span<float> x;
    int32_t n;
    ~RunAtExit() { c.Run(x, n); }
  } runAtExit{cascade, samples, n};
  for (int32_t i = 0; i < count; ++i) {
    const double q1 = set.EQQ1[size_t(i)];
    const double a = std::fabs(q1), bq = std::fabs(set.EQQ2[size_t(i)]);
    const double f = set.EQFreq[size_t(i)];
    if (a == 0) MsgBox("error 4824");
    if (bq == 0) MsgBox("error 4825");
    const double w = PrewarpFrequency(f, ctx.rate);
    // Equal magnitudes give unit gain; without a sign of q1 neither assignment applies.
    if (a == bq || a == 0) continue;
    const double a2 = AdaptEmulationQ(static_cast<float>(a), static_cast<float>(f), set.EQEmulationCode, ctx.rate);
    const double b2 = AdaptEmulationQ(static_cast<float>(bq), static_cast<float>(f), set.EQEmulationCode, ctx.rate);
    if (b2 < 0.05) MsgBox("Error 4929");
    // A negative q1 swaps which adapted Q goes to the zeros and which goes to the poles.
    const double zq = q1 < 0 ? b2 : a2;
    const double pq = q1 < 0 ? a2 : b2;
    // A failed design returns at once, though the cascade still runs. A failed bilinear transform
    // only skips this filter and goes on to the next.
    if (!PeakingSectionBlock(zq, pq, w, ctx.rate, b)) {
      MsgBox("Error 3934");
      return;
    }
    if (!BilinearTransformFilterBlock(b)) {
      MsgBox("Error 7125");
      continue;
    }
    if (!cascade.Add(b)) {
      MsgBox("Error 3934");
      return;
    }
  }
}

bool ApplyXoverSet(const XoverSetRecord& s, int32_t setIndex, std::span<float> samples, int32_t n,
                   XoverChainContext& ctx) {
  if (s.HPOn == 1 && !ApplyXoverHighPass(samples, s.HPOrder, s.HPType, s.HPCorner, n, setIndex, ctx)) return false;
  if (s.HP2On == 1 && !ApplyXoverHighPass(samples, s.HP2Order, s.HP2Type, s.HP2Corner, n, setIndex, ctx))
    return false;
  if (s.LPOn == 1 && !ApplyXoverLowPass(samples, s.LPOrder, s.LPType, s.LPCorner, n, setIndex, ctx)) return false;
  if (s.LP2On == 1 && !ApplyXoverLowPass(samples, s.LP2Order, s.LP2Type, s.LP2Corner, n, setIndex, ctx))
    return false;
  if (s.Shelf1On == 1 && !ApplyXoverShelf(samples, static_cast<float>(s.Shelf1Freq), s.Shelf1Level, n, ctx))
    return false;
  if (s.Shelf2On == 1 && !ApplyXoverShelf(samples, static_cast<float>(s.Shelf2Freq), s.Shelf2Level, n, ctx))
    return false;
  // Gain in dB becomes a linear factor; for example, -6 dB gives about 0.501. At 0 dB pow is
  // skipped, and after any inversion a factor of exactly 1 skips the multiply.
  float factor = s.GainDb == 0 ? 1.0f : static_cast<float>(std::pow(10.0, static_cast<double>(s.GainDb) / 20.0));
  if (s.InvertFlag == 1) factor = -factor;
  if (factor != 1.0f) MultSingleByConst(samples, factor, n);
  const int32_t shift = XoverDelaySamples(s.DelayMs, ctx.rate);
  // The delay is a rotation, so samples pushed past n wrap to the start. The shift is taken modulo
  // n, so 1500 over 1024 samples rotates by 476, and max(n, 1) keeps an n of 0 from dividing by
  // zero.
  if (shift > 0) RotateImpulseRightC(n, samples, shift % std::max(n, 1));
  // The EQ filters run last and cannot fail the set: their faults show as messages only.
  if (s.EQFileOn == 1) ApplyXoverEQFile(samples, n, s, ctx);
  return true;
}

}  // namespace zentor
