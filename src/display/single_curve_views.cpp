/*
 * Draws one stored measurement at a time on the host's main graph: the impulse response, its
 * energy-time curves per frequency band, the frequency responses (Bode, psychoacoustic,
 * fractional-octave) with their filtered twins, the noise curve, or averages over all curves.
 * ShowCurveView picks a routine from DisplayConfig.Graphshown, and each routine fills the shared
 * SingleViewCurves records, where record 0's NumCurves counts the records in use, before drawing a
 * frame, curves, legend and title. Time views use the four shared work arrays as scratch, so they
 * check the arrays' sizes first. The impulse shifts rotate a stored impulse in place, update its
 * header and redraw it. FilterSetUnchanged keeps a per-view copy of the applied filters, which the
 * shared-state reset clears.
 */
#include "display/single_curve_views.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>
#include <vector>

#include "base/shared_state.h"
#include "base/text_number.h"
#include "core/emulation.h"
#include "core/filter_design.h"
#include "core/filter_run.h"
#include "core/helpers.h"
#include "core/records.h"
#include "core/results_store.h"
#include "core/test_signals.h"
#include "core/work_arrays.h"
#include "display/average_response.h"
#include "display/curve_similarity.h"
#include "display/dispatcher.h"
#include "display/display_options.h"
#include "display/filtered_response.h"
#include "display/fit_to_data.h"
#include "display/graph_frame.h"
#include "display/graph_primitives.h"
#include "display/plot_colours.h"
#include "display/time_views.h"
#include "display/view_state.h"
#include "platform/dialogs.h"
#include "platform/forms.h"
#include "platform/numeric/numeric.h"

namespace zentor {

namespace {

constexpr int32_t kPoints = kTimeViewPoints;
constexpr double kSoundSpeed = 343.0;  // m/s
// Passed as the last argument of DrawGraphTitleAndLegend by the time views; the frequency views
// pass the next constant.
constexpr int32_t kTitleLegendTime = 4;
constexpr int32_t kTitleLegendFrequency = 6;

// The applied filters of one view as last compared: Freq1, Q1, Q2, level.
std::array<std::array<std::array<float, 4>, kMaxFilters>, 3> filterCaches{};

// The lambda zeroes every cache, so the first FilterSetUnchanged after a reset compares the
// applied filters against all-zero entries.
SharedStateRegistrar g_reset([] { filterCaches = {}; });

// Header 0 holds the set-wide values, so its NumInSet is the number of loaded curves; a negative
// or oversized count is clamped, so -3 gives 0.
int32_t LoadedCount() { return std::clamp(ResultsDataSetInfo[0].NumInSet, 0, kMaxResults); }
// k is zero-based: with 5 curves loaded, 0 to 4 pass.
bool IsLoaded(int32_t k) { return k >= 0 && k < LoadedCount(); }
int32_t AppliedCount() { return std::clamp<int32_t>(AppliedFilters[0].Count, 0, kMaxFilters); }

// A slot is usable when k lies inside the array, the set's record 0 counts at least k+1 curves,
// and record k holds at least one point.
bool Usable(const CurveArray& set, int32_t k) {
  return k >= 0 && k < kCurveSlots && set[0].NumCurves > k && set[static_cast<size_t>(k)].NumPoints >= 1;
}

std::string Text(int32_t v) { return std::to_string(v); }

// The host is busy, and the cursor an hourglass, for the whole of a view; both
// are given back on every way out.
class BusyView {
 public:
  // host_ is bound and hourglass_ built before the body sets the flag; on destruction the flag is
  // cleared first, then the cursor is given back.
  explicit BusyView(GraphHost& host) : host_(host) { host_.SetBusyFlag(true); }
  ~BusyView() { host_.SetBusyFlag(false); }
  BusyView(const BusyView&) = delete;
  BusyView& operator=(const BusyView&) = delete;

