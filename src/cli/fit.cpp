// `zentor fit`: opens a measurement set, shows the chosen view of a curve, fits
// as the Fit button does, applies every listed mode as the new-filter dialog's
// Apply does, and saves the applied list as an .EQ file (and the settings report).
#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>

#include "cli/commands.h"
#include "cli/headless.h"
#include "cli/outputs.h"
#include "base/text_number.h"
#include "core/helpers.h"
#include "core/records.h"
#include "display/display_options.h"
#include "display/view_state.h"
#include "eqdesign/eq_opt.h"
#include "eqdesign/eq_report.h"
#include "eqdesign/fit_commands.h"
#include "eqdesign/fit_limits_store.h"
#include "eqdesign/fit/fit_quality.h"
#include "eqdesign/modes_list.h"
#include "eqdesign/user_select.h"
#include "exchange/filter_export.h"
#include "mainwindow/data_plotter.h"
#include "platform/forms.h"

namespace zentor::cli {

// The option table is the help text that is printed. Fit reads the one positional argument, the
// IN.cfa of the usage line, from args.positional[0].
const SubcommandSpec kFitSpec{
    "fit",
    "IN.cfa --eq OUT.EQ [OPTIONS]",
    "Fits filters to a measured response as the Fit button does, applies every listed mode\n"
    "and saves the applied filters as an .EQ file.",
    {{"--eq", "OUT.EQ", "the filter file to write"},
     {"--report", "OUT.txt", "also write the settings report (Textual EQ Settings List)"},
     {"--curve", "N", "the curve to fit (default 1)"},
     {"--average", "", "fit the average of the curves"},
     {"--view", "bode|fractoct|psyc", "the frequency view the fit works on (default bode)"},
     {"--gate", "MS", "the view's gate time in ms (bode 0.1 to 2000, fractoct 1 to 2000): the bode\n"
                      "view shows 1000/MS Hz up to a top that falls as MS grows, the fractoct view\n"
                      "resolves down to 1000/MS Hz. Without it, the view's own gate (bode 10 ms,\n"
                      "fractoct 50 ms at first) if it shows the whole fit range, else the gate\n"
                      "nearest it that does; the output names it. A range no gate shows is refused"},
     {"--range", "LO:HI", "the fit range in Hz (default 25:80)"},
     {"--model", "1..5", "the parametric equaliser model the filters are snapped to:\n" + ParametricModelsHelp()},
     {"--max-boost", "DB", "no filter boosts more (0 to 20; 0 cuts only; default the Fit Limits')"},
     {"--max-filters", "N", "at most N filters (1 to 75)"},
     {"--target", "FILE", "correct towards a target curve: lines of \"frequency dB\""},
     {"--bass-lift", "DB:HZ", "correct towards a bass lift of 0 to 12 dB below a corner of 40 to 300 Hz"},
     {"--force", "", "replace existing output files"},
     {"--json", "", "one JSON object on standard output"},
     {"--help", "", "this text"}},
    1,
    1};

namespace {

// The frequency view and its gate through the display-options window's Apply.
void ShowView(DataPlotter& main, HeadlessDialogs& dialogs, const std::string& view, std::optional<double> gate) {
  // The handler is queued before FrequencyOptions is triggered because the display-options window
  // opens modally inside that trigger. The handler answers the window only if it is a
  // DisplayControlForm; any other dialog is returned unanswered.
  main.FreqBut->click();
  bool applied = false;
  dialogs.QueueModal([&](QDialog* d) {
    auto* o = qobject_cast<DisplayControlForm*>(d);
    if (o == nullptr) return 0;
    if (view == "bode") o->FFTRadio->click();
    else if (view == "fractoct") o->FractOctRadio->click();
    else o->PsycRadio->click();
    // The gate goes into the bode field for the bode view and into the fractoct field otherwise.
    // Fit refuses --gate for psyc, so a user-given gate never reaches that view.
    if (gate) (view == "bode" ? o->BodeGateTimeText : o->FractOctGateTimeText)->setText(QString::number(*gate));
    o->Apply->click();
    applied = true;
    return 0;
  });
  main.FrequencyOptions->trigger();
  // If the handler never ran, the view was not applied and the command fails without a message of
  // its own.
  if (!applied) throw CommandFailed("");
}

// Copies each applied filter's centre and its two Q values into a SingularityListRecord, the form
// CorrectedResponseDb takes. The count from AppliedFilters[0].Count is clamped to 0..kMaxFilters,
// so a stray count cannot index past the arrays.
SingularityListRecord AppliedAsSet() {
  SingularityListRecord set;
  const int32_t n = std::clamp<int32_t>(AppliedFilters[0].Count, 0, kMaxFilters);
  for (int32_t i = 0; i < n; ++i) {
    const FilterRecord& f = AppliedFilters[static_cast<size_t>(i)];
    set.Freq[static_cast<size_t>(i)] = f.Freq1;
    set.Q1[static_cast<size_t>(i)] = f.Q1;
    set.Q2[static_cast<size_t>(i)] = f.Q2;
  }
  set.Count = n;
  return set;
}

}  // namespace

// Builds "1 A, 2 B, 3 C,\n4 D, 5 E" from the emulation names, breaking after the third so the
// --model help stays two lines.
std::string ParametricModelsHelp() {
  std::string text;
  for (int32_t code = 1; code <= 5; ++code)
    text += std::to_string(code) + " " + std::string(EmulationModelName(code)) + (code == 3 ? ",\n" : code < 5 ? ", " : "");
  return text;
}

// Requires code 1..5 because it indexes buttons[code - 1]. Fit calls it only for a non-zero
// --model, and Whole has already bounded that to 1..5. The handler is queued before EQEmulation is
// triggered, for the same reason as in ShowView.
void ChooseParametricModel(HeadlessSession& session, int32_t code) {
  session.Dialogs().QueueModal([code](QDialog* d) {
    auto* o = qobject_cast<EQOpt*>(d);
    if (o == nullptr) return 0;
    QRadioButton* buttons[] = {o->ParametricBFDEmulatorBut, o->CookParametric, o->ParametricClassicEng,
                               o->BehringerFBQ2496Parm, o->BehringerDCX2496Parm};
    buttons[code - 1]->click();
    d->accept();
    return d->result();
  });
  session.Main().EQEmulation->trigger();
}

// Every option is validated, and the outputs are checked, before the headless session opens
// anything. The run then opens the file, chooses the model and view, checks the range, selects the
// curve, fits, applies, saves the .EQ and then the report, and prints. Any failure throws before
// outputs.Keep is reached.
int Fit(const Arguments& args) {
  const std::string in = args.positional[0];
  if (!args.Has("--eq")) throw UsageError("--eq OUT.EQ is needed");
  const std::string view = args.Choice("--view", {"bode", "fractoct", "psyc"}, "bode");
  if (args.Has("--curve") && args.Has("--average")) throw UsageError("--curve and --average cannot be given together");
  std::optional<double> gate;
  if (args.Has("--gate")) {
    if (view == "psyc") throw UsageError("--gate applies to the bode and fractoct views (psyc has its own settings)");
    // The lowest gate depends on the view: 0.1 ms for bode and 1 ms for fractoct. Both views share
    // the 2000 ms top.
    gate = args.Real("--gate", view == "bode" ? 0.1 : 1, 2000, 0);
  }
  double low = 25, high = 80;
  args.Pair("--range", 1, 24000, low, high);
  const int32_t model = args.Whole("--model", 1, 5, 0);
  const bool force = args.Has("--force");
  if (args.Has("--target") && args.Has("--bass-lift")) throw UsageError("--target and --bass-lift cannot be given together");
  std::string fault;
  FitLimits limits = LoadFitLimits(&fault);
  // The stored Fit Limits are the defaults. --max-boost and --max-filters replace them for this
  // run only.
  limits.MaxBoostDb = args.Real("--max-boost", 0, 20, limits.MaxBoostDb);
  limits.MaxFilters = args.Whole("--max-filters", 1, kMaxFilters, limits.MaxFilters);
  double lift = 0, corner = 0;
  // Pair bounds both numbers to 0..300, and the narrower limits are checked afterwards. For
  // example, "6:80" is accepted, while "6:30" (corner below 40) and "15:80" (lift above 12) are
  // refused.
  if (args.Pair("--bass-lift", 0, 300, lift, corner)) {
    if (lift > 12 || corner < 40)
      throw UsageError("--bass-lift must be DB:HZ with 0 to 12 dB and 40 to 300 Hz (given \"" + args.Text("--bass-lift") + "\")");
    limits.Target = FitTarget{};
    limits.Target.Kind = FitTarget::Shape::BassLift;
    limits.Target.LiftDb = lift;
    limits.Target.CornerHz = corner;
  }
  if (args.Has("--target")) {
    FitTarget target;
    target.Kind = FitTarget::Shape::File;
    // The text LoadTargetFile returns becomes the failure message. An empty return means the file
    // loaded into target.
    if (const std::string why = LoadTargetFile(args.Text("--target"), target); !why.empty()) throw CommandFailed(why);
    limits.Target = target;
  }
  // The names the save commands give the files.
  const std::string eq = Outputs::Named("--eq", args.Text("--eq"), "EQ");
  const std::string report = args.Has("--report") ? Outputs::Named("--report", args.Text("--report"), "txt") : "";
  Outputs outputs(force, {in, args.Text("--target")});
  // This check runs before the session starts, so a refused output path fails before the input is
  // opened.
  outputs.Check(report.empty() ? std::vector<std::string>{eq} : std::vector<std::string>{eq, report});

  HeadlessSession session(true);
  session.Dialogs().MayReplace(outputs.Paths());
  // The options stand in for the stored limits for this run only.
  OverrideFitLimits(limits);
  // The destructor clears the override on every exit, including throws, so the stored limits apply
  // again afterwards.
  struct Restore {
    ~Restore() { OverrideFitLimits(std::nullopt); }
  } restore;
  DataPlotter& main = session.Main();
  HeadlessDialogs& dialogs = session.Dialogs();
  // The queued name answers the open dialog that OpenFile_Click shows.
  dialogs.QueueFile(in);
  main.OpenFile_Click();
  const int32_t loaded = ResultsDataSetInfo[0].NumInSet;
  if (loaded < 1) throw CommandFailed("");
  // --curve is read only now because its upper bound is the number of curves the file held. For
  // example, a set of three accepts 1 to 3.
  const int32_t curve = args.Whole("--curve", 1, loaded, 1);

  // The model is chosen before the fit, so the fit works with that emulation already set.
  if (model != 0) ChooseParametricModel(session, model);
  ShowView(main, dialogs, view, gate);
  // The range is checked on the view's curve before the fit; every curve of a set
  // has the same points. Without --gate a gate that shows the range is chosen.
  const int32_t shownView = view == "bode" ? kBodeView : view == "fractoct" ? kFractOctView : kPsycView;
  // With --average, k is 0. The range check uses curve 0 of the view, and the deviation later uses
  // curve 0 of AverageCurves.
  const size_t k = args.Has("--average") ? 0 : static_cast<size_t>(curve - 1);
  const CurveArray& viewCurves = shownView == kBodeView ? BodeCurves : shownView == kFractOctView ? FractOctCurves : PsycCurves;
  FitView fitView = FitViewOf(main, shownView, static_cast<int32_t>(k));
  // The gate the view opened with is kept so that the text output can say whether it was replaced.
  const double ownGate = fitView.gateMs;
  std::string misses = FitRangeMisses(viewCurves[k], low, high, fitView, FitRangeReader::CommandLine);
  // Only a missing --gate is replaced by one that shows the range; a user-given gate that misses
  // is refused. If GateShowingRange finds none, misses stays non-empty and the run fails below.
  if (!misses.empty() && !gate) {
    if (const std::optional<double> g = GateShowingRange(viewCurves[k], low, high, fitView)) {
      ShowView(main, dialogs, view, *g);
      fitView = FitViewOf(main, shownView, static_cast<int32_t>(k));
      misses = FitRangeMisses(viewCurves[k], low, high, fitView, FitRangeReader::CommandLine);
    }
  }
  // The psyc view has no gate, so its JSON gate is null.
  const Json gateJson = shownView == kPsycView ? Json() : Json(static_cast<float>(fitView.gateMs));
  // A fit that cannot run or finds nothing says why, also in the JSON object.
  const auto fail = [&](const std::string& why) {
    if (args.Has("--json")) {
      Json j = Json::MakeObject();
      j.Set("range_hz", Json(Json::Array{Json(low), Json(high)}));
      j.Set("gate_ms", gateJson);
      j.Set("modes", Json::MakeArray());
      j.Set("message", why);
      PrintJson(j);
    }
    return CommandFailed(why);
  };
  if (!misses.empty()) throw fail(misses);
  if (args.Has("--average")) {
    main.avg->click();
  } else {
    main.CurveNumberText->setText(QString::number(curve));
    // Key code 13 is Enter, so the typed curve number is taken as if a user pressed it.
    main.CurveNumberText_KeyPress(13);
  }
  // The fit range is set after the curve is chosen and before the Fit button is clicked, which
  // fits over it.
  main.SetFitRange(low, high);

  Progress progress;
  progress.Show("fitting");
  main.FitFiltersBut->click();
  // The list count is clamped to 0..kMaxModes before it is used to index ModesListContents.
  const int32_t modes = std::clamp<int32_t>(ModesListContents[0].Count, 0, kMaxModes);
  if (modes == 0) {
    // The list's own line when the fit ran and found nothing; a refusal has said why.
    const QListWidgetItem* line = main.ModesList->count() == 1 ? main.ModesList->item(0) : nullptr;
    if (line != nullptr && line->text() == "No Modes Found") throw fail(line->text().toStdString());
    throw CommandFailed("");
  }
  const std::vector<NullRange> nulls = ListedNulls();
  // ApplyAllModes returns how many modes were applied; none applied fails the run.
  if (ApplyAllModes(main) < 1) throw CommandFailed("");

  dialogs.QueueFile(eq);
  // The .EQ file is saved before the report, so a failing report still follows a written .EQ file.
  // Keep is then not reached.
  if (!main.SaveEQModel_Click()) throw CommandFailed("");
  if (!report.empty()) {
    dialogs.QueueFile(report);
    const size_t before = dialogs.Messages().size();
    main.TextEQ->trigger();
    // A report is judged written only if no dialog message appeared while TextEQ ran. Any message
    // fails the run.
    if (dialogs.Messages().size() != before) throw CommandFailed("");
  }

  // Deviation over the range of the curve the fit worked on, before and after.
  const CurveArray* shown = args.Has("--average")  ? &AverageCurves
                            : view == "bode"       ? &BodeCurves
                            : view == "fractoct"   ? &FractOctCurves
                                                   : &PsycCurves;
  const CurveRecord& fitted = (*shown)[k];
  // The point count is clamped to 0..kMaxCurvePoints before the spans are built over the arrays.
  const auto n = static_cast<size_t>(std::clamp(fitted.NumPoints, 0, kMaxCurvePoints));
  const std::span<const float> f(fitted.XValues.data(), n), dB(fitted.YValues.data(), n);
  const ModalConstants& m = main.GetModalConstants();
  // Against the target where one is set, else about the response's own line.
  const std::vector<float> target = AnchoredTargetDb(limits, f, dB, m.MinFreq, m.MaxFreq);
  // levels is taken by value, so subtracting the target leaves the caller's vector as it was.
  // Before measures the raw dB, and after measures the response corrected by the applied set.
  const auto deviation = [&](std::vector<float> levels) {
    if (target.empty()) return LogWeightedLineRmsDb(f, levels, m.MinFreq, m.MaxFreq);
    for (size_t i = 0; i < levels.size(); ++i) levels[i] -= target[i];
    return LogWeightedRmsDb(f, levels, m.MinFreq, m.MaxFreq);
  };
  const double before = deviation(std::vector<float>(dB.begin(), dB.end()));
  const double after = deviation(CorrectedResponseDb(f, dB, AppliedAsSet()));

  const PeakLevel net = AppliedSetPeak(std::span(AppliedFilters), JudgedRateHz());
  if (args.Has("--json")) {
    Json j = Json::MakeObject();
    Json range = Json::MakeArray();
    range.Push(m.MinFreq);
    range.Push(m.MaxFreq);
    // On success the range reported is the modal constants' MinFreq..MaxFreq. The fail object
    // reports the requested low and high.
    j.Set("range_hz", range);
    j.Set("gate_ms", gateJson);
    Json listed = Json::MakeArray(), applied = Json::MakeArray();
    for (int32_t i = 0; i < modes; ++i) {
      const FilterRecord& mode = ModesListContents[static_cast<size_t>(i)];
      Json entry = FilterJson(mode);
      entry.Set("null", ModeOnNull(mode));
      listed.Push(entry);
    }
    for (int32_t i = 0; i < AppliedFilters[0].Count; ++i) applied.Push(FilterJson(AppliedFilters[static_cast<size_t>(i)]));
    j.Set("modes", listed);
    j.Set("applied", applied);
    j.Set("rms_before_db", static_cast<float>(before));
    j.Set("rms_after_db", static_cast<float>(after));
    // Rounded to the hundredth: the figure is known far better, and a user reads it off.
    j.Set("max_net_boost_db", std::round(net.db * 100) / 100 + 0.0);
    // A peak frequency of zero or below is printed as null.
    j.Set("max_net_boost_hz", net.hz > 0 ? Json(std::round(net.hz * 100) / 100) : Json());
    // The stretches deeper than the boost limit, which no filter fills.
    Json deep = Json::MakeArray();
    for (const NullRange& null : nulls) {
      Json pair = Json::MakeArray();
      pair.Push(std::round(null.LowHz * 100.0) / 100);
      pair.Push(std::round(null.HighHz * 100.0) / 100);
      deep.Push(pair);
    }
    j.Set("nulls", deep);
    PrintJson(j);
  } else {
    std::string text;
    for (int32_t i = 0; i < AppliedFilters[0].Count; ++i) text += FilterLine(AppliedFilters[static_cast<size_t>(i)]) + "\n";
    char buf[160];
    std::snprintf(buf, sizeof buf, "RMS deviation %.2f to %.2f Hz: %.2f dB before, %.2f dB after\n", m.MinFreq,
                  m.MaxFreq, before, after);
    std::string deep;
    for (const NullRange& null : nulls) deep += NullLine(null) + "\n";
    std::string gateLine;
    // The three cases, with examples: given --gate 20, "Gate 20 ms"; no --gate and the view's 10
    // ms kept, "Gate 10 ms (no --gate: the view's own)"; no --gate and 10 ms replaced by 40, "Gate
    // 40 ms (no --gate: the view's own 10 ms does not show the fit range)".
    if (shownView != kPsycView)
      gateLine = "Gate " + FormatSingle(static_cast<float>(fitView.gateMs)) + " ms" +
                 (gate                         ? ""
                  : fitView.gateMs == ownGate ? " (no --gate: the view's own)"
                                              : " (no --gate: the view's own " + FormatSingle(static_cast<float>(ownGate)) +
                                                    " ms does not show the fit range)") +
                 "\n";
    // The text prints in this order: the applied filter lines, the gate, the RMS line, the net
    // boost, the nulls, and then the saved names.
    std::fputs((text + gateLine + buf + NetBoostText(net) + "\n" + deep + "saved " + eq + (report.empty() ? "" : " and " + report) + "\n").c_str(), stdout);
  }
  // This is reached only after every step succeeded; any earlier throw skips it.
  outputs.Keep();
  return 0;
}

}  // namespace zentor::cli
