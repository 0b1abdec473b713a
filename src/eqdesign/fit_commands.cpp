/*
 * Runs the main window's filter fit and polish commands and connects them to the window's hooks. A
 * fit command first sets the graph range, then hands off to CheckAccumulateSettings. That function
 * picks the curves, refuses an Accumulate whose stored sets came from another analysis, may offer
 * a gate that shows the fit range, and passes the work to FitFilterSets. FitRun covers one
 * command: it marks the window busy, gates input, and wires the engine's settings and callbacks.
 * When it ends, it copies the engine's settings and counters into lastEngine. Curves and sets move
 * between commands through the global FitInputCurves, FitStoredCurves and singularity set arrays,
 * and one file-scope pool is reused across runs.
 */
#include "eqdesign/fit_commands.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/text_number.h"
#include "core/filter_design.h"
#include "display/average_response.h"
#include "display/dispatcher.h"
#include "display/filtered_response.h"
#include "display/graph_frame.h"
#include "display/mouse_zoom.h"
#include "display/time_views.h"
#include "display/view_state.h"
#include "eqdesign/corrected_response.h"
#include "eqdesign/fit/fit_driver.h"
#include "eqdesign/fit_limits_form.h"
#include "eqdesign/fit_limits_store.h"
#include "eqdesign/fit_range.h"
#include "eqdesign/modes_list.h"
#include "eqdesign/fit/polish.h"
#include "mainwindow/data_plotter.h"
#include "mainwindow/main_window_links.h"
#include "platform/dialogs.h"
#include "platform/forms.h"

namespace zentor {

namespace {

// Zero or less means one thread per hardware thread; SetFitThreads clamps negatives to zero.
int32_t requestedThreads = 0;
std::unique_ptr<FitPool> pool;
// Filled by each FitRun's destructor and returned by LastFitEngine, so it keeps the last finished
// command's settings, counters and pass dampings.
FitEngine lastEngine;

// hardware_concurrency may report 0, so the max keeps at least one thread; with the setting at 0
// on an 8-thread machine, want is 8. The pool is rebuilt only when its thread count differs from
// want, so repeated fits reuse it.
FitPool& Pool() {
  const int32_t want =
      requestedThreads > 0 ? requestedThreads : std::max(1, static_cast<int32_t>(std::thread::hardware_concurrency()));
  if (!pool || pool->Threads() != want) pool = std::make_unique<FitPool>(want);
  return *pool;
}

// While a fit runs, the only input that reaches a widget is the stop button's,
// and closing the main window asks the fit to stop instead.
class FitInputGate : public QObject {
 public:
  // The filter is installed on the application, so it sees every object's events. It stays only as
  // long as the gate lives, which is the lifetime of its FitRun.
  explicit FitInputGate(DataPlotter& w) : w_(w) { qApp->installEventFilter(this); }
  ~FitInputGate() override { qApp->removeEventFilter(this); }
  FitInputGate(const FitInputGate&) = delete;
  FitInputGate& operator=(const FitInputGate&) = delete;

  bool eventFilter(QObject* o, QEvent* e) override {
    switch (e->type()) {
      case QEvent::Close:
        if (o == &w_) {
          // Closing the main window becomes a stop request. Ignoring the event keeps the window
          // open while the fit unwinds.
          w_.SetStopModalFlag(-1);
          e->ignore();
          return true;
        }
        return false;
      case QEvent::Shortcut:
      case QEvent::ShortcutOverride:
        // Shortcuts are swallowed for every object, so no key shortcut fires during a fit.
        return true;
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::MouseMove:
      case QEvent::Wheel:
      case QEvent::KeyPress:
      case QEvent::KeyRelease:
      case QEvent::ContextMenu:
        // Window-level events pass so that they can reach the stop button.
        return o->isWidgetType() && o != w_.StopModal;
      default:
        return false;
    }
  }