 private:
  GraphHost& host_;
  WaitCursor hourglass_;
};

// Every time view writes n samples into these arrays, so one that is too short makes the caller
// draw nothing.
bool WorkArraysHold(int32_t n) {
  const auto need = static_cast<size_t>(n);
  for (const std::vector<float>* a : {&WorkCurve, &WorkCurve2, &WorkCurve3, &WorkCurve4})
    if (a->size() < need) return false;
  return true;
}

// Record r of the single-curve views filled from work(d i + s0), 2000 points from
// t0 ms; samples at or past n were not recorded and read as silence.
void FillTimeRecord(CurveRecord& r, std::span<const float> work, int32_t n, int32_t d, int32_t s0, double t0,
                    int32_t fs, const std::string& label) {
  // d*i is formed in 64 bits so that a large stride cannot overflow; x advances d*1000/fs ms per
  // point, which is 1/3 ms for d=16 at fs=48000.
  r.NumPoints = kPoints;
  for (int32_t i = 0; i < kPoints; ++i) {
    const int64_t from = int64_t{d} * i + s0;
    r.YValues[static_cast<size_t>(i)] = from >= 0 && from < n ? work[static_cast<size_t>(from)] : 0.0f;
    r.XValues[static_cast<size_t>(i)] = static_cast<float>(t0 + static_cast<double>(i) * d * 1000.0 / fs);
  }
  r.Label = label;
}

// ---- Impulse mode -----------------------------------------------------------------

void ShowImpulseMode(GraphHost& host, int32_t k, int32_t order, int32_t fs) {
  // n = 2^order samples are copied from impulse k, so the caller has checked that the work arrays
  // hold n.
  const int32_t n = 1 << order;
  const double t0 = fs > 48000 ? -2.0 : -10.0;
  // Time zero sits 50 ms into the stored impulse, so s0 is the sample t0 ms before it: fs=48000
  // and t0=-10 give (−0.01+0.05)·48000 = 1920, 480 samples before zero at 2400.
  const int32_t s0 = CLng((t0 / 1000.0 + 0.05) * fs);
  const std::span<float> work(WorkCurve4);
  const ImpulseDisplayConfigRecord& cfg = ImpulseDisplayConfig;

  // The time view's y range is fixed here, whatever an earlier view left in the frame.
  TimeGraphFrame.YLow = -30;
  TimeGraphFrame.YHigh = 30;
  std::copy_n(ImpulseSet[static_cast<size_t>(k)].begin(), n, work.begin());
  int32_t d = 1;
  // The impulse is scaled before band filtering and again after it, so both traces reach the same
  // peak whatever the band removes.
  NormalizeToPeak(work, kTimeViewPeak, order);
  const bool filtered = cfg.FilterOn != 0;
  std::string label = "Impulse Response ";
  if (filtered) {
    if (!BandPassFilterSignal(work, WorkCurve2, fs, order, cfg.LowerCutoffFreq, cfg.UpperCutoffFreq,
                              WorkFilterBlock)) {
      MsgBox("Error 4319");
      return;
    }
    // A low band needs a longer window to show a few of its periods.
    if (cfg.UpperCutoffFreq < 300.0f) d = fs >= 44100 ? 16 : fs >= 12000 ? 4 : 1;
    label = "Filtered Impulse Response ";
  }
  NormalizeToPeak(work, kTimeViewPeak, order);
  CurveRecord& plain = SingleViewCurves[0];
  FillTimeRecord(plain, work, n, d, s0, t0, fs, label);
  // The frame's x range follows the stretched record: fs=48000, d=16, t0=-10 give -10 to
  // -10+1999·16·1000/48000, which CLng makes 656 ms.
  if (filtered && cfg.UpperCutoffFreq < 300.0f) {
    TimeGraphFrame.XStart = CLng(plain.XValues[0]);
    TimeGraphFrame.XFinish = CLng(plain.XValues[kPoints - 1]);
  }
  // NumCurves on record 0 counts the records the legend lists; it becomes 2 below if an EQ twin is
  // added.
  SingleViewCurves[0].NumCurves = 1;
  DrawingSurface& picture = PrepareGraphDC(host.MainGraph());
  DrawGraphFrame(TimeGraphFrame, picture);
  PlotCurve(TimeGraphFrame, picture, plain, PlotColours[3]);

  // The header of curve k, not header 0, holds that measurement's shift and levels.
  const MeasurementHeader& h = ResultsDataSetInfo[static_cast<size_t>(k)];
  const std::string lines[] = {MicSpeakerDistanceLine(fs, h.ImpulseShift, h.PeriodExponent),
                               "Input Signal = " + FormatSingle(h.PeakLevel) + " dB",
                               "Input Signal S/N = " + FormatSingle(h.NoiseEnergy) + " dB"};
  host.ShowListLines(lines);

  // With EQ filters applied, the chain runs on the already scaled and possibly band-filtered
  // samples, so the twin shows both filters together.
  if (AppliedCount() >= 1) {
    NormalizeToPeak(work, kTimeViewPeak, order);
    if (!RunFilterChainOnSignal(work, WorkCurve2, order, fs, WorkFilterBlock, AppliedFilters)) {
      MsgBox("Error 4319");
      return;
    }
    CurveRecord& twin = SingleViewCurves[1];
    FillTimeRecord(twin, work, n, d, s0, t0, fs,
                   filtered ? "EQ + Filtered Impulse Response*" : "Filtered Impulse Response*");
    SingleViewCurves[0].NumCurves = 2;
    PlotCurve(TimeGraphFrame, picture, twin, PlotColours[4]);
  }
  // The title and the curve box show k+1, the one-based curve number.
  DrawGraphTitleAndLegend(TimeGraphFrame, picture, SingleViewCurves, Text(k + 1) + " ", kTitleLegendTime);
  host.SetCurveNoText(Text(k + 1));
  RefreshGraph(picture);
}

// ---- Energy-time mode -------------------------------------------------------------

void ShowEnergyTimeMode(GraphHost& host, int32_t k, int32_t order) {
  const ImpulseDisplayConfigRecord& cfg = ImpulseDisplayConfig;
  GraphFrame& f = TimeGraphFrame;
  // The frame's ranges are saved because this mode draws on a fixed -10..30 ms, -30..0 dB frame
  // and puts the caller's ranges back after the band loop.
  const std::array<int32_t, 4> saved{f.XStart, f.XFinish, f.YLow, f.YHigh};
  f.XStart = -10;
  f.XFinish = 30;
  f.YLow = -30;
  f.YHigh = 0;
  DrawingSurface& picture = PrepareGraphDC(host.MainGraph());
  DrawGraphFrame(f, picture);
  // The legend starts empty; each band adds one record as it is computed.
  SingleViewCurves[0].NumCurves = 0;
  // Fix(x·10)·0.1 truncates to one decimal, so 12.37 ms shows as 12.3.
  std::vector<std::string> lines{
      "Dir. Energy Time: " + FormatDouble(Fix(static_cast<double>(cfg.ETCDRTime) * 10) * 0.1) + " ms",
      "Total Energy Time: " + FormatDouble(Fix(static_cast<double>(cfg.ETCDRPlusRev) * 10) * 0.1) + " ms"};
  host.ShowListLines(lines);

  struct Band {
    int16_t on;
    double low, high;
    const char* error;
  };
  const Band bands[] = {{cfg.ApplyLowETC, cfg.ETCMinLow, cfg.ETCMinHigh, "Error 4324"},
                        {cfg.ApplyMidETC, cfg.ETCMidLow, cfg.ETCMidHigh, "Error 4325"},
                        {cfg.ApplyHighETC, cfg.ETCHighLow, cfg.ETCHighHigh, "Error 4326"}};
  int32_t s = 0;
  for (const Band& b : bands) {
    if (b.on == 0) continue;
    // A band needs high above low, low above zero and a finite high; a NaN fails the comparisons
    // and is rejected too.
    if (!(b.high - b.low > 0) || !(b.low > 0) || !std::isfinite(b.high)) {
      MsgBox(b.error);
      RefreshGraph(picture);
      return;
    }
    // The count is raised before ComputeETC fills slot s, so the legend includes it, and lowered
    // again if that fails.
    SingleViewCurves[0].NumCurves = s + 1;
    float ratio = 1;
    if (!ComputeETC(host, k, order, b.low, b.high, s, ratio)) {
      SingleViewCurves[0].NumCurves = s;
      MsgBox("Error 4319");
      RefreshGraph(picture);
      return;
    }
    DrawGraphTitleAndLegend(f, picture, SingleViewCurves, Text(k + 1) + " ", kTitleLegendTime);
    host.SetCurveNoText(Text(k + 1));
    // s counts only enabled bands, so with the low band off the mid band fills slot 0.
    ++s;
    // Fix(100·log10(ratio))·0.1 is 10·log10(ratio) truncated to one decimal: a ratio of 2 gives
    // 30.103, then 30, then 3.0 dB.
    lines.push_back(FormatDouble(b.low) + " Hz - " + FormatDouble(b.high) +
                    " Hz = " + FormatDouble(Fix(100.0 * std::log10(ratio)) * 0.1) + " dB");
    host.ShowListLines(lines);
  }
  f.XStart = saved[0];
  f.XFinish = saved[1];
  f.YLow = saved[2];
  f.YHigh = saved[3];
  RefreshGraph(picture);
}

// ---- Shifts -------------------------------------------------------------------------

void ShiftImpulse(GraphHost& host, int32_t n, int32_t k, bool right) {
  // n is the one-based curve number; the index used below is n-1.
  if (n > LoadedCount()) {
    MsgBox("User Error: Curve Number exceeds that available");
    return;
  }
  if (n < 1) {
    MsgBox("User Error: Curve Number must be between 1 and the number of curves available");
    return;
  }
  WaitCursor hourglass;
  // All curves share header 0's length, 2^PeriodExponent samples, with the exponent clamped.
  const int32_t N = 1 << std::clamp(ResultsDataSetInfo[0].PeriodExponent, 0, kMaxSamplesExponent);
  if (WorkCurve2.size() < static_cast<size_t>(N)) {
    MsgBox(right ? "Error 5533" : "Error 4533");
    return;
  }
  auto& column = ImpulseSet[static_cast<size_t>(n - 1)];
  // The impulse is rotated in WorkCurve2 and then copied back over its column, so the stored data
  // is changed for good.
  std::copy_n(column.begin(), N, WorkCurve2.begin());
  if (right)
    RotateImpulseRightC(N, WorkCurve2, k);
  else
    RotateImpulseLeftC(N, WorkCurve2, k);
  std::copy_n(WorkCurve2.begin(), N, column.begin());
  MeasurementHeader& h = ResultsDataSetInfo[static_cast<size_t>(n - 1)];
  // The header keeps the total shift, right positive and left negative: 100 shifted right by 20
  // becomes 120; the sum is formed in 64 bits and clamped to 32.
  const int64_t moved = int64_t{h.ImpulseShift} + (right ? int64_t{k} : -int64_t{k});
  h.ImpulseShift = static_cast<int32_t>(std::clamp<int64_t>(moved, INT32_MIN, INT32_MAX));
  // The rotated samples are saved with the set; leaving unasked would lose them.
  if (ResultsStoreHooks.MarkResultsUnsaved) ResultsStoreHooks.MarkResultsUnsaved();
  SetPlotterToUpdate();
  // Redrawn by zero-based index with the rotated data.
  ShowImpulseCurve(host, n - 1);
}

// ---- Frequency views ----------------------------------------------------------------

void DrawFrequencyRecords(GraphHost& host, int32_t count, std::string_view title) {
  // Record i is drawn in the colour GetCurveColour gives for i, and the legend reads from the same
  // records.
  DrawingSurface& picture = PrepareGraphDC(host.MainGraph());
  DrawGraphFrame(FreqGraphFrame, picture);
  for (int32_t i = 0; i < count; ++i)
    PlotCurve(FreqGraphFrame, picture, SingleViewCurves[static_cast<size_t>(i)], GetCurveColour(i));
  DrawGraphTitleAndLegend(FreqGraphFrame, picture, SingleViewCurves, title, kTitleLegendFrequency);
  RefreshGraph(picture);
}

// Each record is normalised over the frame's current x range.
void NormalizeRecord(GraphHost& host, CurveRecord& r) {
  NormalizeDisplayCurves(host, r.YValues, r.XValues, std::clamp(r.NumPoints, 0, kMaxCurvePoints),
                         FreqGraphFrame.XStart, FreqGraphFrame.XFinish);
}

// Only the points and their count are copied; Label and NumCurves of the target are left as they
// were.
void CopyCurve(const CurveRecord& from, CurveRecord& to) {
  const int32_t n = std::clamp(from.NumPoints, 0, kMaxCurvePoints);
  std::copy_n(from.YValues.begin(), n, to.YValues.begin());
  std::copy_n(from.XValues.begin(), n, to.XValues.begin());
  to.NumPoints = n;
}

// The noise views' level range over the frame's x range.
void FitNoiseLevels(int32_t count) {
  // The frame's y range is refitted only when some point of the first count records has x inside
  // the x range; otherwise it is kept.
  GraphFrame& f = FreqGraphFrame;
  bool any = false;
  for (int32_t c = 0; c < count && !any; ++c) {
    const CurveRecord& r = SingleViewCurves[static_cast<size_t>(c)];
    const int32_t n = std::clamp(r.NumPoints, 0, kMaxCurvePoints);
    for (int32_t i = 0; i < n && !any; ++i)
      any = static_cast<float>(f.XStart) <= r.XValues[static_cast<size_t>(i)] &&
            r.XValues[static_cast<size_t>(i)] <= static_cast<float>(f.XFinish);
  }
  if (!any) return;
  const CurveRecord& first = SingleViewCurves[0];
  const auto x0 = static_cast<float>(f.XStart), x1 = static_cast<float>(f.XFinish);
  // lo and hi start at the first in-range value of record 0, and every record then widens them,
  // each call taking the running bound as its start.
  int32_t lo = CLng(GetFirstValueInRange(x0, x1, first.XValues, first.YValues, first.NumPoints));
  int32_t hi = lo;
  for (int32_t c = 0; c < count; ++c) {
    const CurveRecord& r = SingleViewCurves[static_cast<size_t>(c)];
    lo = CLng(GetMinValueInRange(x0, x1, r.XValues, r.YValues, r.NumPoints, static_cast<float>(lo)));
    hi = CLng(GetMaxValueInRange(x0, x1, r.XValues, r.YValues, r.NumPoints, static_cast<float>(hi)));
  }
  f.YLow = lo;
  f.YHigh = hi;
}

std::string NoiseLabel() { return "S/N ratio " + FormatSingle(ResultsDataSetInfo[0].NoiseGateTime) + " ms"; }

// Bode uses cache 0, fractional octave cache 1 and any other view cache 2.
int32_t CacheIndex(int32_t view) { return view == kBodeView ? 0 : view == kFractOctView ? 1 : 2; }

}  // namespace

// ---- The dispatcher -----------------------------------------------------------------

void ShowCurveView(GraphHost& host, int32_t& n) {
  // n is the one-based curve number and is written back as 1 when an average view is shown.
  MeasurementHeader& set = ResultsDataSetInfo[0];
  if (!CheckEmulationSampleRate(AppliedFilters, set.SampleRate)) return;
  WaitCursor hourglass;
  const int32_t view = DisplayConfig.Graphshown;
  // The PSD view is not drawn here, and nothing is drawn when no curve is loaded.
  if (view == kPsdView || LoadedCount() < 1) return;
  const bool average = DisplayConfig.Average != 0;
  switch (view) {
    case kImpulseView:
      ShowImpulseCurve(host, n - 1);
      host.SetCurveNoText(Text(n));
      break;
    case kModalSliceView:
    case kNoiseView:
      if (average) {
        n = 1;
        host.SetCurveNoText("1");
        ShowSPLAverageCurve(host);
      } else {
        host.SetCurveNoText(Text(n));
        ShowNoiseCurve(host, n - 1);
      }
      break;
    case kBodeView:
    case kFractOctView:
    case kPsycView: {
      DisplayConfigRecord& c = DisplayConfig;
      // Unless all three responses are on, the current view's own response is switched on: in the
      // Bode view with only Psyc on, Bode is turned on as well.
      if (!(c.ShowBodeInSingleView != 0 && c.ShowPsycInSingleView != 0 && c.ShowFractOctInSingleView != 0))
        (view == kBodeView ? c.ShowBodeInSingleView : view == kFractOctView ? c.ShowFractOctInSingleView
                                                                            : c.ShowPsycInSingleView) = 1;
      // Similarities are listed over the frame's x range for the response that matches the view.
      if (SingularityList[0].Average != -1) {
        const CurveArray& curves = view == kBodeView ? BodeCurves : view == kFractOctView ? FractOctCurves : PsycCurves;
        ListCurveSimilarities(host, curves, static_cast<float>(FreqGraphFrame.XStart),
                              static_cast<float>(FreqGraphFrame.XFinish), n - 1);
      }
      if (average) {
        n = 1;
        host.SetCurveNoText("1");
        ShowAverageCurve(host);
      } else {
        host.SetCurveNoText(Text(n));
        ShowFrequencyCurve(host, n - 1);
      }
      break;
    }
    default: break;
  }
}

// ---- Impulse and energy-time views -----------------------------------------------------

void ShowImpulseCurve(GraphHost& host, int32_t k) {
  // A view already being drawn makes a second call return at once; BusyView then marks the host
  // busy until this call ends.
  if (host.IsBusy()) return;
  BusyView busy(host);
  const MeasurementHeader& set = ResultsDataSetInfo[0];
  const int32_t fs = set.SampleRate;
  if (!IsLoaded(k) || fs <= 0) return;
  // order is clamped so that 1 << order stays within the data's limit.
  const int32_t order = std::clamp(set.PeriodExponent, 0, kMaxSamplesExponent);
  const int32_t n = 1 << order;
  if (!WorkArraysHold(n)) return;
  // WorkCurve4 is cleared before the impulse is copied in, whichever mode draws.
  ClearArray(WorkCurve4, n);
  if (ImpulseDisplayConfig.ShowETC != 0)
    ShowEnergyTimeMode(host, k, order);
  else
    ShowImpulseMode(host, k, order, fs);
}

// Fills SingleViewCurves slot s with the smoothed energy of impulse k in the band low..high and
// plots it; ratio receives the direct energy over the later energy; false means nothing was
// plotted.
bool ComputeETC(GraphHost& host, int32_t k, int32_t order, double low, double high, int32_t s, float& ratio) {
  const int32_t fs = ResultsDataSetInfo[0].SampleRate;
  if (!IsLoaded(k) || fs <= 0 || s < 0 || s >= kCurveSlots) return false;
  // order is at least 1 here, so n is at least 2.
  order = std::clamp(order, 1, kMaxSamplesExponent);
  const int32_t n = 1 << order;
  if (!WorkArraysHold(n)) return false;
  // WorkCurve2 is band-pass scratch first and holds the window only after filtering is done.
  const std::span<float> band(WorkCurve4), energy(WorkCurve), window(WorkCurve2), smooth(WorkCurve3);
  ClearArray(band, n);
  std::copy_n(ImpulseSet[static_cast<size_t>(k)].begin(), n, band.begin());
  if (!BandPassFilterSignal(band, WorkCurve2, fs, order, static_cast<float>(low), static_cast<float>(high),
                            WorkFilterBlock))
    return false;
  NormalizeToPeak(band, 1.0f, order);
  if (!EnergyEnvelope(band.first(static_cast<size_t>(n)), energy, order)) return false;
  NormalizeToPeak(energy, 10.0f, order);
  // The floor keeps every energy sample positive before integration and smoothing.
  for (int32_t i = 0; i < n; ++i) energy[static_cast<size_t>(i)] = std::max(energy[static_cast<size_t>(i)], 1e-6f);

  // Both sums start 50 ms before time zero and end within the data.
  const ImpulseDisplayConfigRecord& cfg = ImpulseDisplayConfig;
  // A time in ms from time zero becomes a sample index from the start of the data, 50 ms earlier,
  // limited to 0..n: fs=48000 and 10 ms give 60·48 = 2880; a non-finite value gives 0.
  auto samplesTo = [&](float ms) {
    const double v = (static_cast<double>(ms) + 50.0) * fs / 1000.0;
    return std::isfinite(v) ? static_cast<int32_t>(std::clamp<double>(std::nearbyint(v), 0, n)) : 0;
  };
  double e1 = 0, e2 = 0;
  IntegrateSingle(energy, 0, samplesTo(cfg.ETCDRTime), e1);
  IntegrateSingle(energy, 0, samplesTo(cfg.ETCDRPlusRev), e2);
  // If the total does not exceed the direct part, ratio is 1, which reads 0 dB, and the curve is
  // still drawn.
  if (e2 - e1 <= 0) {
    ratio = 1.0f;
    MsgBox("Error 4529");
  } else {
    ratio = static_cast<float>(e1 / (e2 - e1));
  }

  // Smoothing over about half a period of the band's width; a narrow low band
  // would ask for a window longer than the data.
  const float w = static_cast<float>(0.5 * fs / (high - low));
  // A 100 to 200 Hz band at fs=48000 gives w = 0.5·48000/100 = 240 samples and a window of L =
  // 720, clamped to 1..n.
  const int32_t L = std::clamp(CLng(3.0 * w), 1, n);
  GetSymmetricalPsycologicalGaussianWindow(window, L, w);
  if (!Convolute(energy, smooth, window, n, L)) return false;
  NormalizeToPeak(smooth, 1.0f, order);
  // Above 48 kHz every second sample is taken, so the 2000 points still cover a similar span in
  // ms.
  const int32_t d = fs > 48000 ? 2 : 1;
  // 1.5w is half the window length 3w, and 0.04·fs places the first point 10 ms before time zero,
  // which matches x = -10 at i = 0; at fs=48000 that is 1920 samples.
  const double offset = 1.5 * static_cast<double>(w) + CLng(0.04 * fs);
  CurveRecord& r = SingleViewCurves[static_cast<size_t>(s)];
  r.NumPoints = kPoints;
  for (int32_t i = 0; i < kPoints; ++i) {
    const double at = std::nearbyint(static_cast<double>(d) * i + offset);
    float v = at >= 0 && at < n ? smooth[static_cast<size_t>(at)] : 0.0f;
    v = std::max(v, 1e-10f);  // -100 dB floor
    // 10·log10 of the normalised energy gives dB with 0 at the peak.
    r.YValues[static_cast<size_t>(i)] = 10.0f * std::log10(v);
    r.XValues[static_cast<size_t>(i)] = static_cast<float>(static_cast<double>(i) * d * 1000.0 / fs - 10.0);
  }
  // Fix(low·0.01)·0.1 truncates to tenths of a kHz: 125 Hz shows as 0.1 KHz.
  r.Label = " ETC [dB] " + FormatDouble(Fix(low * 0.01) * 0.1) + " KHz to " + FormatDouble(Fix(high * 0.01) * 0.1) +
            " KHz";
  DrawingSurface& picture = PrepareGraphDC(host.MainGraph());
  // Band slot s takes colour s+3, clamped to the palette.
  PlotCurve(TimeGraphFrame, picture, r, PlotColours[static_cast<size_t>(std::clamp(s + 3, 0, kNumPlotColours - 1))]);
  return true;
}

// The flight distance is time zero's 50 ms offset plus the shift, in seconds, times the speed of
// sound; it is taken modulo the distance sound travels in one period of 2^exponent samples.
int64_t MicSpeakerDistanceMm(int32_t sampleRate, int32_t impulseShift, int32_t periodExponent) {
  if (sampleRate <= 0) return 0;
  const double dist = (0.05 * sampleRate + impulseShift) / sampleRate * kSoundSpeed;
  const double period = std::ldexp(1.0, std::clamp(periodExponent, 0, 30)) / sampleRate * kSoundSpeed;
  // Whole millimetres, so that 17.15 m does not read 17.14 through binary fractions.
  const int64_t distMm = std::llround(std::nearbyint(dist * 1000.0));
  const auto periodMm = static_cast<int64_t>(Fix(period * 1000.0));
  if (periodMm <= 0) return distMm;
  // C++ % keeps the sign of the dividend, so adding the period once more brings a negative
  // distance into 0..period: -100 mm with a 468309 mm period gives 468209.
  return ((distMm % periodMm) + periodMm) % periodMm;
}

std::string MicSpeakerDistanceLine(int32_t sampleRate, int32_t impulseShift, int32_t periodExponent) {
  const int64_t mm = MicSpeakerDistanceMm(sampleRate, impulseShift, periodExponent);
  // mm/10 is integer division, so millimetres are dropped, not rounded: 17159 mm gives 1715, shown
  // as 17.15 m.
  return "Mic-Spkr Dist = " + FormatDouble(static_cast<double>(mm / 10) / 100.0) + " m";
}

// ---- Frequency and noise views -----------------------------------------------------------

void ShowFrequencyCurve(GraphHost& host, int32_t k) {
  const MeasurementHeader& set = ResultsDataSetInfo[0];
  const std::string bodeGate = FormatSingle(set.FreqRespGateTime);
  const std::string res = FormatDouble(Fix(static_cast<double>(set.FractOctRes) * 100) * 0.01);
  const std::string octGate = FormatDouble(Fix(static_cast<double>(set.FractOctGateTime) * 10) * 0.1);
  struct Response {
    int32_t on;
    const CurveArray& set;
    int32_t view;
    std::string label, twin;
  };
  // Responses are filled in this order, each taking one slot, plus one for its filtered twin when
  // EQ filters are applied.
  const Response responses[] = {
      {DisplayConfig.ShowBodeInSingleView, BodeCurves, kBodeView, "Bode " + bodeGate + " ms",
       "Bode " + bodeGate + " ms*"},
      {DisplayConfig.ShowPsycInSingleView, PsycCurves, kPsycView, "PsychoAcoustic", "PsychoAcoustic*"},
      {DisplayConfig.ShowFractOctInSingleView, FractOctCurves, kFractOctView, res + "Oct / " + octGate + "ms",
       res + "Oct/" + octGate + "ms*"}};
  int32_t s = 0;
  SingleViewCurves[0].NumCurves = 0;
  for (const Response& r : responses) {
    // A response is shown only when its flag is exactly 1 and curve k holds points in its set.
    if (r.on != 1 || !Usable(r.set, k)) continue;
    CurveRecord& plain = SingleViewCurves[static_cast<size_t>(s)];
    CopyCurve(r.set[static_cast<size_t>(k)], plain);
    // The count is raised before normalising, so the record is counted while its response is
    // computed.
    SingleViewCurves[0].NumCurves = s + 1;
    NormalizeRecord(host, plain);
    plain.Label = r.label;
    ++s;
    if (AppliedCount() >= 1) {
      CurveRecord& twin = SingleViewCurves[static_cast<size_t>(s)];
      // The twin starts from the normalised plain curve, gets the filter response applied and is
      // normalised again.
      CopyCurve(plain, twin);
      SingleViewCurves[0].NumCurves = s + 1;
      ComputeFilteredResponse(host, twin, AppliedFilters, WorkFilterBlock, set.SampleRate, r.view, k);
      NormalizeRecord(host, twin);
      twin.Label = r.twin;
      ++s;
    }
  }
  if (s == 0) {
    MsgBox("User Error: You must click the SC view checkbox in the Result Options window to see results");
    return;
  }
  DrawFrequencyRecords(host, s, Text(k + 1) + " ");
}

void ShowNoiseCurve(GraphHost& host, int32_t k) {
  SingleViewCurves[0].NumCurves = 0;
  if (Usable(NoiseCurves, k)) {
    CopyCurve(NoiseCurves[static_cast<size_t>(k)], SingleViewCurves[0]);
    SingleViewCurves[0].NumCurves = 1;
    SingleViewCurves[0].Label = NoiseLabel();
    FitNoiseLevels(1);
  }
  // With an unusable slot the count stays 0 and an empty frame is drawn.
  DrawFrequencyRecords(host, SingleViewCurves[0].NumCurves, Text(k + 1) + " ");
}

void ShowSPLAverageCurve(GraphHost& host) {
  SingleViewCurves[0].NumCurves = 0;
  // Curve 0's point count is the reference; a noise curve with a different count is skipped.
  const int32_t held = std::clamp(NoiseCurves[0].NumCurves, 0, kCurveSlots);
  const int32_t points = std::clamp(NoiseCurves[0].NumPoints, 0, kMaxCurvePoints);
  if (held >= 1 && points >= 1) {
    std::vector<double> sum(static_cast<size_t>(points), 0.0);
    int32_t m = 0;
    CurveRecord& r = SingleViewCurves[0];
    for (int32_t c = 0; c < held; ++c) {
      const CurveRecord& from = NoiseCurves[static_cast<size_t>(c)];
      if (from.NumPoints != points) continue;
      // Each matching curve is copied in, so the x values left in r come from the last matching
      // curve.
      CopyCurve(from, r);
      for (int32_t i = 0; i < points; ++i) sum[static_cast<size_t>(i)] += from.YValues[static_cast<size_t>(i)];
      ++m;
    }
    if (m > 0) {
      // Arithmetic mean of the stored values: two curves at 60 and 70 at one point give 65.
      for (int32_t i = 0; i < points; ++i) r.YValues[static_cast<size_t>(i)] = static_cast<float>(sum[i] / m);
      r.Label = NoiseLabel();
      r.NumCurves = 1;
      FitNoiseLevels(1);
      // The fitted range is widened by 1 on each side so that the curve does not lie on the
      // frame's edge.
      FreqGraphFrame.YLow -= 1;
      FreqGraphFrame.YHigh += 1;
    }
  }
  DrawFrequencyRecords(host, SingleViewCurves[0].NumCurves, " SPL Average");
}

void ShowAverageCurve(GraphHost& host) {
  MeasurementHeader& set = ResultsDataSetInfo[0];
  SingleViewCurves[0].NumCurves = 0;
  struct Response {
    int32_t on;
    CurveArray& curves;
    int32_t view;
    float p7, p8, p9;
  };
  const Response responses[] = {
      {DisplayConfig.ShowBodeInSingleView, BodeCurves, kBodeView, 0, set.FreqRespGateTime, set.FractOctRes},
      {DisplayConfig.ShowPsycInSingleView, PsycCurves, kPsycView, set.PsycShelfLevel, set.PsycGateTime,
       set.PsycLFResolution},
      {DisplayConfig.ShowFractOctInSingleView, FractOctCurves, kFractOctView, 0, set.FractOctGateTime,
       set.FractOctRes}};
  int32_t count = 0;
  // Each enabled response with at least one non-empty curve fills two consecutive slots, and is
  // skipped if two would not fit.
  for (Response r : responses) {
    if (r.on != 1) continue;
    bool any = false;
    for (int32_t c = 0; c < std::clamp(r.curves[0].NumCurves, 0, kCurveSlots) && !any; ++c)
      any = r.curves[static_cast<size_t>(c)].NumPoints > 0;
    if (!any || count + 2 > kCurveSlots) continue;
    ComputeAverageResponse(host, r.curves, SingleViewCurves[static_cast<size_t>(count)],
                           SingleViewCurves[static_cast<size_t>(count + 1)], AppliedFilters, FreqGraphFrame, r.view,
                           r.p7, r.p8, r.p9);
    count += 2;
    SingleViewCurves[0].NumCurves = count;
  }
  if (count == 0)
    MsgBox("User Error: You must select the filter check box in one or more curves in display options under default "
           "frequency display");
  DrawFrequencyRecords(host, count, "Average ");
}

bool FilterSetUnchanged(int32_t view) {
  // Views without applied-filter caches always report unchanged.
  if (view != kBodeView && view != kFractOctView && view != kPsycView) return true;
  auto& cache = filterCaches[static_cast<size_t>(CacheIndex(view))];
  bool same = true;
  const int32_t count = AppliedCount();
  // Every entry is compared and then overwritten without stopping at the first difference, so the
  // next call compares against the current filters; entries at or past the count are neither
  // compared nor changed.
  for (int32_t i = 0; i < count; ++i) {
    const FilterRecord& f = AppliedFilters[static_cast<size_t>(i)];
    const std::array<float, 4> now{f.Freq1, f.Q1, f.Q2, f.FitError};  // FitError: the level field
    if (cache[static_cast<size_t>(i)] != now) same = false;
    cache[static_cast<size_t>(i)] = now;
  }
  return same;
}

void ShiftImpulseLeft(GraphHost& host, int32_t n, int32_t k) { ShiftImpulse(host, n, k, false); }
void ShiftImpulseRight(GraphHost& host, int32_t n, int32_t k) { ShiftImpulse(host, n, k, true); }

// Stores both shift functions in ImpulseShiftHooks, so shifts requested through those hooks reach
// ShiftImpulse.
void InstallImpulseShiftLinks() {
  ImpulseShiftHooks.ShiftImpulseLeft = ShiftImpulseLeft;
  ImpulseShiftHooks.ShiftImpulseRight = ShiftImpulseRight;
}

}  // namespace zentor
