/*
 * Runs one loaded impulse through a chain of peaking sections built from filter records, then
 * recomputes one frequency view from the filtered copy: gated FFT magnitude, fractional octave or
 * psychoacoustic. ComputeFilteredResponse drives the steps in order. It checks the result index
 * and the work buffers, plans the view from the set header, builds the sections, copies the
 * impulse into the front of the shared work array and filters it in place. It then computes the
 * curve and copies it into MainBuffer and into the caller's curve. The plan is settled before the
 * sections are built, so a refused view ends before any filter message appears.
 */
#include "display/filtered_response.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "base/text_number.h"
#include "core/filter_design.h"
#include "core/work_arrays.h"
#include "display/time_views.h"
#include "platform/dialogs.h"
#include "platform/forms.h"
#include "platform/numeric/numeric.h"

namespace zentor {

namespace {

// A result index counts as loaded when it lies below the set's count, itself held to
// 0..kMaxResults; with NumInSet 3, only 0, 1 and 2 pass.
bool IsLoadedResult(int32_t k) {
  return k >= 0 && k < std::clamp(ResultsDataSetInfo[0].NumInSet, 0, kMaxResults);
}

}  // namespace

std::vector<PeakingSection> BuildPeakingSections(std::span<const FilterRecord> filters, FilterBlock& block,
                                                 int32_t fs) {
  std::vector<PeakingSection> sections;
  if (filters.empty()) return sections;
  // The first record's Count says how many records are used, bounded by both the span length and
  // kMaxFilters; a negative Count gives no sections.
  const int32_t count =
      std::clamp<int32_t>(filters[0].Count, 0, static_cast<int32_t>(std::min<size_t>(filters.size(), kMaxFilters)));
  for (int32_t i = 0; i < count; ++i) {
    const FilterRecord& r = filters[static_cast<size_t>(i)];
    const float q1 = std::fabs(r.Q1), q2 = std::fabs(r.Q2);
    // Equal magnitudes give a flat section, so the record adds nothing and is skipped.
    if (q1 == q2) continue;
    // Without a sign to Q1 there is no telling a boost from a cut.
    if (r.Q1 == 0 || !std::isfinite(q1) || !std::isfinite(q2) || !std::isfinite(r.Freq1)) continue;
    // Both Q values go through the emulation adjustment for the record's code at this sample rate
    // before the section is designed.
    const double a = AdaptEmulationQ(q1, r.Freq1, r.EQEmulationCode, fs);
    const double b = AdaptEmulationQ(q2, r.Freq1, r.EQEmulationCode, fs);
    if (b < 0.05) MsgBox("Error 7392");
    if (b < 0) MsgBox("Error 7393");
    // At or above half the sample rate the pre-warped section has no digital form.
    if (fs <= 0 || !(r.Freq1 > 0) || !(r.Freq1 < std::numbers::pi * fs)) {
      MsgBox("Error 7122");
      continue;
    }
    // A positive Q1 puts the first Q on the zeros and the second on the poles; a negative Q1 swaps
    // them, e.g. Q1 = -2, Q2 = 4 puts the adjusted 4 on the zeros and the adjusted 2 on the poles.
    const double zeroQ = r.Q1 > 0 ? a : b;
    const double poleQ = r.Q1 > 0 ? b : a;
    PeakingSection s;
    if (!(zeroQ > 0) || !(poleQ > 0)) {
      // A non-positive adjusted Q cannot be designed; after the block routine is called with the
      // pre-warped frequency, the record is dropped and no section is added.
      PeakingSectionBlock(zeroQ, poleQ, PrewarpFrequency(r.Freq1, fs), fs, block);  // names the bad Q
      continue;
    }
    // The digital design fills s; a failed design drops only this record, with a message, and the
    // build goes on.
    if (!DigitalPeakingSection(zeroQ, poleQ, r.Freq1, fs, block, s)) {
      MsgBox("Error 7122");
      continue;
    }
    // Sections keep record order, which is also the order they run in.
    sections.push_back(s);
  }
  return sections;
}

void RunPeakingSections(std::span<const PeakingSection> sections, std::span<float> signal, int32_t n) {
  // n is held to the signal length, so a larger count filters only what the span holds and a
  // negative one filters nothing.
  n = std::clamp<int32_t>(n, 0, static_cast<int32_t>(signal.size()));
  // All sections in one pass per sample, transposed direct form II, state in double.
  struct Stage {
    // Only a1 and a2 are read, so each section's coefficients must already be divided through by
    // a0.
    double b0, b1, b2, a1, a2, s1 = 0, s2 = 0;
  };
  std::vector<Stage> stages;
  stages.reserve(sections.size());
  for (const PeakingSection& s : sections)
    stages.push_back({s.gain * s.b[0], s.gain * s.b[1], s.gain * s.b[2], s.a[1], s.a[2]});
  if (stages.empty()) return;
  for (int32_t i = 0; i < n; ++i) {
    double x = signal[static_cast<size_t>(i)];
    for (Stage& st : stages) {
      // y comes from the new input and the first state; the two states then take in x and y for
      // the next two samples.
      const double y = st.b0 * x + st.s1;
      st.s1 = st.b1 * x - st.a1 * y + st.s2;
      st.s2 = st.b2 * x - st.a2 * y;
      x = y;
    }
    signal[static_cast<size_t>(i)] = static_cast<float>(x);
  }
}

bool PlanViewResponse(const GraphHost& host, int32_t view, ViewResponsePlan& plan) {
  MeasurementHeader& set = ResultsDataSetInfo[0];
  ViewResponsePlan p;
  p.view = view;
  p.fs = set.SampleRate;
  if (p.fs <= 0) return false;
  const int32_t order = std::clamp(set.PeriodExponent, 0, kMaxSamplesExponent);
  // The period is 2^order samples, e.g. order 16 gives 65536.
  p.period = 1 << order;
  // start is 50 ms in samples, e.g. 2400 at 48000 Hz.
  p.start = CLng(0.05 * p.fs);
  switch (view) {
    case 3:
      p.gate = set.FreqRespGateTime;
      // A gate too long for the period is refused with a message; a non-positive or non-finite
      // gate is then refused silently.
      if (!GateFitsPeriod(p.gate, p.fs, order)) {
        MsgBox(std::string(kGateTooLongForCurveData));
        return false;
      }
      if (!(p.gate > 0.0f) || !std::isfinite(p.gate)) return false;
      p.k = GetFFTSizeFromGateTime(host, p.gate, order, p.fs);
      break;
    case 6: {
      p.gate = set.FractOctGateTime;
      p.resolution = set.FractOctRes;
      // The resolution divides the point count, which a curve holds at most 2001 of.
      const double wanted = 10.0 * host.DisplayResolution() / p.resolution;
      if (!(p.resolution > 0.0f) || !std::isfinite(p.resolution) || !(wanted >= 0.5 && wanted < kMaxCurvePoints + 0.5))
        return false;
      // e.g. DisplayResolution 20 and resolution 0.33 give 606.06, rounded to 606 points; the
      // count is also written back into the set header.
      p.points = CLng(wanted);
      set.FractOctPoints = p.points;
      p.k = GetFFTSizeFromGateTime(host, p.gate, set.PeriodExponent, p.fs);
      break;
    }
    case 7: {
      // 100 points per unit of display resolution; the 64-bit product keeps a large resolution
      // from overflowing before the range check.
      const int64_t wanted = int64_t{100} * host.DisplayResolution();
      if (wanted < 1 || wanted > kMaxCurvePoints) return false;
      p.points = static_cast<int32_t>(wanted);
      set.PsycDataPoints = p.points;
      p.lfResolution = set.PsycLFResolution;
      p.gate = set.PsycGateTime;
      p.shelfTime = set.PsycShelfTime;
      p.shelfLevel = set.PsycShelfLevel;
      p.top = PsychoacousticTopHz(p.fs);
      break;
    }
    default: return false;
  }
  // plan is written only on success, so the caller's value is untouched on any refusal.
  plan = p;
  return true;
}

bool ComputeViewResponse(const ViewResponsePlan& plan, std::span<const float> impulse, const WorkerScratch& scratch,
                         std::span<float> x, std::span<float> y, int32_t& count) {
  const auto period = static_cast<size_t>(plan.period);
  if (period == 0 || period > kMaxSamples || impulse.size() < period) return false;
  // The first kMaxSamples of A hold the data and its second half is further work space for the
  // gated transform; B is the other work buffer.
  if (scratch.A.size() < 2 * size_t{kMaxSamples} || scratch.B.size() < size_t{kMaxSamples}) return false;
  const std::span<float> data = scratch.A.first(kMaxSamples);
  // When the impulse already sits at the front of A, as ComputeFilteredResponse arranges, the copy
  // is skipped.
  if (impulse.data() != data.data()) std::copy_n(impulse.begin(), period, data.begin());
  // The responses read to the end of what they are given: nothing past the period.
  std::fill(data.begin() + static_cast<std::ptrdiff_t>(period), data.end(), 0.0f);
  const MicCalTable& cal = ActiveMicCal;
  int32_t n = 0;
  switch (plan.view) {
    case 3: {
      // The gated transform writes levels and frequencies into local arrays, which are then
      // trimmed to what x and y can hold.
      std::array<float, kTimeViewPoints> lv{}, fr{};
      if (!GatedFFTMagnitude(data.first(period), plan.period, plan.gate, plan.fs, plan.k, lv, fr, n, scratch.B,
                             scratch.A.subspan(kMaxSamples)))
        return false;
      n = std::min({n, static_cast<int32_t>(x.size()), static_cast<int32_t>(y.size())});
      std::copy_n(fr.begin(), n, x.begin());
      std::copy_n(lv.begin(), n, y.begin());
      SubtractMicCalibration(x, y, n);
      break;
    }
    case 6:
      // A point count larger than the output spans is refused before the routine runs.
      if (plan.points > static_cast<int32_t>(std::min(x.size(), y.size())) ||
          !GetLogResponse(data, plan.gate, plan.resolution, plan.start, plan.points, x, y, plan.k, plan.fs, cal.Freq,
                          cal.Level, cal.Count))
        return false;
      n = plan.points;
      break;
    case 7:
      if (plan.points > static_cast<int32_t>(std::min(x.size(), y.size())) ||
          !GetPhsycologicalResponse(data.first(period), plan.period, plan.lfResolution, plan.gate, plan.shelfTime,
                                    plan.shelfLevel, plan.start, plan.points, x, y, plan.fs, plan.top, cal.Freq,
                                    cal.Level, cal.Count))
        return false;
      n = plan.points;
      break;
    default: return false;
  }
  count = n;
  return true;
}

bool ComputeFilteredResponse(GraphHost& host, CurveRecord& curve, std::span<const FilterRecord> filters,
                             FilterBlock& block, int32_t fs, int32_t view, int32_t k) {
  WaitCursor hourglass;
  if (!IsLoadedResult(k)) return false;
  // The global work curves must be as large as ComputeViewResponse demands; checking here keeps
  // any copy from starting on short buffers.
  if (WorkCurve3.size() < 2 * size_t{kMaxSamples} || WorkCurve5.size() < size_t{kMaxSamples}) return false;
  ViewResponsePlan plan;
  if (!PlanViewResponse(host, view, plan)) return false;
  const std::vector<PeakingSection> sections = BuildPeakingSections(filters, block, fs);
  const WorkerScratch scratch{std::span<float>(WorkCurve3), std::span<float>(WorkCurve5)};
  const std::span<float> impulse = scratch.A.first(static_cast<size_t>(plan.period));
  // The loaded impulse is copied, so filtering changes only the work array and never ImpulseSet.
  std::copy_n(ImpulseSet[static_cast<size_t>(k)].begin(), plan.period, impulse.begin());
  RunPeakingSections(sections, impulse, plan.period);
  int32_t n = 0;
  // impulse is the front of scratch.A, so ComputeViewResponse uses it in place.
  if (!ComputeViewResponse(plan, impulse, scratch, MainBuffer.XValues, MainBuffer.YValues, n)) return false;
  // The count is held to a curve's capacity before both MainBuffer and the caller's curve take it.
  MainBuffer.Num = std::clamp(n, 0, kMaxCurvePoints);
  curve.NumPoints = MainBuffer.Num;
  std::copy_n(MainBuffer.XValues.begin(), MainBuffer.Num, curve.XValues.begin());
  std::copy_n(MainBuffer.YValues.begin(), MainBuffer.Num, curve.YValues.begin());
  return true;
}

}  // namespace zentor