 private:
  DataPlotter& w_;
};

// What one fit or polish command runs with: the engine wired to the window,
// the busy mark, the wait cursor and the input gate, all released on return.
class FitRun {
 public:
  // Members are built in declaration order: the wait cursor and input gate come before the body
  // runs, and the engine is filled in afterward.
  explicit FitRun(DataPlotter& w) : w_(w), gate_(w) {
    // This is the mark that the GetBusy checks at the top of CheckAccumulateSettings and
    // PolishFilters see, so a second command reached through processEvents returns at once.
    w_.SetBusy(-1);
    // Clears a stop left by an earlier run's stop button or close.
    w_.SetStopModalFlag(0);
    const ModalConstants& m = w_.GetModalConstants();
    engine_.Settings.DisplayRes = static_cast<float>(w_.DisplayResolution());
    engine_.Settings.MaxFreq = static_cast<float>(m.MaxFreq);
    engine_.Settings.Quick = w_.QkCheck->isChecked();
    engine_.Settings.NumInitialLoops = m.NumInitialLoops;
    engine_.Settings.EmulationCode = w_.GetParametricEQEmulation();
    // The limit is read once here, so a change made during the run only affects the next command.
    engine_.Settings.MaxBoostDb = LoadFitLimits().MaxBoostDb;
    // May rebuild the pool if SetFitThreads changed the count since the last command.
    engine_.Pool = &Pool();
    engine_.Callbacks.Stop = &stop_;
    // Pumps the event loop so the stop button and progress bar respond. It then copies the
    // window's flag into the atomic that the engine reads through Callbacks.Stop; any nonzero
    // flag, including the close's -1, reads as true.
    engine_.Callbacks.Poll = [this] {
      QCoreApplication::processEvents();
      stop_ = w_.GetStopModalFlag();
    };
    // For example, (0, 5) starts a five-step bar, (1, 5) through (5, 5) each advance it by one,
    // and a total of 0 clears it.
    engine_.Callbacks.Progress = [this](int32_t done, int32_t total) {
      if (total <= 0)
        w_.ClearProgressBar1();
      else if (done == 0)
        w_.InitializeProgressBar1(total);
      else
        w_.IncrementProgressBar1();
    };
    // messages_ is shared with ShowMessages, hence the lock. Texts are only collected here; MsgBox
    // runs later from ShowMessages.
    engine_.Callbacks.Say = [this](const std::string& text) {
      const std::lock_guard lock(mutex_);
      messages_.Add(text);
    };
  }
  // The body runs before any member is destroyed, so engine_ is still whole when copied. The busy
  // mark clears before the gate and the wait cursor are released.
  ~FitRun() {
    lastEngine.Settings = engine_.Settings;
    lastEngine.Counters = engine_.Counters;
    lastEngine.PassDampings = engine_.PassDampings;
    w_.SetBusy(0);
  }
  FitRun(const FitRun&) = delete;
  FitRun& operator=(const FitRun&) = delete;

  FitEngine& Engine() { return engine_; }
  // Does the same as Poll, for checks made between steps outside the engine.
  bool Stopped() {
    QCoreApplication::processEvents();
    stop_ = w_.GetStopModalFlag();
    return stop_;
  }
  void Say(const std::string& text) { engine_.Say(text); }
  // Shows the messages raised since the last call, each text once a command.
  void ShowMessages() {
    std::vector<std::string> texts;
    {
      const std::lock_guard lock(mutex_);
      // Texts are taken under the lock and shown after it is released, so a modal box never holds
      // the mutex while Say callers wait.
      texts = messages_.TakeNew();
    }
    for (const std::string& t : texts) MsgBox(t);
  }

