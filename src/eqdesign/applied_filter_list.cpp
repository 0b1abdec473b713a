/*
 * Handles the applied-filter list. RemoveFromAppliedList closes the gap left by a deleted entry.
 * The click handler checks the view and the data, saves the filter's view curves into SpareCurves,
 * plus the frame, the average flag and that view's header settings, and forces averaging on. It
 * then runs the LevelSet editor modally. Afterwards it puts back the view, frame and average flag.
 * It restores the curves and header settings only while a valid line is still selected, then
 * relists and redraws from the filed curves.
 */
#include "eqdesign/applied_filter_list.h"

#include <QListWidget>
#include <algorithm>

#include "core/emulation.h"
#include "core/records.h"
#include "core/results_store.h"
#include "display/graph_frame.h"
#include "display/view_state.h"
#include "eqdesign/level_set.h"
#include "mainwindow/data_plotter.h"
#include "platform/dialogs.h"
#include "platform/forms.h"

namespace zentor {

namespace {

// The shown view's curves while the editor draws its averages over them.
CurveArray SpareCurves;

// Gives -1 when there is no current item or it is not selected, so a relisted box reads as no
// selection.
int SelectedLine(const QListWidget* list) {
  const QListWidgetItem* item = list->currentItem();
  return item != nullptr && item->isSelected() ? list->currentRow() : -1;
}

// Only the three frequency views have curves to save; any other view gives null, and then nothing
// is saved or restored.
CurveArray* ViewCurves(int32_t graphshown) {
  switch (graphshown) {
    case kBodeView: return &BodeCurves;
    case kFractOctView: return &FractOctCurves;
    case kPsycView: return &PsycCurves;
    default: return nullptr;
  }
}

// The header settings the editor's averaging may rewrite for a view.
struct KeptSettings {
  float bodeGate = 0, fractOctGate = 0, fractOctRes = 0, psycLF = 0, psycGate = 0;
};

KeptSettings Keep(const MeasurementHeader& h) {
  return {h.FreqRespGateTime, h.FractOctGateTime, h.FractOctRes, h.PsycLFResolution, h.PsycGateTime};
}

// Only the fields belonging to the given view are written back; other views' settings keep
// whatever the editor left.
void Restore(MeasurementHeader& h, const KeptSettings& k, int32_t graphshown) {
  switch (graphshown) {
    case kBodeView: h.FreqRespGateTime = k.bodeGate; break;
    case kFractOctView:
      h.FractOctGateTime = k.fractOctGate;
      h.FractOctRes = k.fractOctRes;
      break;
    case kPsycView:
      h.PsycLFResolution = k.psycLF;
      h.PsycGateTime = k.psycGate;
      break;
    default: break;
  }
}

}  // namespace

void RemoveFromAppliedList(DataPlotter& window, int32_t k) {
  const int32_t count = AppliedFilters[0].Count;
  if (count != 0) {
    // A negative or oversized count is treated as damage, just like a k outside the list.
    if (count < 0 || count > kMaxFilters || k < 0 || k >= count) {
      MsgBox("Error 8772");
      return;
    }
    // Each later entry moves down one place, the last slot is reset to a default record, and only
    // then does the count drop.
    for (int32_t i = k; i < count - 1; ++i)
      CopyFilterRecord(AppliedFilters[static_cast<size_t>(i + 1)], AppliedFilters[static_cast<size_t>(i)]);
    CopyFilterRecord(FilterRecord{}, AppliedFilters[static_cast<size_t>(count - 1)]);
    AppliedFilters[0].Count = count - 1;
  }
  window.RefreshAppliedFiltersList();
}

void AppliedFilterListBox_Click(DataPlotter& window) {
  const int32_t view = DisplayConfig.Graphshown;
  if (view != kBodeView && view != kFractOctView && view != kPsycView) {
    MsgBox("User Error: A frequency response must be shown to make filter adjustments");
    return;
  }
  if (ResultsDataSetInfo[0].NumInSet < 1) {
    MsgBox("User Error: Measurement data must be loaded to set EQ control");
    return;
  }
  const int32_t sampleRate = ResultsDataSetInfo[0].SampleRate;
  if (!CheckEmulationSampleRate(AppliedFilters, sampleRate)) return;

  int32_t i = -1;
  int32_t shownBy = 0;
  GraphFrame kept;
  int16_t keptAverage = 0;
  {
    WaitCursor hourglass;
    i = SelectedLine(window.AppliedFilterListBox);
    const int32_t count = std::clamp(AppliedFilters[0].Count, 0, kMaxFilters);
    if (i < 0 || i >= count) {
      MsgBox("Error 8234");
      return;
    }
    const FilterRecord& f = AppliedFilters[static_cast<size_t>(i)];
    // The message does not stop the handler; the editor still opens for that filter.
    if (f.Kind != 2 && f.Kind != 3 && f.Kind != 4) MsgBox("Error: 6557");
    shownBy = f.Graphshown;
    // The curves saved are those of the view the filter was made on, which may differ from the
    // view now shown.
    if (const CurveArray* curves = ViewCurves(shownBy)) SpareCurves = *curves;
    kept = FreqGraphFrame;
    keptAverage = DisplayConfig.Average;
    // Averaging is forced on for the editor and the caller's setting is put back afterwards.
    DisplayConfig.Average = kTrue;
  }
  const KeptSettings settings = Keep(ResultsDataSetInfo[0]);

  LevelSet* editor = Forms::Get<LevelSet>();
  // The form is unloaded whether or not initialisation let it show.
  if (editor->InitializeLevelSet(i)) ShowModal(editor);
  Forms::Unload<LevelSet>();

  WaitCursor hourglass;
  // Delete relists the box, which leaves no line selected: the view's curves then
  // stay as the editor left them.
  if (SelectedLine(window.AppliedFilterListBox) >= 0 && i < std::clamp(AppliedFilters[0].Count, 0, kMaxFilters)) {
    // The curves go back to the view the filter names now, while the header settings go back for
    // the view it named before the editor ran.
    const int32_t now = AppliedFilters[static_cast<size_t>(i)].Graphshown;
    if (CurveArray* curves = ViewCurves(now)) *curves = SpareCurves;
    Restore(ResultsDataSetInfo[0], settings, shownBy);
  }
  DisplayConfig.Graphshown = view;
  // The whole frame, as the editor's drawing of the averages rewrote more than its
  // limits, and the frame goes into the measurement file.
  FreqGraphFrame = kept;
  DisplayConfig.Average = keptAverage;
  window.SetAverageBox(keptAverage != 0);
  window.RefreshAppliedFiltersList();
  // Redraws from the filed curves instead of recomputing them.
  window.DisplayResults(kRedrawFiledCurves);
}

}  // namespace zentor