 private:
  DataPlotter& w_;
  WaitCursor cursor_;
  FitInputGate gate_;
  std::atomic<bool> stop_{false};
  FitEngine engine_;
  std::mutex mutex_;
  FitMessages messages_;
};

// Copies the window's modal constants and adds the stored fit limits. When fault is given, it
// receives whatever LoadFitLimits reports.
FitDriverConstants ConstantsOf(const DataPlotter& w, std::string* fault = nullptr) {
  const ModalConstants& m = w.GetModalConstants();
  FitDriverConstants c;
  c.MinFreq = m.MinFreq;
  c.MaxFreq = m.MaxFreq;
  c.MaxDecay = m.MaxDecay;
  c.QMinimum = m.QMinimum;
  c.SchroederFreq = m.SchroederFreq;
  c.SecondaryPolishWidth = m.SecondaryPolishWidth;
  c.NumInitialLoops = m.NumInitialLoops;
  c.Damping = m.Damping;
  c.LoudspeakerOrder = m.LoudspeakerOrder;
  c.Limits = LoadFitLimits(fault);
  c.OnSteps = true;
  return c;
}

// A NumInSet of 0 gives 0, so an All-curves range ends at -1 and the fit loop runs no curve.
int32_t LoadedCurves() { return std::clamp(ResultsDataSetInfo[0].NumInSet, 0, kMaxResults); }

// Callers that dereference the result need view to be one of the three views; any other view gives
// nullptr.
CurveArray* ViewCurves(int32_t view) {
  switch (view) {
    case kBodeView: return &BodeCurves;
    case kFractOctView: return &FractOctCurves;
    case kPsycView: return &PsycCurves;
    default: return nullptr;
  }
}

void CopyCurve(const CurveRecord& from, CurveRecord& to) {
  to.Label = from.Label;
  // The arrays are copied whole, but the count is clamped to the array's capacity.
  to.NumPoints = std::clamp(from.NumPoints, 0, kMaxCurvePoints);
  to.XValues = from.XValues;
  to.YValues = from.YValues;
}

// A stored set fitted on another analysis cannot take more filters.
bool SetMatches(const SingularityListRecord& s, int32_t view) {
  // Average mode and view must match first. The fractional-octave view then also needs the same
  // smoothing and gate as header 0, and the Bode view needs the same gate. Any other view passes
  // once the first two match.
  if (s.Average != static_cast<int32_t>(DisplayConfig.Average)) return false;
  // The caller's refusal says why; the comparison itself is no message.
  if (s.Graphshown != view) return false;
  const MeasurementHeader& h = ResultsDataSetInfo[0];
  if (view == kFractOctView) return h.FractOctRes == s.Smoothing && h.FractOctGateTime == s.Gatetime;
  return view != kBodeView || h.FreqRespGateTime == s.Gatetime;
}

// The gate (ms) that bounds the curve the view shows; 0 for the psychoacoustic
// view, whose shelf carries the response on past its gate.
double GateOfView(int32_t view, int32_t k) {
  // k is clamped, so an out-of-range index reads the first or last header instead.
  const MeasurementHeader& r = ResultsDataSetInfo[static_cast<size_t>(std::clamp(k, 0, kMaxResults - 1))];
  if (view == kBodeView) return r.FreqRespGateTime;
  if (view == kFractOctView) return r.FractOctGateTime;
  return 0;
}

}  // namespace

// Gathers what the range checks in fit_range need: view, gate, curve k's header and display
// resolution.
FitView FitViewOf(const DataPlotter& w, int32_t view, int32_t k) {
  FitView v;
  v.view = view;
  v.gateMs = GateOfView(view, k);
  v.result = &ResultsDataSetInfo[static_cast<size_t>(std::clamp(k, 0, kMaxResults - 1))];
  v.displayRes = w.DisplayResolution();
  return v;
}

namespace {

// Records the analysis a set is fitted under, which SetMatches later compares. The Bode and
// fractional-octave views take curve k's header, the psychoacoustic view takes header 0. k is used
// unclamped, so it must be a valid result index.
void StampHeader(SingularityListRecord& s, int32_t view, int32_t k) {
  const MeasurementHeader& r = ResultsDataSetInfo[static_cast<size_t>(k)];
  const MeasurementHeader& r0 = ResultsDataSetInfo[0];
  s.Graphshown = view;
  s.SelectCode = 4;
  s.SampleRate = r.SampleRate;
  if (view == kBodeView) {
    s.ModeCode = 5;
    s.Gatetime = r.FreqRespGateTime;
    s.Smoothing = 0;
  } else if (view == kFractOctView) {
    s.ModeCode = 6;
    s.Gatetime = r.FractOctGateTime;
    s.Smoothing = r.FractOctRes;
  } else {
    s.ModeCode = 7;
    s.Gatetime = r0.PsycGateTime;
    s.Smoothing = r0.PsycLFResolution;
  }
}

void FitFilterSets(DataPlotter& w, FitRun& run, CurveArray& curves, std::array<SingularityListRecord, kFilterSets>& sets,
                   int32_t first, int32_t last, int32_t accumulate, bool average, int32_t view) {
  const ModalConstants& m = w.GetModalConstants();
  // The fit graph spans the modal frequency limits and follows the frequency graph's log scale.
  FitGraphFrame.XStart = CLng(m.MinFreq);
  FitGraphFrame.XFinish = CLng(m.MaxFreq);
  FitGraphFrame.LogX = FreqGraphFrame.LogX;
  std::string fault;
  const FitDriverConstants constants = ConstantsOf(w, &fault);
  // A fault loading the limits is queued and appears with the first ShowMessages call.
  if (!fault.empty()) run.Say(fault);
  const MeasurementHeader& h0 = ResultsDataSetInfo[0];
  if (run.Stopped()) return;
  // Each curve's input is made here, where the windows and filters live; the
  // fits then run together, and each curve is shown in order once they end.
  std::vector<FitBatchItem> items;
  std::vector<SingularityListRecord> unfitted;
  // With average on, first and last are both 0, so this loop handles only curve 0.
  for (int32_t k = first; k <= last; ++k) {
    const auto i = static_cast<size_t>(k);
    if (curves[i].NumPoints <= 0) {
      run.Say("User Error: Curve " + std::to_string(k + 1) + " has no data loaded");
      run.ShowMessages();
      continue;
    }
    // A missing sample rate skips every curve, with no message.
    if (h0.SampleRate <= 0) continue;
    if (const std::string why = FitRangeMisses(curves[i], constants.MinFreq, constants.MaxFreq, FitViewOf(w, view, k));
        !why.empty()) {
      run.Say(why);
      run.ShowMessages();
      continue;
    }
    // The raw view curve is copied first. With filters included, it gets a "*" label and is
    // replaced by the response with the applied filters added.
    CopyCurve(curves[i], FitInputCurves[i]);
    if (w.GetIncludeFilters() != 0) {
      FitInputCurves[i].Label = "*" + FitInputCurves[i].Label;
      if (average) {
        float p7 = h0.PsycShelfLevel, p8 = 0, p9 = 0;
        if (view == kBodeView) {
          p8 = h0.FreqRespGateTime;
          p9 = h0.FractOctRes;
        } else if (view == kFractOctView) {
          p8 = h0.FractOctGateTime;
          p9 = h0.FractOctRes;
        } else {
          p8 = h0.PsycGateTime;
          p9 = h0.PsycLFResolution;
        }
        // The average branch writes FitInputCurves[0]; that matches i because an average fit only
        // runs curve 0.
        ComputeAverageResponse(w, *ViewCurves(view), SingleViewCurves[0], FitInputCurves[0], AppliedFilters,
                               FreqGraphFrame, view, p7, p8, p9);
      } else {
        ComputeFilteredResponse(w, FitInputCurves[i], AppliedFilters, WorkFilterBlock, h0.SampleRate, view, k);
      }
    }
    // The fit reads FitStoredCurves, while FitInputCurves keeps the input that
    // ShowCorrectedResponse and PolishFilters use later.
    CopyCurve(FitInputCurves[i], FitStoredCurves[i]);
    // unfitted[n] holds items[n]'s set as it was before stamping, so a stop can put it back.
    unfitted.push_back(sets[i]);
    StampHeader(sets[i], view, k);
    FitBatchItem& item = items.emplace_back();
    item.Set = &sets[i];
    item.Curve = &FitStoredCurves[i];
    item.Accumulate = accumulate;
    item.Index = k;
    // -1 marks an average fit.
    item.Average = average ? -1 : 0;
  }
  // All collected curves are fitted in one batch; the callback shows each curve's number as it is
  // worked on.
  FitCurveFilterSets(items, constants, run.Engine(),
                     [&w](int32_t k) { w.CurveNumberText->setText(QString::number(k + 1)); });

  // Results are shown in curve order after the whole batch returns.
  for (size_t n = 0; n < items.size(); ++n) {
    const FitBatchItem& item = items[n];
    const auto i = static_cast<size_t>(item.Index);
    const FitCurveOutcome& out = item.Outcome;
    ShowKeptMessages(item.Boxes);
    for (const std::string& t : item.Said) run.Say(t);
    if (out.UntickAccumulate) w.AccCheck->setChecked(false);
    if (out.Kept) {
      // The stop ended the fit here: this curve and the ones after it stay as they came.
      w.CurveNumberText->setText(QString::number(item.Index + 1));
      // Restores the pre-fit sets from this item to the end.
      for (size_t m = n; m < items.size(); ++m) sets[static_cast<size_t>(items[m].Index)] = unfitted[m];
      run.ShowMessages();
      break;
    }
    // The number ends on the last curve fitted, as it would one curve at a time.
    if (n + 1 == items.size()) w.CurveNumberText->setText(QString::number(item.Index + 1));
    // Each curve is shown at its own header's sample rate, though the skip test above looks only
    // at header 0's.
    ShowCorrectedResponse(w, FitInputCurves[i], FitStoredCurves[i], sets[i], item.Index, WorkFilterBlock,
                          ResultsDataSetInfo[i].SampleRate, FitGraphFrame);
    CheckForCurveSingularities(w, item.Index, [&run](const std::string& t) { run.Say(t); });
    run.ShowMessages();
    // A stop after this curve ends the loop once this curve has been shown.
    if (out.Stopped) break;
  }
}

}  // namespace

namespace {

// A range the view's gate does not show, where another gate of the view would:
// one question offers that gate, and Yes shows the view with it. False: No.
bool OfferGateForRange(DataPlotter& w, int32_t view, int32_t k, bool average) {
  // The average reads AverageCurves[0]; otherwise curve k of the view.
  const CurveRecord& curve = average ? AverageCurves[0] : (*ViewCurves(view))[static_cast<size_t>(k)];
  const ModalConstants& m = w.GetModalConstants();
  const FitView v = FitViewOf(w, view, k);
  // It returns true when nothing needs offering: an empty curve or a range that is already shown.
  if (curve.NumPoints <= 0 || FitRangeMisses(curve, m.MinFreq, m.MaxFreq, v).empty()) return true;
  const std::optional<double> gate = GateShowingRange(curve, m.MinFreq, m.MaxFreq, v);
  // Without one the fit refuses the range with its message.
  if (!gate) return true;
  if (MsgBox(FitGateQuestion(curve, m.MinFreq, m.MaxFreq, v, *gate), MsgButtons::YesNo, MsgIcon::Question) !=
      MsgAnswer::Yes)
    return false;
  // As the display options' Apply sets it.
  const auto g = static_cast<float>(*gate);
  (view == kBodeView ? EQConfig.FreqRespGateTime : EQConfig.FractOctGateTime) = g;
  (view == kBodeView ? ResultsDataSetInfo[0].FreqRespGateTime : ResultsDataSetInfo[0].FractOctGateTime) = g;
  // The redraw with the new gate happens before the fit reads the view's curves.
  ShowNewGraphic(w);
  return true;
}

}  // namespace

void SetFitThreads(int32_t threads) { requestedThreads = std::max(0, threads); }
const FitEngine& LastFitEngine() { return lastEngine; }

void CheckAccumulateSettings(int32_t view, std::array<SingularityListRecord, kFilterSets>& sets) {
  DataPlotter& w = *Forms::Get<DataPlotter>();
  if (w.GetBusy()) return;
  CurveArray* curves = ViewCurves(view);
  if (curves == nullptr) return;
  // An average fits curve 0 only, so first and last stay 0.
  const bool average = DisplayConfig.Average != 0;
  int32_t first = 0, last = 0;
  if (!average) {
    if (w.All->isChecked()) {
      last = LoadedCurves() - 1;
    } else {
      first = last = std::clamp(w.GetModesCurveNumber(), 0, kMaxResults - 1);
    }
  }
  const bool accumulating = w.AccCheck->isChecked();
  // ok starts true only when accumulating. The loop ends at the first set that does not match. The
  // psychoacoustic view compares only average mode and view.
  bool ok = accumulating;
  if (accumulating) {
    for (int32_t k = first; k <= last && ok; ++k) {
      const SingularityListRecord& s = sets[static_cast<size_t>(k)];
      ok = view == kPsycView ? s.Average == static_cast<int32_t>(DisplayConfig.Average) && s.Graphshown == view
                             : SetMatches(s, view);
    }
    if (!ok) {
      MsgBox(
          "User Error: Existing filters cannot be added with new analysis when gate time or smoothing is changed. "
          "Uncheck 'Accumulate' in the Filters frame box.");
      return;
    }
  }
  // Only a fresh fit is offered another gate. No ends the command before any state changes.
  if (!accumulating && !OfferGateForRange(w, view, first, average)) return;
  // An average keeps only set 0: every other set and curve is emptied.
  if (average) {
    for (size_t k = 1; k < kMaxResults; ++k) {
      sets[k].Count = 0;
      FitStoredCurves[k].NumPoints = 0;
      FitInputCurves[k].NumPoints = 0;
    }
  }
  // FitRun starts only after any message box above, so the busy mark and input gate are not in
  // place while a box is up.
  FitRun run(w);
  // Empty records take the new header now, those being fitted as their fit starts.
  for (int32_t k = 0; k < LoadedCurves(); ++k) {
    SingularityListRecord& s = sets[static_cast<size_t>(k)];
    // Sets outside the range that hold no filters are stamped with the current view. Sets outside
    // the range that hold filters keep their old stamp.
    if ((k < first || k > last) && s.Count == 0) StampHeader(s, view, k);
  }
  // Accumulate is passed as 1 only when it was checked and every set in range matched.
  FitFilterSets(w, run, average ? AverageCurves : *curves, sets, first, last, ok ? 1 : 0, average, view);
}

void PolishFilters() {
  DataPlotter& w = *Forms::Get<DataPlotter>();
  if (w.GetBusy()) return;
  int32_t first = 0, last = 0;
  // The range follows how set 0 was fitted, not the current display's average setting.
  if (SingularityList[0].Average == 0) {
    if (w.All->isChecked())
      last = LoadedCurves() - 1;
    else
      first = last = std::clamp(w.GetModesCurveNumber(), 0, kMaxResults - 1);
  }
  FitRun run(w);
  const int32_t fs = ResultsDataSetInfo[0].SampleRate;
  for (int32_t k = first; k <= last; ++k) {
    if (run.Stopped()) break;
    const auto i = static_cast<size_t>(k);
    w.CurveNumberText->setText(QString::number(k + 1));
    CurveRecord& input = FitInputCurves[i];
    // A curve never fitted has an empty input and is skipped.
    if (input.NumPoints <= 0) continue;
    // With a single curve, its corrected response is shown before the polish as well as after it.
    if (first == last)
      ShowCorrectedResponse(w, input, FitStoredCurves[i], SingularityList[i], k, WorkFilterBlock, fs, FitGraphFrame);
    const int32_t n = std::clamp(input.NumPoints, 0, kMaxCurvePoints);
    const bool finished =
        PolishOneCurve(input.XValues, input.YValues, n, SingularityList[i], run.Engine(), LoadFitLimits());
    CheckForCurveSingularities(w, k, [&run](const std::string& t) { run.Say(t); });
    ShowCorrectedResponse(w, input, FitStoredCurves[i], SingularityList[i], k, WorkFilterBlock, fs, FitGraphFrame);
    run.ShowMessages();
    // When PolishOneCurve returns false, the remaining curves are left unpolished.
    if (!finished) break;
  }
}

void FitFiltersBut_Click() {
  const DataPlotter& w = *Forms::Get<DataPlotter>();
  const ModalConstants& m = w.GetModalConstants();
  // Both graph frames get the fit's frequency range before the fit runs on the view shown, using
  // the main window's sets.
  FreqGraphFrame.XStart = FitGraphFrame.XStart = CLng(m.MinFreq);
  FreqGraphFrame.XFinish = FitGraphFrame.XFinish = CLng(m.MaxFreq);
  CheckAccumulateSettings(DisplayConfig.Graphshown, SingularityList);
}

void FitFilter_Click() {
  DataPlotter& w = *Forms::Get<DataPlotter>();
  // Clearing Accumulate makes this a fresh fit; AddFilter_Click sets it instead.
  w.AccCheck->setChecked(false);
  w.FitFiltersBut->setFocus();
  FitFiltersBut_Click();
}

void AddFilter_Click() {
  Forms::Get<DataPlotter>()->AccCheck->setChecked(true);
  FitFiltersBut_Click();
}

void PolishFilter_Click() {
  DataPlotter& w = *Forms::Get<DataPlotter>();
  w.FitFiltersBut->setFocus();
  w.Polish_Click();
}

void AllCurves_Click() {
  DataPlotter& w = *Forms::Get<DataPlotter>();
  // Toggles the All check and mirrors its state to the AllCurves menu entry.
  w.All->setChecked(!w.All->isChecked());
  w.AllCurves->setChecked(w.All->isChecked());
}

void QuickFit_Click() {
  DataPlotter& w = *Forms::Get<DataPlotter>();
  // Toggles Quick and mirrors it to the menu entry. FitRun reads QkCheck into the engine's Quick
  // setting.
  w.QkCheck->setChecked(!w.QkCheck->isChecked());
  w.QuickFit->setChecked(w.QkCheck->isChecked());
}

void InstallFitCommandLinks() {
  MainWindowHooks.FitFiltersBut_Click = [] { FitFiltersBut_Click(); };
  MainWindowHooks.FitFilter_Click = [] { FitFilter_Click(); };
  MainWindowHooks.AddFilter_Click = [] { AddFilter_Click(); };
  MainWindowHooks.PolishFilter_Click = [] { PolishFilter_Click(); };
  MainWindowHooks.AllCurves_Click = [] { AllCurves_Click(); };
  MainWindowHooks.QuickFit_Click = [] { QuickFit_Click(); };
  MainWindowHooks.PolishFilters = [] { PolishFilters(); };
  MainWindowHooks.ShowFitLimits = [] { ShowFitLimits(); };
  // The graph's right-button drag enters the same fit path, with its own view and sets.
  MouseZoomHooks.CheckAccumulateSettings = [](int32_t view, std::array<SingularityListRecord, kFilterSets>& sets) {
    CheckAccumulateSettings(view, sets);
  };
}

}  // namespace zentor
