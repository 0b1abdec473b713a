// The applied-filter list, the list of all modes, the new-filter, emulation and
// filter-editor dialogs, the equaliser settings report and the fit limits, on
// the started main window.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QFile>
#include <QFileDevice>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTest>
#include <set>

#include "base/atomic_file.h"
#include "base/text_number.h"
#include "display/graph_frame.h"
#include "display/view_state.h"
#include "eqdesign/applied_filter_list.h"
#include "eqdesign/applied_filters.h"
#include "eqdesign/eq_dialog_links.h"
#include "eqdesign/eq_list_fixture.h"
#include "eqdesign/eq_opt.h"
#include "eqdesign/eq_report.h"
#include "eqdesign/fit_corpus.h"
#include "eqdesign/filter_edit_links.h"
#include "eqdesign/fit_commands.h"
#include "eqdesign/fit_limits_form.h"
#include "eqdesign/fit_limits_store.h"
#include "eqdesign/level_set.h"
#include "eqdesign/modes_list.h"
#include "mainwindow/filter_file.h"
#include "mainwindow/measurement_file.h"
#include "platform/help.h"
#include "support/curve_sets.h"

namespace zentor {
namespace {

using test::AddMeasured;
using test::Lines;
using test::MakeFilter;
using test::HalfGainWidthOctaves;
using test::SetApplied;
using Texts = std::vector<std::string>;

// Fixture over test::EqListTest that adds Relist, the step most tests here repeat: rebuild the
// applied list, then read back its lines.
class AppliedListTest : public test::EqListTest {
 protected:
  // Relisting rewrites AppliedFilters as well as the box: it sorts the records and, under some
  // emulation codes, sets each record's code and snaps its frequency, so tests call it before they
  // read records too.
  Texts Relist() {
    w->RefreshAppliedFiltersList();
    return Lines(w->AppliedFilterListBox);
  }
};

// The level comes from the Q pair: 20·log10(4/2) ≈ 6.02 dB. It is positive when Q1 is negative and
// negative when Q1 is positive, and the Q shown is √(4·2) ≈ 2.83.
TEST_F(AppliedListTest, LinesShowLevelWidthAndRoundedFrequency) {
  FilterRecord boost;
  boost.Kind = 2, boost.Freq1 = test::kTwoPiF * 1000, boost.Q1 = -4, boost.Q2 = 2;
  FilterRecord cut = boost;
  // Frequencies are stored as angular values, hence kTwoPiF; 2000.006 Hz shows the rounding, as
  // 2000.01 here and 2000 in the modes list.
  cut.Freq1 = test::kTwoPiF * 2000.006f;
  cut.Q1 = 4;
  // Given cut first and boost second, the boost at 1000 Hz is listed first, so relisting orders by
  // frequency.
  SetApplied({cut, boost});
  EXPECT_EQ(Relist(), (Texts{"1000 Hz, Q:2.83 L:6.02 dB", "2000.01 Hz, Q:2.83 L:-6.02 dB"}));

  // The modes list truncates the same frequency.
  ModesListContents[0] = AppliedFilters[1];
  // ModesListContents is filled by hand here, so only AllModesLine's own formatting is checked:
  // the "1." prefix and the truncated 2000.
  EXPECT_EQ(AllModesLine(ModesListContents[0]).substr(0, 11), "1. 2000 Hz,");

  // Under codes 1 and 4 the width is a bandwidth in sixtieths of an octave; per60 > bw + 8 asks
  // for at least one character between the 8-character " Hz, BW:" and "/60 L:".
  for (int32_t code : {1, 4}) {
    w->SetParametricEmulation(code);
    for (const std::string& line : Relist()) {
      const size_t bw = line.find(" Hz, BW:"), per60 = line.find("/60 L:");
      EXPECT_TRUE(bw != std::string::npos && per60 > bw + 8 && line.ends_with(" dB")) << code << ": " << line;
    }
  }
  // Code 5 goes back to the Q form of the first relist.
  w->SetParametricEmulation(5);
  for (const std::string& line : Relist()) EXPECT_NE(line.find(" Hz, Q:"), std::string::npos) << line;
  // None of the relists above raised a message box.
  EXPECT_TRUE(dialogs.MessageTexts().empty());
}

TEST_F(AppliedListTest, SortsStablyAndFollowsEachFamilysCode) {
  // Filter c is kind 3 at 100 Hz under code 3. Filters a and b share 500 Hz and differ only by
  // curve, so their order shows whether equal keys get swapped.
  FilterRecord a = MakeFilter(2, 500, -6, 3), b = MakeFilter(4, 500, 4, 2), c = MakeFilter(3, 100, 3, 1.4f, 3);
  a.Curve = 1;
  b.Curve = 2;
  SetApplied({a, b, c});
  for (int pass = 0; pass < 3; ++pass) {  // equal frequencies keep their order: curves 1 then 2
    // Count lives in element 0, and after sorting element 0 is c, the kind-3 filter at 100 Hz.
    EXPECT_EQ((std::vector<int32_t>{static_cast<int32_t>(Relist().size()), AppliedFilters[0].Count,
                                    AppliedFilters[0].Kind, AppliedFilters[1].Curve, AppliedFilters[2].Curve}),
              (std::vector<int32_t>{3, 3, 3, 1, 2}));
  }
  // Filter a sits at index 1 after sorting; its frequency is kept so the snap below can be seen to
  // move it.
  const float unsnapped = AppliedFilters[1].Freq1;
  // The parametric code reaches the kind-2 and kind-4 records only. Indices 1 and 2 take code 4
  // and a frequency equal to its own quantization, while the kind-3 record keeps code 3 until the
  // graphic code is set.
  w->SetParametricEmulation(4);
  Relist();
  for (size_t i : {1u, 2u})
    EXPECT_EQ(std::pair(AppliedFilters[i].EQEmulationCode, AppliedFilters[i].Freq1),
              std::pair(4, QuantizeEmulatedFrequency(4, AppliedFilters[i].Freq1)));
  EXPECT_NE(AppliedFilters[1].Freq1, unsnapped);
  EXPECT_EQ(AppliedFilters[0].EQEmulationCode, 3);
  // Setting the graphic code to 5 snaps the kind-3 record in the same way.
  w->SetGraphicEmulation(5);
  Relist();
  EXPECT_EQ(std::pair(AppliedFilters[0].EQEmulationCode, AppliedFilters[0].Freq1),
            std::pair(5, QuantizeEmulatedFrequency(5, AppliedFilters[0].Freq1)));
}

// Relisting stops at the first record with no level and reports it once, so the 400 Hz filter
// after it gets no line.
TEST_F(AppliedListTest, EveryEntryGetsItsLineUntilOneHasNoLevel) {
  FilterRecord odd = MakeFilter(7, 100, -6, 3);
  // An unknown kind under an unknown code is still listed, with its Q1 as stored, and its code 9
  // is left alone.
  odd.EQEmulationCode = 9;
  FilterRecord broken = MakeFilter(2, 300, -6, 3);
  // A Q1 of 0 gives this record no level.
  broken.Q1 = 0;
  SetApplied({odd, MakeFilter(2, 200, -6, 3), broken, MakeFilter(2, 400, -6, 3)});
  // Queues the one message box that this relist is expected to raise.
  dialogs.ExpectMessage();
  const Texts lines = Relist();
  EXPECT_EQ(dialogs.MessageTexts(), Texts{"Error 5823"});
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "100 Hz, Q:" + FormatSingle(odd.Q1) + " L:-6 dB");  // its Q as stored
  EXPECT_EQ(AppliedFilters[0].EQEmulationCode, 9);
}

// AddMeasured takes a curve, a frequency, Q1 and Q2. Q1 5 with Q2 2 is a 20·log10(2.5) ≈ 7.96 dB
// peak, listed as the cut "L: -7.9".
TEST_F(AppliedListTest, ListsNarrowCutsOfAllCurvesInAlternatingOrder) {
  AddMeasured(0, 200, 5, 2);
  AddMeasured(0, 60, 1.0f, 0.5f);  // Q1 of 1.0: not listed
  AddMeasured(0, 80, -5, 2);       // a boost: not listed
  // 20·log10(8/2) ≈ 12.04 dB, listed as "-12". The line's number "3." is the curve index 2 plus
  // one.
  AddMeasured(2, 100, 8, 2);
  AddMeasured(32, 50, 8, 2);  // the average's set is not listed
  // Opening a filter file gets the real list, and the list's controls are on.
  EXPECT_TRUE(static_cast<bool>(FileCommandHooks.UpdateAppliedFiltersList));
  const std::set<std::string> on{"CompModes", "ModesList", "TextEQ", "ErrSelect", "EQEmulation"};
  // Each control named in `on` must be enabled; the others may be in either state.
  for (const auto& c : w->LinkedControls()) EXPECT_TRUE(c.enabled || !on.contains(c.control)) << c.control;
  // The first click sorts ascending and the second descending: CompModes toggles the order each
  // time.
  MainWindowHooks.CompModes_Click();
  EXPECT_EQ(Lines(w->ModesList), (Texts{"3. 100 Hz, Q:8 L: -12", "1. 200 Hz, Q:5 L: -7.9"}));
  // Count is held in the first listed entry, which is curve 2's 100 Hz mode.
  EXPECT_EQ(std::pair(ModesListContents[0].Count, ModesListContents[0].Curve), std::pair(2, 2));
  MainWindowHooks.CompModes_Click();
  EXPECT_EQ(Lines(w->ModesList), (Texts{"1. 200 Hz, Q:5 L: -7.9", "3. 100 Hz, Q:8 L: -12"}));

  // While busy, the click neither reorders the list (it stays descending, 200 Hz first) nor opens
  // a mode dialog.
  w->SetBusy(kTrue);
  MainWindowHooks.CompModes_Click();
  MainWindowHooks.ModesList_Click(0);  // no dialog while busy
  EXPECT_EQ(Lines(w->ModesList).front(), "1. 200 Hz, Q:5 L: -7.9");
  w->SetBusy(kFalse);

  // Lines of other writers name no mode.
  w->ShowListLines(std::vector<std::string>{"Similarity"});
  // With Count at 0, the click on row 0 has no mode to open, and no dialog is queued for it.
  EXPECT_EQ(ModesListContents[0].Count, 0);
  MainWindowHooks.ModesList_Click(0);
}

// 27 curves of 75 cuts each give 2025 modes. Frequencies fall by 0.5 Hz from 2000 Hz, so no two
// are equal.
TEST_F(AppliedListTest, StopsAtTwoThousandModes) {
  for (int32_t c = 0; c < 27; ++c)
    for (int32_t e = 0; e < 75; ++e) AddMeasured(c, 2000.0f - static_cast<float>(c * 75 + e) * 0.5f, 3, 1);
  dialogs.ExpectMessage();
  MainWindowHooks.CompModes_Click();
  EXPECT_EQ(dialogs.MessageTexts(),
            Texts{"User Error: Too many filters are found to list all of them: Grab a smaller frequency range for "
                  "filter fit or delete some measurement results"});
  const Texts lines = Lines(w->ModesList);
  // The list stops at 2000 entries: 26 full curves give 1950, and curve 27 gets its first 50, so
  // the last line begins "27. ".
  ASSERT_EQ(std::pair(ModesListContents[0].Count, lines.size()), std::pair(2000, size_t{2000}));
  // Modes stay in the order found, not sorted, so the first is curve 1's 2000 Hz mode.
  EXPECT_EQ(lines.front().substr(0, 12), "1. 2000 Hz, ") << "in the order found";
  EXPECT_EQ(lines.back().substr(0, 4), "27. ");
}

// 20·log10(40/2) ≈ 26 dB. Under codes 2 and 3 the dialog holds the level to 20 dB by raising Q2 to
// 40/10 = 4.
TEST_F(AppliedListTest, NewFilterLimitsSnapsAndWarns) {
  AddMeasured(0, 100, 40, 2);  // a 26 dB peak
  // Marks curve 1 as an average, which the dialog warns of.
  SingularityList[1].Average = kTrue;
  AddMeasured(1, 150, 6, 2);
  // A Q1 of 0 means no level and no listing, so two modes remain.
  AddMeasured(1, 250, 0, 2);
  MainWindowHooks.CompModes_Click();
  ASSERT_EQ(ModesListContents[0].Count, 2);

  // Codes 2 and 3 keep the measured kind 4 and the exact frequency. Codes 1, 4 and 5 give kind 2,
  // with the frequency snapped to that code's steps.
  for (int32_t code : {2, 3, 1, 4, 5}) {
    w->SetParametricEmulation(code);
    ClickMode(0, [&](UserSelect* u) {
      const FilterRecord& m = u->Working();
      EXPECT_EQ(u->windowTitle(), "Cut Filter");
      EXPECT_TRUE(u->WarningAverageLabel->isVisibleTo(u));
      if (code == 2 || code == 3) {
        EXPECT_FLOAT_EQ(m.Q2, 4.0f) << "held to 20 dB";
        EXPECT_EQ(std::pair(m.Freq1, m.Kind), std::pair(test::kTwoPiF * 100, 4)) << "the kind kept";
        // The text boxes show the frequency in hertz and the measured Q1, not the held Q2.
        EXPECT_EQ(u->FreqText->text() + " " + u->QText->text(), "100 40");
      } else {
        EXPECT_EQ(m.Kind, 2) << code;
        EXPECT_EQ(m.Freq1, QuantizeEmulatedFrequency(code, m.Freq1));
      }
      if (code == 2) Screenshot(u, "zentor_user_select.png");
      u->Cancel->click();
    });
  }
  // The second listed mode's dialog hides the average warning.
  ClickMode(1, [](UserSelect* u) { EXPECT_FALSE(u->WarningAverageLabel->isVisibleTo(u)); u->Cancel->click(); });
  // The applied count, the remaining measured entry and the unsaved flag are all unchanged after
  // the cancels.
  EXPECT_EQ((std::vector<int32_t>{AppliedFilters[0].Count, SingularityList[0].Count, w->EQResultsTakenButNotSaved}),
            (std::vector<int32_t>{0, 1, 0}))
      << "Cancel adds nothing";

  // A mode with no level keeps the caption it had.
  w->SetParametricEmulation(2);
  // Both the stored mode and the list's copy lose their level. The dialog reports this but keeps
  // the "Cut Filter" title it had.
  SingularityList[0].Q1[0] = 0;
  ModesListContents[0].Q1 = 0;
  dialogs.ExpectMessage();
  ClickMode(0, [](UserSelect* u) { EXPECT_EQ(u->windowTitle(), "Cut Filter"); u->Cancel->click(); });
  EXPECT_EQ(dialogs.MessageTexts(), Texts{"Error 8729"});
}

TEST_F(AppliedListTest, ApplyAddsInFrequencyOrderUpToTheLimit) {
  AddMeasured(0, 300, 6, 2);
  AddMeasured(1, 120, 5, 2);
  MainWindowHooks.CompModes_Click();
  MainWindowHooks.CompModes_Click();  // descending: 300 Hz first
  // Applying 300 Hz from curve 0 and then 120 Hz from curve 1 leaves the applied list sorted by
  // frequency, so curve 1's filter comes first.
  ClickMode(0, [](UserSelect* u) { u->Apply->click(); });
  ClickMode(1, [](UserSelect* u) { u->Apply->click(); });
  ASSERT_EQ(AppliedFilters[0].Count, 2);
  EXPECT_EQ(std::pair(AppliedFilters[0].Curve, AppliedFilters[1].Curve), std::pair(1, 0));
  EXPECT_EQ(Lines(w->AppliedFilterListBox).size(), 2u);
  EXPECT_EQ(AppliedFilters[1].Kind, 4) << "codes 2 and 3 keep the measured kind";
  EXPECT_EQ(w->EQResultsTakenButNotSaved, kTrue);

  // 75 filters fill the applied list, so the next Apply is refused with a message that names that
  // count.
  std::vector<FilterRecord> full(75, MakeFilter(2, 1000, -3, 2));
  SetApplied(full);
  dialogs.ExpectMessage();
  ClickMode(0, [](UserSelect* u) {
    // result() is set to -5 before Apply and is still -5 after it, which shows the dialog did not
    // close with another result.
    u->setResult(-5);
    u->Apply->click();
    EXPECT_EQ(u->result(), -5) << "stays open";
    u->Cancel->click();
  });
  EXPECT_EQ(dialogs.MessageTexts(),
            Texts{"Error 5852: 75 filters are applied already. Delete one before adding another."});
  EXPECT_EQ(AppliedFilters[0].Count, 75);
}

TEST_F(AppliedListTest, ApplyAllTakesEveryModeAsTheDialogWouldAndAsksBeforeReplacing) {
  AddMeasured(0, 100, 40, 2);  // held to 20 dB
  AddMeasured(0, 233, -3, 1);  // a boost
  AddMeasured(0, 150, 6, 2);
  AddMeasured(0, 250, 0, 2);  // no level: the dialog refuses it, Apply All leaves it out
  for (int32_t code : {2, 1, 4, 5}) {
    w->SetParametricEmulation(code);
    // CheckForCurveSingularities lists all four of curve 0's modes here, including the boost and
    // the one with no level.
    ASSERT_TRUE(CheckForCurveSingularities(*w, 0));
    const int32_t listed = ModesListContents[0].Count;
    ASSERT_EQ(listed, 4);
    std::vector<FilterRecord> byDialog;
    for (int row = 0; row < listed; ++row) {
      // Rows with no level are skipped, since the dialog refuses them; the other three are
      // recorded as the dialog would apply them.
      if (ModesListContents[static_cast<size_t>(row)].Q1 == 0) continue;
      ClickMode(row, [&](UserSelect* u) { byDialog.push_back(u->Working()); u->Cancel->click(); });
    }
    // A non-empty list makes Apply All ask first. No keeps the one filter; Yes, given through the
    // menu action, replaces it with the three modes.
    SetApplied({MakeFilter(2, 1000, -3, 2)});
    dialogs.ExpectMessage(MsgAnswer::No);
    w->ApplyAll->click();
    EXPECT_EQ(AppliedFilters[0].Count, 1) << "kept when the user says no";

    dialogs.ExpectMessage(MsgAnswer::Yes);
    w->ApplyAllModes->trigger();
    ASSERT_EQ(AppliedFilters[0].Count, 3) << code;
    // The dialog-built set is listed to get the reference lines. The applied list is then emptied,
    // so ApplyAllModes runs without a question.
    SetApplied(byDialog);
    const Texts oneByOne = Relist();
    dialogs.Clear();
    SetApplied({});
    EXPECT_EQ(ApplyAllModes(*w), 3) << "an empty list is replaced without asking";
    // Matching lines mean each filter has the same frequency, width and level text, under each
    // code.
    EXPECT_EQ(Lines(w->AppliedFilterListBox), oneByOne) << code;
    EXPECT_EQ(w->EQResultsTakenButNotSaved, kTrue);
  }
  EXPECT_EQ(dialogs.MessageTexts(), Texts{});

  // More modes than the list holds: the first 75 are applied and the rest named.
  for (int i = 0; i < 80; ++i) AddMeasured(2 + i / 70, 40.0f + static_cast<float>(i), 5, 2);
  MainWindowHooks.CompModes_Click();  // the cuts of every curve: 82
  dialogs.ExpectMessage(MsgAnswer::Yes);
  dialogs.ExpectMessage();
  // The first queued answer, Yes, replaces the list. The second takes the report that 82 − 75 = 7
  // modes were left out.
  EXPECT_EQ(ApplyAllModes(*w), 75);
  EXPECT_EQ(dialogs.MessageTexts().back(), "Error 5855: 7 modes were left out: the applied list holds 75 filters.");
}

TEST_F(AppliedListTest, DelRemovesTheClickedCurvesEntry) {
  AddMeasured(0, 100, 5, 2);
  AddMeasured(0, 200, 5, 2);
  AddMeasured(3, 150, 7, 2);
  AddMeasured(3, 400, 7, 2);
  MainWindowHooks.CompModes_Click();  // 100 (1), 150 (4), 200 (1), 400 (4)
  // Row 1 is curve 3's 150 Hz mode. Delete removes that entry, moves 400 Hz down to index 0 and
  // zeroes the slot it left.
  ClickMode(1, [](UserSelect* u) { u->Delete->click(); });
  EXPECT_EQ(SingularityList[0].Count, 2);
  ASSERT_EQ(SingularityList[3].Count, 1);
  EXPECT_EQ(std::pair(SingularityList[3].Freq[0], SingularityList[3].Freq[1]), std::pair(test::kTwoPiF * 400, 0.0f));
  // The modes list is rebuilt for curve 3 alone.
  EXPECT_EQ(Lines(w->ModesList).size(), 1u) << "the curve's remaining modes are listed";

  // The entry is gone already: the dialog stays open.
  MainWindowHooks.CompModes_Click();
  // Curve 40 holds no such entry, so Delete reports this and the dialog stays open until Cancel.
  ModesListContents[0].Curve = 40;
  dialogs.ExpectMessage();
  ClickMode(0, [](UserSelect* u) { u->Delete->click(); u->Cancel->click(); });
  EXPECT_EQ(dialogs.MessageTexts(), Texts{" Error 8724"});

  // The average's set removes and relists but has no fit curve to draw.
  AddMeasured(32, 90, 5, 2);
  bool ok = false;
  // Set 32, the average's, removes its entry and reports success through `ok`; set 33 reports
  // failure.
  RemoveResultMeasuredFilterSet(*w, 32, 0, ok);
  EXPECT_TRUE(ok && SingularityList[32].Count == 0);
  RemoveResultMeasuredFilterSet(*w, 33, 0, ok);
  EXPECT_FALSE(ok);
}

// The defaults are code 2 for parametric and 3 for graphic, the buttons checked when the options
// window opens.
TEST_F(AppliedListTest, EmulationChoiceTakesOverOnEveryClose) {
  SetApplied({MakeFilter(2, 1003, -6, 3), MakeFilter(3, 100, 3, 1.4f, 3)});
  const float unsnapped = AppliedFilters[0].Freq1;  // 1003 Hz, listed second
  // Closed without a click: codes stay, the list is built again all the same.
  Expect<EQOpt>([](EQOpt* o) {
    EXPECT_TRUE(o->CookParametric->isChecked() && o->GraphicClassicEng->isChecked());
    Screenshot(o, "zentor_eq_opt.png");
    // On reject the list is still rebuilt, yet the codes, the unsaved flag and the 1003 Hz
    // frequency stay as they were.
    o->reject();
  });
  w->ErrSelect->click();
  EXPECT_EQ(std::pair(w->GetParametricEQEmulation(), w->GetGraphicEQEmulation()), std::pair(2, 3));
  EXPECT_TRUE(Lines(w->AppliedFilterListBox).size() == 2 && w->EQResultsTakenButNotSaved == 0);
  EXPECT_EQ(AppliedFilters[1].Freq1, unsnapped);

  Expect<EQOpt>([](EQOpt* o) {
    // show() comes first so that close() acts like the title bar's close box on a visible window;
    // the click made before it still takes effect.
    o->show();
    o->BehringerFBQ2496Parm->click();
    o->close();  // the title bar's close box
  });
  w->EQEmulation->trigger();
  // Code 4 puts the 1003 Hz filter into bandwidth form and snaps its frequency.
  EXPECT_EQ(std::pair(w->GetParametricEQEmulation(), w->EQResultsTakenButNotSaved), std::pair(4, kTrue));
  const Texts lines = Lines(w->AppliedFilterListBox);
  EXPECT_NE(lines[1].find(" Hz, BW:"), std::string::npos) << lines[1];
  EXPECT_EQ(AppliedFilters[1].Freq1, QuantizeEmulatedFrequency(4, AppliedFilters[1].Freq1));

  // Clicking the button already ticked still marks the set changed.
  w->EQResultsTakenButNotSaved = 0;
  Expect<EQOpt>([](EQOpt* o) {
    // The graphic code stays 3, yet accepting after a click marks the set as changed.
    o->GraphicClassicEng->click();
    o->accept();
  });
  w->ErrSelect->click();
  EXPECT_EQ(std::pair(w->EQResultsTakenButNotSaved, w->GetGraphicEQEmulation()), std::pair(kTrue, 3));
}

// Reads a whole file; a file that cannot be opened reads as empty.
std::string Slurp(const std::string& path) {
  QFile f(QString::fromStdString(path));
  return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : "";
}

// The report's format: each line in double quotes, ended by CR LF.
std::string Quoted(const Texts& lines) {
  std::string out;
  for (const std::string& l : lines) out += "\"" + l + "\"\r\n";
  return out;
}

// Builds the expected report: a title and three sections (Graphic, Parametric, Modal), each with
// at most one setting line, then a blank line, the footer and two blank lines before the next
// heading.
Texts Report(const std::string& graphic, const std::string& parametric, const std::string& modal,
             const std::string& footer) {
  Texts t{"Mirabelt Zentor EQ Settings", "", "Graphic EQ Settings"};
  if (!graphic.empty()) t.push_back(graphic);
  t.insert(t.end(), {"", footer, "", "", "Parametric EQ Settings"});
  if (!parametric.empty()) t.push_back(parametric);
  t.insert(t.end(), {"", footer, "", "", "Modal EQ Parametric Settings"});
  if (!modal.empty()) t.push_back(modal);
  t.insert(t.end(), {"", footer});
  return t;
}

using EqReportTest = AppliedListTest;

TEST_F(EqReportTest, WholeFilesByteForByteAndLinesByEmulationCode) {
  const std::string path = TempPath("r.txt");
  SetApplied({});
  ASSERT_TRUE(WriteEQSettingsReport(path, AppliedFilters));
  // An empty set gives three empty sections, each followed by the footer "No Settings Required".
  EXPECT_EQ(Slurp(path), Quoted(Report("", "", "", "No Settings Required")));

  FilterRecord boost;
  // Under code 2 a 6.02 dB boost reports as "Level = 6 dB", and √(4·2) ≈ 2.83 as "Q:2.8".
  boost.Kind = 2, boost.EQEmulationCode = 2, boost.Freq1 = test::kTwoPiF * 1000, boost.Q1 = -4, boost.Q2 = 2;
  FilterRecord flat = MakeFilter(2, 500, 0, 2);  // 0 dB: not listed
  // Setting Q2 equal to |Q1| makes the level exactly 0 dB, and the footer turns to the zero-dB
  // note.
  flat.Q2 = std::fabs(flat.Q1);
  SetApplied({flat, boost});
  ASSERT_TRUE(WriteEQSettingsReport(path, AppliedFilters));
  EXPECT_EQ(Slurp(path),
            Quoted(Report("", "Freq = 1000Hz  Level = 6 dB Q:2.8", "", "Controls set to zero dB are not listed")));

  // ISO bands, given without relisting.
  auto iso = [](float hz) {
    FilterRecord f = MakeFilter(3, hz, -3, 2, 1);
    f.Freq1 = test::kTwoPiF * hz;
    const std::string line = EQReportLine(f, true);
    return line.substr(0, line.find("/60 Oct"));
  };
  // Outside the bands the offset runs past the edges: 60·log2(25000/16000) ≈ 38.6 above 16000 Hz,
  // and 60·log2(15/20) ≈ -24.9 below 20 Hz.
  EXPECT_EQ((Texts{iso(25000), iso(15)}), (Texts{"ISO Freq = 16000Hz + 38.6", "ISO Freq = 20Hz + -24.9"}));
  double band = 0, offset = 0;
  for (float hz : {20.0f, 16000.0f}) {
    // 6.283185307 is 2π; a band's own frequency gives an offset of 0.
    ISOBandOf(static_cast<float>(hz * 6.283185307), band, offset);
    EXPECT_EQ(std::pair(band, offset), std::pair(double(hz), 0.0));
  }
  // At the geometric mean of 1000 and 1250 Hz: the lower band.
  const double mean = std::sqrt(1000.0 * 1250.0);
  auto atMean = static_cast<float>(mean * 6.283185307);
  while (atMean / 6.283185307 > mean) atMean = std::nextafter(atMean, 0.0f);
  // At or below the mean the lower band is taken; two Single steps above it, the upper band.
  ISOBandOf(atMean, band, offset);
  EXPECT_EQ(band, 1000);
  ISOBandOf(std::nextafter(std::nextafter(atMean, 1e9f), 1e9f), band, offset);
  EXPECT_EQ(band, 1250);

  const FilterRecord cut = MakeFilter(3, 1000, -6, 1.4f, 1);
  const std::string line1 = EQReportLine(cut, true);
  EXPECT_EQ(line1.substr(0, 47), "ISO Freq = 1000Hz + 0/60 Oct  Level = -6 dB BW:");
  EXPECT_TRUE(line1.ends_with("/60 ")) << line1;

  // 6/60 is shown as the decimal 0.1 octave, but 5/60 as a fraction.
  EXPECT_EQ(BandwidthText(6), "0.1");
  EXPECT_EQ(BandwidthText(5), "5/60");
  FilterRecord fbq = MakeFilter(2, 1000, 4, 1, 4);
  // Q1 is the code-4 Q for a 0.1-octave width at 4 dB, and Q2 = |Q1|/10^0.2 makes
  // 20·log10(|Q1|/Q2) = 4 dB.
  fbq.Q1 = ConvertEmulatedQ(0.1f, 4, 4);  // 6/60 octave
  fbq.Q2 = std::fabs(fbq.Q1) / std::pow(10.0f, 0.2f);
  EXPECT_TRUE(EQReportLine(fbq, false).ends_with(" Hz, Level = 4 dB BW:0.1")) << EQReportLine(fbq, false);

  const FilterRecord dcx = MakeFilter(2, 1000, -6, 4, 5);
  // Under code 5 the graphic form names a Q and the other form a bandwidth, with the same text
  // before them.
  const std::string graphic = EQReportLine(dcx, true), other = EQReportLine(dcx, false);
  EXPECT_NE(graphic.find(" dB Q: 3."), std::string::npos) << graphic;
  EXPECT_NE(other.find(" dB BW:3."), std::string::npos) << other;
  EXPECT_EQ(graphic.substr(0, graphic.find(" dB Q:")), other.substr(0, other.find(" dB BW:")));
  FilterRecord modal = dcx;
  modal.Kind = 4;
  SetApplied({modal});
  // Kind 4 goes to the Modal section. With the Graphic and Parametric sections empty, its line is
  // index 13 of the report.
  EXPECT_EQ(EQReportLines(AppliedFilters)[13], other);

  // The report ends with the limits, the set's largest net boost and the preamp.
  SetApplied({MakeFilter(2, 100, 4.5, 3), MakeFilter(2, 3000, -6, 2)});
  EXPECT_EQ(FitLimitReportLines(DefaultFitLimits(), AppliedFilters),
            (Texts{"",
                   "Fit Limits: Max boost 6 dB, at most 75 filters, target flat at the curve's median level over "
                   "the fit range",
                   "Largest net boost: 4.5 dB at 100 Hz",
                   "Preamp = -4.5 dB (the set's largest boost, taken off before it)"}));
}

// A level of `dB` whose single-precision magnitude lies on `side` of the step
// (-1 a hair under, as 2.9999998 for 3; +1 a hair over; 0 as typed).
FilterRecord HairFromStep(int32_t code, float dB, int side) {
  // Raising Q2 lowers |Q1/Q2|. Side −1 steps Q2 up one Single at a time and side +1 steps it down,
  // for at most 64 steps, until the float level lands on the asked side of |dB|. Side 0 keeps
  // MakeFilter's value.
  FilterRecord f = MakeFilter(2, 100, dB, 2, code);
  // The float-rounded level minus the step; its sign tells which side of the step the level lies
  // on.
  const auto off = [&f, step = std::fabs(dB)] {
    return static_cast<float>(20 * std::log10(std::fabs(f.Q1 / f.Q2))) - step;
  };
  for (int i = 0; i < 64 && side != 0 && !(side < 0 ? off() < 0 : off() > 0); ++i)
    f.Q2 = std::nextafter(f.Q2, side < 0 ? 1e9f : 0.0f);
  return f;
}

// Every model shows its step, so the report prints that step, not the digit under it.
TEST_F(EqReportTest, ValuesAHairFromAStepPrintTheStepTheEqualiserShows) {
  // Each row gives an emulation code, a level on that code's step and the text the report must
  // show.
  const struct {
    int32_t code;
    float dB;
    const char* level;
  } levels[] = {{1, 3, "Level = 3 dB"},     {1, -8, "Level = -8 dB"}, {2, 3, "Level = 3 dB"},
                {3, -8, "Level = -8 dB"},   {4, 2.5f, "Level = 2.5 dB"}, {4, -8, "Level = -8 dB"},
                {5, 3, "Level = 3 dB"},     {5, -7.9f, "Level = -7.9 dB"}, {5, 0.3f, "Level = 0.3 dB"}};
  for (const auto& row : levels)
    for (int side : {-1, 0, 1}) {
      const FilterRecord f = HairFromStep(row.code, row.dB, side);
      // The asserts confirm the helper put the level within 1e-5 dB of the step, and on the asked
      // side, before the report is judged.
      const float off = static_cast<float>(20 * std::log10(std::fabs(f.Q1 / f.Q2))) - std::fabs(row.dB);
      ASSERT_LT(std::fabs(off), 1e-5f);
      ASSERT_TRUE(side == 0 || (side < 0) == (off < 0));
      const std::string line = EQReportLine(f, false);
      EXPECT_NE(line.find(row.level), std::string::npos) << row.code << " " << side << ": " << line;
    }

  // Whole hertz, tenths of Q and the ISO offset, each from a Single just under the value.
  FilterRecord cook = MakeFilter(2, 100, -6, 2, 2);
  while (cook.Freq1 / 6.28318530717959 >= 100) cook.Freq1 = std::nextafter(cook.Freq1, 0.0f);
  EXPECT_EQ(EQReportLine(cook, false), "Freq = 100Hz  Level = -6 dB Q:2");
  FilterRecord iso = MakeFilter(3, 1000, 4, 2, 1);
  // 1000 Hz plus 3/60 octave, snapped for code 1. It and the two Singles under it must all report
  // "+ 3/60".
  iso.Freq1 = QuantizeEmulatedFrequency(1, static_cast<float>(1000 * std::pow(2.0, 3 / 60.0) * 6.28318530717959));
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(EQReportLine(iso, true).starts_with("ISO Freq = 1000Hz + 3/60 Oct  Level = 4 dB"))
        << EQReportLine(iso, true);
    iso.Freq1 = std::nextafter(iso.Freq1, 0.0f);
  }
  // Each width sits just under a step: 5/60 prints as a fraction, 10/60 ≈ 0.167 as 0.17, 20/60 ≈
  // 0.333 as 0.33 and 90/60 as 1.5.
  const std::pair<float, const char*> widths[] = {
      {std::nextafter(5.0f, 0.0f), "5/60"}, {10.002f, "0.17"}, {19.998f, "0.33"}, {std::nextafter(90.0f, 0.0f), "1.5"}};
  for (const auto& [w, text] : widths) EXPECT_EQ(BandwidthText(w), text) << w;
}

TEST_F(EqReportTest, SaveDialogNameAndOverwriteQuestion) {
  SetApplied({MakeFilter(2, 100, -6, 2)});
  // The chosen name ends in ".EQ", but the report is written under the same name ending in ".txt"
  // instead.
  dialogs.ExpectSaveFile(TempPath("settings.old.EQ"));
  w->TextEQ->trigger();
  const std::string path = TempPath("settings.old.txt");
  ASSERT_TRUE(QFile::exists(QString::fromStdString(path)));
  const test::DialogCall& save = dialogs.calls().front();
  // The first dialog call records the save dialog's title, file filter and default name.
  EXPECT_EQ((Texts{save.title, save.filter, save.fileName}),
            (Texts{"Save EQ Settings Text File", "EQ settings (*.txt)|*.txt", "EQSettings"}));

  SetApplied({});
  // No and Cancel on the overwrite question each leave the earlier report, which lacks the empty
  // set's footer.
  for (MsgAnswer answer : {MsgAnswer::No, MsgAnswer::Cancel}) {
    dialogs.ExpectSaveFile(path);
    dialogs.ExpectMessage(answer);
    w->TextEQ->trigger();
    EXPECT_EQ(Slurp(path).find("No Settings Required"), std::string::npos) << "unchanged";
  }
  const test::DialogCall& ask = dialogs.calls().back();
  EXPECT_EQ(ask.text, path + " Already Exists, Overwrite ?");
  EXPECT_TRUE(ask.buttons == MsgButtons::YesNoCancel && ask.icon == MsgIcon::Exclamation && ask.title == "EQ Settings");
  dialogs.ExpectSaveFile(path);
  dialogs.ExpectMessage(MsgAnswer::Yes);
  w->TextEQ->trigger();
  EXPECT_NE(Slurp(path).find("No Settings Required"), std::string::npos);

  // A cancelled save dialog raises no message.
  dialogs.ExpectSaveFile(std::nullopt);  // cancelled: silent
  w->TextEQ->trigger();

  // A directory with no write bit makes the write fail. The probe skips the check where the
  // process can still write there.
  const QString locked = QString::fromStdString(TempPath("locked"));
  ASSERT_TRUE(QDir().mkdir(locked));
  QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
  if (!QFile(locked + "/probe").open(QIODevice::WriteOnly)) {  // not so for root
    dialogs.ExpectSaveFile(TempPath("locked/EQSettings"));
    dialogs.ExpectMessage();
    w->TextEQ->trigger();
    EXPECT_EQ(dialogs.MessageTexts().back(), "Error 5853: The EQ settings file could not be written.");
  }
  // Write permission is restored so that the temporary directory can be removed.
  QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// A fitted set of three room modes on curve 1, as the fit leaves it, taken into
// the applied list under each parametric emulation chosen in its window: the
// report shows the three corrections.
TEST_F(EqReportTest, FittedModesBecomeTheReportedCorrections) {
  struct Mode { float hz, dB, q; };
  const Mode modes[] = {{45, 9, 6}, {83, 6, 10}, {131, 12, 4}};
  // Each mode is a peak of m.dB, with Q1 = q and Q2 = q/10^(dB/20).
  for (const Mode& m : modes) test::AddMeasured(0, m.hz, m.q, m.q / std::pow(10.0f, m.dB / 20));
  // Pointers to EQOpt's parametric buttons, indexed by code − 1, so that each code is chosen
  // through the window.
  QRadioButton* EQOpt::*parametric[] = {&EQOpt::ParametricBFDEmulatorBut, &EQOpt::CookParametric,
                                        &EQOpt::ParametricClassicEng, &EQOpt::BehringerFBQ2496Parm,
                                        &EQOpt::BehringerDCX2496Parm};
  for (int32_t code = 1; code <= 5; ++code) {
    SetApplied({});
    Expect<EQOpt>([&](EQOpt* o) {
      (o->*parametric[code - 1])->click();
      o->accept();
    });
    w->ErrSelect->click();
    ASSERT_EQ(w->GetParametricEQEmulation(), code);
    ASSERT_TRUE(w->CompModes->isEnabled());
    w->CompModes->click();
    // The modes are applied in ascending order, so the report lines follow the modes array.
    if (w->ModeSortAscending != kTrue) w->CompModes->click();
    ApplyEachModeByDialog();
    ASSERT_EQ(AppliedFilters[0].Count, 3);
    const Texts report = EQReportLines(AppliedFilters);
    for (size_t i = 0; i < 3; ++i) {
      // With no graphic filters the Parametric section's lines start at index 8. Under codes 2 and
      // 3 the kind stays 4, so the lines sit in the Modal section from index 13.
      const std::string& line = report[(code == 2 || code == 3 ? 13 : 8) + i];  // kind 4 stays modal
      // "ISO Freq = " is 11 characters long and "Freq = " is 7; under code 1 the offset in
      // sixtieths of an octave is added back.
      double hz = std::stod(line.substr(code == 1 ? 11 : 7));
      if (code == 1) hz *= std::pow(2.0, std::stod(line.substr(line.find("Hz + ") + 5)) / 60);
      // Each result must lie within a 24th of an octave of the mode and within 0.6 dB of the cut
      // that undoes it.
      EXPECT_NEAR(std::log2(hz / modes[i].hz), 0, 1.0 / 24) << code << ": " << line;
      EXPECT_NEAR(std::stod(line.substr(line.find("Level = ") + 8)), -modes[i].dB, 0.6) << code << ": " << line;
    }
    if (code == 4) Screenshot(w, "zentor_applied_list.png");
  }
}

class FitLimitsWindowTest : public test::EqListTest {
 protected:
  // Opens Fit Limits from its menu entry; `inside` acts on the shown dialog.
  void InDialog(const std::function<void(FitLimitsForm*)>& inside) {
    // The handler is queued before the trigger, because the dialog opens inside the trigger.
    Expect<FitLimitsForm>(inside);
    w->FitLimits->trigger();
  }
};

TEST_F(FitLimitsWindowTest, TheDialogStoresWhatItChecksAndRefusesABadTargetFile) {
  InDialog([](FitLimitsForm* d) {
    // The defaults are a 6 dB max boost, 75 filters, and a flat target at the median level.
    EXPECT_EQ(d->MaxBoostText->text() + " " + d->MaxFiltersText->text(), "6 75");
    EXPECT_TRUE(d->TargetFlat->isChecked() && d->LevelMedian->isChecked());
    d->MaxBoostText->setText("3.5");
    d->MaxFiltersText->setText("10");
    d->TargetBassLift->setChecked(true);
    d->BassLiftText->setText("4");
    d->BassCornerText->setText("80");
    d->LevelBand->setChecked(true);
    d->BandLowText->setText("30");
    d->BandHighText->setText("150");
    d->OK->click();
  });
  EXPECT_EQ(DescribeFitLimits(LoadFitLimits()),
            "Max boost 3.5 dB, at most 10 filters, target bass lift 4 dB below 80 Hz at the curve's median level "
            "from 30 to 150 Hz");

  const std::string bad = TempPath("bad.txt"), good = TempPath("good.txt");
  ASSERT_TRUE(WriteWholeFileAtomic(bad, "20 3\n40 x\n") && WriteWholeFileAtomic(good, "# house\n20 6\n200 0\n"));
  dialogs.ExpectMessage();  // the boost out of range
  dialogs.ExpectMessage();  // the bad file
  InDialog([&](FitLimitsForm* d) {
    EXPECT_EQ(d->MaxBoostText->text(), "3.5");
    d->MaxBoostText->setText("25");
    d->OK->click();  // out of range: refused, stays open
    // A max boost of 0 is accepted and described as "Cuts only".
    d->MaxBoostText->setText("0");
    d->TargetFile->setChecked(true);
    d->TargetFileText->setText(QString::fromStdString(bad));
    d->OK->click();
    d->TargetFileText->setText(QString::fromStdString(good));
    d->OK->click();
  });
  ASSERT_GE(dialogs.MessageTexts().size(), 2u);
  EXPECT_EQ(dialogs.MessageTexts().back(), "Error 5857: Line 2 of the target file is not a frequency and a level in dB.");
  const FitLimits l = LoadFitLimits();
  EXPECT_EQ(l.Target.Hz, (std::vector<double>{20, 200}));
  EXPECT_EQ(DescribeFitLimits(l), "Cuts only, at most 10 filters, target file " + good +
                                      " at the curve's median level from 30 to 150 Hz");
}

TEST_F(FitLimitsWindowTest, BoostsAboveTheLimitAreRefusedByTheDialogsAndHeldByApplyAll) {
  AddMeasured(0, 60, -9, 3);   // a dip: corrected by a 9 dB boost
  AddMeasured(0, 90, 12, 4);   // a peak: a cut
  ASSERT_TRUE(CheckForCurveSingularities(*w, 0));
  // √(12·4) ≈ 6.93 is the centre Q shown for the cut of the 90 Hz mode.
  ClickMode(1, [](UserSelect* u) {
    EXPECT_EQ(u->CentreQText->text(), "6.93") << "√(12·4)";
    u->Cancel->click();
  });
  // The 60 Hz dip needs a 20·log10(9/3) ≈ 9.54 dB boost, over the 6 dB default, so the dialog
  // refuses it.
  EXPECT_EQ(RefusedApply(0),
            Texts{"Error 5862: This filter boosts 9.5 dB, more than the Max boost of 6 dB (Filters > Curve Fit > "
                  "Fit Limits)."});
  EXPECT_EQ(AppliedFilters[0].Count, 0);

  // Apply All takes both modes, holding the boost to the 6 dB limit and the cut at 20·log10(3) ≈
  // 9.54 dB.
  EXPECT_EQ(ApplyAllModes(*w), 2);
  EXPECT_NEAR(FilterBoostDb(AppliedFilters[0].Q1, AppliedFilters[0].Q2), 6, 1e-4) << "held to the limit";
  EXPECT_NEAR(FilterBoostDb(AppliedFilters[1].Q1, AppliedFilters[1].Q2), -20 * std::log10(3.0), 1e-4);
  // The list line's tooltip is the written filter text.
  EXPECT_EQ(w->AppliedFilterListBox->item(0)->toolTip().toStdString(), WrittenFilterText(AppliedFilters[0]));
  dialogs.Clear();
  dialogs.ExpectMessage(MsgAnswer::Yes);
  // A 0 dB limit passed to ApplyAllModes leaves only the cut; the Yes answers the replace
  // question.
  EXPECT_EQ(ApplyAllModes(*w, true, 0.0), 1) << "cuts only: the boost is left out";

  // Two boosts of 4 dB on one dip would boost it 8 dB in all: the second is
  // refused, by Apply All and by the dialog alike, naming where and how much.
  SingularityList[0].Count = 0;
  // Q1 = −3·10^(4/20) with Q2 = 3 gives each mode 20·log10(|Q1|/3) = 4 dB of boost.
  const float q1 = -3 * std::pow(10.0f, 4.0f / 20);
  AddMeasured(0, 60, q1, 3);
  AddMeasured(0, 61, q1, 3);
  SingularityList[0].NullCount = 1;  // the fit found the dip deeper than the limit
  SingularityList[0].NullLowHz[0] = 59, SingularityList[0].NullHighHz[0] = 61.5;
  ASSERT_TRUE(CheckForCurveSingularities(*w, 0));
  EXPECT_TRUE(Lines(w->ModesList).at(0).ends_with("  null: not corrected beyond the boost limit"));
  {  // The narrow list shows the whole line, wrapped within its width and on hover; the report names the null.
    // The window is shown so that the list has a real width to wrap to.
    w->resize(1000, 700);
    w->show();
    QListWidgetItem* item = w->ModesList->item(0);
    const QRect rect = w->ModesList->visualItemRect(item);
    const QFontMetrics metrics(w->ModesList->font());
    // The height the text needs at the item's width; needing more than one line's height shows
    // that it wraps.
    const QRect needed = metrics.boundingRect(QRect(0, 0, rect.width(), 10000), Qt::TextWordWrap, item->text());
    EXPECT_TRUE(item->toolTip() == item->text() && needed.height() > metrics.height());
    EXPECT_TRUE(rect.height() >= needed.height() && rect.width() <= w->ModesList->viewport()->width());
    dialogs.ExpectSaveFile(TempPath("nulls.txt"));
    w->TextEQ->trigger();
    // The report's last lines, after an empty quoted line, name the null band.
    EXPECT_TRUE(Slurp(TempPath("nulls.txt")).ends_with("\r\n\"\"\r\n\"Null 59 to 61.5 Hz: not corrected beyond the boost limit\"\r\n"));
  }
  // The messages are checked in pieces around "at 6", since the digits after the 6 depend on where
  // between 60 and 61 Hz the top falls.
  const std::string refusal = " would take the set's net boost to 8 dB at 6";
  const std::string limit = " Hz, more than the Max boost of 6 dB (Filters > Curve Fit > Fit Limits).";
  dialogs.Clear();
  dialogs.ExpectMessage(MsgAnswer::Yes);
  dialogs.ExpectMessage();
  // One Yes for the replace question and one message for the mode left out.
  EXPECT_EQ(ApplyAllModes(*w, true), 1);
  // The two boosts lie either side of the top: either may be the one left out.
  EXPECT_TRUE(dialogs.MessageTexts().back().starts_with("Error 5863: The mode at 6")) << dialogs.MessageTexts().back();
  EXPECT_NE(dialogs.MessageTexts().back().find(refusal), std::string::npos);
  EXPECT_TRUE(dialogs.MessageTexts().back().ends_with(limit));
  const Texts refused = RefusedApply(0);
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_TRUE(refused[0].starts_with("Error 5863: This filter" + refusal)) << refused[0];
  EXPECT_EQ(AppliedFilters[0].Count, 1);
  // A file's set is the user's: kept as it is, with a note.
  const std::string path = TempPath("over.EQ");
  // Two 4 dB boosts, at 60 and 61 Hz, are saved to a file.
  SetApplied({MakeFilter(2, 60, 4, 3.8f), MakeFilter(2, 61, 4, 3.8f)});
  ASSERT_TRUE(SaveEQFile(path));
  SetApplied({});
  dialogs.Clear();
  dialogs.ExpectOpenFile(path);
  dialogs.ExpectMessage();
  // Opening keeps the over-limit set as it is and adds one note.
  OpenEQFile();
  EXPECT_EQ(AppliedFilters[0].Count, 2);
  ASSERT_EQ(dialogs.MessageTexts().size(), 1u);
  EXPECT_TRUE(dialogs.MessageTexts()[0].starts_with("Note: The filters of this file boost 8 dB at 6"))
      << dialogs.MessageTexts().back();
  // Such a set takes a boost that leaves its top where it is (the listed modes are 60, 61, 1000 Hz).
  AddMeasured(0, 1000, -3 * std::pow(10.0f, 3.0f / 20), 3);
  ASSERT_TRUE(CheckForCurveSingularities(*w, 0));
  dialogs.Clear();
  ClickMode(2, [](UserSelect* u) { u->Apply->click(); });
  EXPECT_TRUE(dialogs.MessageTexts().empty() && AppliedFilters[0].Count == 3);
}

// A level no export takes, or a top above 20 kHz, is still the set's boost:
// the report, the note, the dialog and the preamp name the top of the set as
// it runs, and a figure and its preamp read alike.
TEST_F(FitLimitsWindowTest, EveryFigureIsTheTrueTopOfTheSetAsItRuns) {
  // At 48 kHz the third set's boosts near 22 kHz lie close to half the rate.
  ResultsDataSetInfo[0].SampleRate = 48000;
  // Checks that a line starts with `lead` and parses the number after it.
  const auto figure = [](const std::string& line, const char* lead) {
    EXPECT_TRUE(line.starts_with(lead)) << line;
    return std::stod(line.substr(std::string(lead).size()));
  };
  const std::vector<std::vector<FilterRecord>> sets = {
      {MakeFilter(2, 100, 25, 2)},
      {MakeFilter(2, 100, -25, 2), MakeFilter(2, 40, 9, 2), MakeFilter(2, 250, 9, 2)},
      {MakeFilter(2, 22000, 6, 4), MakeFilter(2, 22600, 6, 4)},
  };
  for (const std::vector<FilterRecord>& set : sets) {
    SetApplied(set);
    // The reference peak of the set, run as bilinear sections at the judged rate.
    const test::BilinearPeak truth = test::BilinearSetPeak(set, JudgedRateHz());
    SCOPED_TRACE(truth.db);
    const std::vector<std::string> lines = FitLimitReportLines(LoadFitLimits(), AppliedFilters);
    // Shown to the tenth the preamp takes, never short of the boost.
    const double shown = figure(lines.at(2), "Largest net boost: ");
    // The figure is rounded up to a tenth: not below the true top (bar 1e-3) and less than 0.1
    // above it.
    EXPECT_TRUE(shown >= truth.db - 1e-3 && shown < truth.db + 0.1) << shown;
    EXPECT_EQ(-figure(lines.at(3), "Preamp = "), shown);
    const std::string note = OverLimitNote(AppliedFilters, 6);
    EXPECT_NEAR(figure(note, "Note: The filters of this file boost "), truth.db, 0.05);
    // A 1 dB boost at the top raises it by 1 dB, the most a 1 dB boost can add anywhere:
    // refused, from the top as it runs to the top it would run at.
    SingularityList[0].Count = 0;
    // Q1 −3·10^(1/20) with Q2 = 3 is a 1 dB boost at the top's frequency. The dialog refuses it,
    // naming roughly the top and the top plus 1 dB.
    AddMeasured(0, static_cast<float>(truth.hz), -3 * std::pow(10.0f, 1.0f / 20), 3);
    ASSERT_TRUE(CheckForCurveSingularities(*w, 0));
    const Texts refused = RefusedApply(0);
    ASSERT_EQ(refused.size(), 1u);
    const std::string from = "Error 5863: This filter would raise the set's net boost from ";
    EXPECT_NEAR(figure(refused[0], from.c_str()), truth.db, 0.06);
    const size_t to = refused[0].find(" dB to ");
    ASSERT_NE(to, std::string::npos);
    EXPECT_NEAR(std::stod(refused[0].substr(to + 7)), truth.db + 1, 0.06);
    // The refused filter leaves the set's size as it was.
    EXPECT_EQ(AppliedFilters[0].Count, static_cast<int32_t>(set.size()));
  }
  // A single 6 dB filter (6.0000005 in Singles) reads 6 dB beside a 6 dB preamp.
  SetApplied({MakeFilter(2, 100, 6, 2)});
  const std::vector<std::string> lines = FitLimitReportLines(LoadFitLimits(), AppliedFilters);
  EXPECT_TRUE(lines.at(2).starts_with("Largest net boost: 6.0 dB at 100 Hz")) << lines.at(2);
  EXPECT_TRUE(lines.at(3).starts_with("Preamp = -6 dB")) << lines.at(3);
}

// A set fitted on the equaliser's steps, with the window's limits, is applied
// as it is listed: neither the new-filter dialog nor Apply All moves a filter.
TEST_F(FitLimitsWindowTest, ModesFittedOnStepsAreAppliedAsListed) {
  const std::vector<float> f = BodeLikeGrid(2000);
  const std::vector<test::CorpusCurve> corpus = test::MakeFitCorpus(f, 79, 1, 0);
  FitEngine engine;
  // The filters as sorted triples, so the comparisons ignore order; exact float equality means no
  // filter moved.
  const auto filters = [](std::span<const FilterRecord> r, int32_t n) {
    std::vector<std::array<float, 3>> out;
    for (int32_t i = 0; i < n; ++i) out.push_back({r[i].Freq1, r[i].Q1, r[i].Q2});
    std::sort(out.begin(), out.end());
    return out;
  };
  for (const int32_t code : {1, 4, 5}) {
    SCOPED_TRACE(testing::Message() << "code " << code);
    w->SetParametricEmulation(code);
    // The fitted curve replaces curve 0's entries; the fit uses the stored limits under the
    // current code.
    SingularityList[0] = test::FitCorpusCurve(f, corpus[0], code, engine, LoadFitLimits(), true);
    ASSERT_TRUE(CheckForCurveSingularities(*w, 0));
    const auto listed = filters(ModesListContents, ModesListContents[0].Count);
    SetApplied({});
    ApplyEachModeByDialog();
    EXPECT_EQ(filters(AppliedFilters, AppliedFilters[0].Count), listed);
    SetApplied({});
    ASSERT_EQ(ApplyAllModes(*w), ModesListContents[0].Count);
    EXPECT_EQ(filters(AppliedFilters, AppliedFilters[0].Count), listed);
  }
}

constexpr float kTwoPi = test::kTwoPiF;

class LevelSetTest : public test::EqListTest {
 protected:
  // Every LevelSetTest starts from a 20 dB stored limit.
  void SetUp() override {
    EqListTest::SetUp();
    // The editor's own range, not the stored boost limit, is under test here.
    FitLimits limits = DefaultFitLimits();
    limits.MaxBoostDb = 20;
    SaveFitLimits(limits);
  }
  // A fresh editor set up for the only applied filter.
  LevelSet* Open(const FilterRecord& f) {
    // Unloading first makes Get return a fresh form, so InitializeLevelSet starts from no earlier
    // state. The filter becomes the only applied entry.
    Forms::Unload<LevelSet>();
    AppliedFilters[0] = f;
    AppliedFilters[0].Count = 1;
    editor = Forms::Get<LevelSet>();
    opened = editor->InitializeLevelSet(0);
    return editor;
  }
  bool Shown(QWidget* c) const { return c->isVisibleTo(editor); }
  // The magnitude of the level; its sign lives in Q1, which is negative for a boost.
  double LevelDb() const { return 20 * std::log10(std::fabs(AppliedFilters[0].Q1) / AppliedFilters[0].Q2); }

  LevelSet* editor = nullptr;
  bool opened = false;
};

TEST_F(LevelSetTest, EachKindLaysOutItsOwnControls) {
  Open(MakeFilter(2, 1000, -6, 4));
  EXPECT_EQ(editor->windowTitle(), "Parametric Control");
  EXPECT_EQ(editor->EmulationLabel->text(), "Bristow-Johnson");
  EXPECT_EQ(editor->QLabel->text(), "Q[NA]");
  EXPECT_TRUE(Shown(editor->Qslider) && Shown(editor->FreqSlider) && Shown(editor->QText));
  EXPECT_FALSE(Shown(editor->DecayText));
  // Positive numbers get a leading space, so the frequency reads " 1000" beside "-6".
  EXPECT_EQ(Text(editor->FreqText) + Text(editor->LevelText), " 1000-6");
  EXPECT_TRUE(editor->CentreQLabel->text().startsWith("Written filter: Q "));
  Screenshot(editor, "zentor_level_set_parametric.png");

  Open(MakeFilter(3, 1000, 4, 1.4f, 3));
  EXPECT_EQ(editor->windowTitle(), "Graphic Control");
  EXPECT_EQ(editor->EmulationLabel->text(), "Classic Audio");
  EXPECT_FALSE(Shown(editor->Qslider) || Shown(editor->FreqSlider) || Shown(editor->QText) ||
               Shown(editor->DecayText));
  // The graphic filter's frequency cannot be typed.
  EXPECT_TRUE(editor->FreqText->isReadOnly());
  Screenshot(editor, "zentor_level_set_graphic.png");

  Open(MakeFilter(4, 50, -12, 10));
  EXPECT_EQ(editor->windowTitle(), "Damped Parametric Control");
  EXPECT_TRUE(Shown(editor->DecayText) && Shown(editor->Label2) && Shown(editor->FreqSlider));
  EXPECT_FALSE(Shown(editor->Qslider));
  EXPECT_EQ(editor->Label2->text(), "s/60 dB Decay");
  Screenshot(editor, "zentor_level_set_damped.png");

  // Codes whose equalisers have no damped mode edit it as a parametric filter.
  for (int32_t code : {1, 4, 5}) {
    w->SetParametricEmulation(code);
    Open(MakeFilter(4, 50, -12, 10, code));
    EXPECT_EQ(editor->windowTitle(), "Parametric Control") << code;
    EXPECT_TRUE(Shown(editor->Qslider));
    // Codes 1 and 4 label the width "BW/60", and code 5 keeps "Q[NA]".
    EXPECT_EQ(editor->QLabel->text(), code == 5 ? "Q[NA]" : "BW/60");
  }
  EXPECT_TRUE(dialogs.MessageTexts().empty());
}

// The editor names its figures as the CSV export does: the written filter's Q and
// -3 dB bandwidth, and which control the unit itself takes.
TEST_F(LevelSetTest, TheLabelNamesTheWrittenFilterAndTheUnitsOwnControl) {
  w->SetParametricEmulation(1);
  const double q = 1 / (0.05 * std::sqrt(2.0));  // BW 3/60 on the DSP 1124P
  Open(MakeFilter(2, 100, -6, static_cast<float>(q), 1));
  double shownQ = 0, octaves = 0, unit = 0;
  // The label must hold three numbers for sscanf to read: the written Q, its −3 dB width in
  // octaves and the unit's own bandwidth.
  ASSERT_EQ(std::sscanf(editor->CentreQLabel->text().toStdString().c_str(),
                        "Written filter: Q %lf, -3 dB bandwidth %lf octave\nUnit bandwidth %lf octave: the BW/60 above",
                        &shownQ, &octaves, &unit), 3);
  EXPECT_NEAR(shownQ, q, 0.005);
  EXPECT_NEAR(octaves, HalfGainWidthOctaves(-6, q), 1e-4);
  // QText shows the unit's setting " 3", that is 3/60, and the label gives the unit's bandwidth as
  // 0.05 octave.
  EXPECT_EQ(Text(editor->QText) + " " + FormatDouble(unit), " 3 0.05");
  w->SetParametricEmulation(5);
  Open(MakeFilter(2, 100, -6, 4, 5));
  EXPECT_TRUE(editor->CentreQLabel->text().endsWith("\nUnit Q: the Q[NA] above"));
}

TEST_F(LevelSetTest, RangesHoldTheFiltersValueWithinTheModelsLimits) {
  Open(MakeFilter(3, 1000, 0, 2, 3));
  // A 0 dB graphic level shows "0.0" and puts the slider at 1250.
  EXPECT_EQ(Text(editor->LevelText), "0.0");
  EXPECT_EQ(editor->LevelSlider->value(), 1250);

  Open(MakeFilter(2, 1000, -6, 40));
  // Q 40 gives a range of 20 to 50, and Q 0.15 gives 0.1 to 0.3.
  EXPECT_NEAR(editor->QRange().first, 20, 1e-4);
  EXPECT_EQ(editor->QRange().second, 50);
  Open(MakeFilter(2, 1000, -6, 0.15f));
  EXPECT_EQ(editor->QRange().first, 0.1);
  EXPECT_NEAR(editor->QRange().second, 0.3, 1e-6);
  // The frequency range starts a tenth of a decade down: 1000/10^0.1 ≈ 794 Hz, in angular units.
  EXPECT_NEAR(editor->FreqRange().first, kTwoPi * 1000 / std::pow(10.0, 0.1), 0.01);
  // The last is widened to hold the value.
  for (const auto& [code, q, lo, hi] : {std::tuple{1, 1.5, 1.0, 3.0}, {1, 100.0, 50.0, 120.0}, {2, 80.0, 40.0, 80.0}}) {
    double l = 0, h = 0;
    EditorQRange(code, q, l, h);
    EXPECT_EQ(std::pair(l, h), std::pair(lo, hi)) << q;
  }
}

// A damped level runs from no change to 20 dB, and Delete removes it.
TEST_F(LevelSetTest, LevelsAreWrittenOnReleaseOrEnterAndOpeningAndClosingKeepsTheFilter) {
  Open(MakeFilter(4, 50, -12, 10));
  const float q1 = AppliedFilters[0].Q1;
  // Slider 0 sets Q2 to |Q1| for 0 dB, and 2000 sets Q2 to |Q1|/10 for 20 dB; Q1 is never touched.
  editor->LevelSlider->setValue(0);
  EXPECT_EQ(AppliedFilters[0].Q2, std::fabs(q1));
  EXPECT_EQ(Text(editor->LevelText), " 0");
  editor->LevelSlider->setValue(2000);
  EXPECT_NEAR(AppliedFilters[0].Q2, std::fabs(q1) / 10, 1e-4 * std::fabs(q1));
  EXPECT_EQ(AppliedFilters[0].Q1, q1);  // the zero pair stays on the mode
  editor->Delete->click();  // without a question
  EXPECT_TRUE(AppliedFilters[0].Count == 0 && AppliedFilters[0].Freq1 == 0 && editor->Unloaded());

  // A drag shows the value and only the release writes it.
  Open(MakeFilter(2, 1000, -6, 4));
  const FilterRecord before = AppliedFilters[0];
  // setSliderDown turns the moves into a drag; only the release writes the Q pair.
  editor->LevelSlider->setSliderDown(true);
  editor->LevelSlider->setSliderPosition(1750);  // +8 dB
  EXPECT_EQ(Text(editor->LevelText), " 8");
  EXPECT_EQ(std::pair(AppliedFilters[0].Q1, AppliedFilters[0].Q2), std::pair(before.Q1, before.Q2));
  editor->LevelSlider->setSliderDown(false);
  EXPECT_LT(AppliedFilters[0].Q1, 0);  // now a boost
  EXPECT_NEAR(LevelDb(), 8, 1e-4);

  // Enter writes a typed level, to the slider's resolution.
  editor->LevelText->setText("-3");
  // Typing −3 and pressing Enter writes a 3 dB cut: Q1 positive, and LevelDb about 3 within the
  // slider's step.
  QTest::keyClick(editor->LevelText, Qt::Key_Return);
  EXPECT_NEAR(LevelDb(), 3, 0.016);
  EXPECT_GT(AppliedFilters[0].Q1, 0);
  EXPECT_EQ(AppliedFilters[0].Count, 1);

  // Opening and closing leaves the filter as it was.
  w->SetParametricEmulation(1);
  // A 16 dB boost under code 1 with a width of 20/60 octave, put through EmulateEQBand so it
  // already sits on the code's steps; opening and closing must not move it.
  FilterRecord boost = MakeFilter(2, 1000, 16, 1, 1);
  boost.Q1 = ConvertEmulatedQ(20.0f / 60, 16, 1);
  boost.Q2 = std::fabs(boost.Q1) / std::pow(10.0f, 16.0f / 20);
  EmulateEQBand(1, boost.Freq1, boost.Q1, boost.Q2);
  Open(boost);
  Forms::Unload<LevelSet>();
  EXPECT_NEAR(AppliedFilters[0].Freq1, boost.Freq1, 1e-6 * boost.Freq1);
  EXPECT_NEAR(AppliedFilters[0].Q1, boost.Q1, 1e-6 * std::fabs(boost.Q1));
  EXPECT_NEAR(AppliedFilters[0].Q2, boost.Q2, 1e-6 * boost.Q2);

  w->SetParametricEmulation(2);
  // The stored Q1 is the value that ScaleQByGain maps back to 80 at −6 dB, and opening the editor
  // keeps it.
  Open(MakeFilter(2, 1000, -6, 80));
  EXPECT_NEAR(ScaleQByGain(-6, AppliedFilters[0].Q1), 80, 1e-3);
  EXPECT_TRUE(dialogs.MessageTexts().empty());
}

// The editor judges the whole set as the new-filter dialog does: a change
// that takes the net boost past Max boost is refused, and the filter stays.
TEST_F(LevelSetTest, AChangePastTheNetBoostLimitIsRefusedAsTheDialogRefusesIt) {
  FitLimits limits = DefaultFitLimits();
  SaveFitLimits(limits);
  Forms::Unload<LevelSet>();
  // Two 3 dB boosts at 63 Hz net 6 dB, the default limit, so raising the first to 6 dB would net
  // 9.
  SetApplied({MakeFilter(2, 63, 3, 4), MakeFilter(2, 63, 3, 1)});
  editor = Forms::Get<LevelSet>();
  ASSERT_TRUE(editor->InitializeLevelSet(0));
  const FilterRecord before = AppliedFilters[0];
  dialogs.ExpectMessage();
  editor->LevelText->setText("6");
  QTest::keyClick(editor->LevelText, Qt::Key_Return);
  ASSERT_EQ(dialogs.MessageTexts().size(), 1u);
  EXPECT_EQ(dialogs.MessageTexts()[0],
            "Error 5863: This filter would take the set's net boost to 9 dB at 63 Hz, more than the Max boost of "
            "6 dB (Filters > Curve Fit > Fit Limits).");
  EXPECT_EQ(std::pair(AppliedFilters[0].Q1, AppliedFilters[0].Q2), std::pair(before.Q1, before.Q2));
  EXPECT_FALSE(editor->Unloaded());
  // Down is always taken, and so is a set past the limit coming down.
  editor->LevelText->setText("1");
  QTest::keyClick(editor->LevelText, Qt::Key_Return);
  EXPECT_NEAR(LevelDb(), 1, 0.016);
  // Lowering is taken even after the limit drops to 2 dB, below the set's 4 dB.
  limits.MaxBoostDb = 2;
  SaveFitLimits(limits);
  editor->LevelText->setText("0.5");
  QTest::keyClick(editor->LevelText, Qt::Key_Return);
  EXPECT_NEAR(LevelDb(), 0.5, 0.016);
  EXPECT_EQ(dialogs.MessageTexts().size(), 1u);
  // Deleting the cut that holds a boost down is refused too.
  limits.MaxBoostDb = 6;
  SaveFitLimits(limits);
  Forms::Unload<LevelSet>();
  // A 3 dB cut beside an 8 dB boost nets 5 dB; deleting the cut would leave 8.
  SetApplied({MakeFilter(2, 63, -3, 2), MakeFilter(2, 63, 8, 2)});
  editor = Forms::Get<LevelSet>();
  ASSERT_TRUE(editor->InitializeLevelSet(0));
  dialogs.ExpectMessage();
  editor->Delete->click();
  ASSERT_EQ(dialogs.MessageTexts().size(), 2u);
  EXPECT_EQ(dialogs.MessageTexts()[1],
            "Error 5863: Deleting this filter would take the set's net boost to 8 dB at 63 Hz, more than the Max "
            "boost of 6 dB (Filters > Curve Fit > Fit Limits).");
  EXPECT_EQ(AppliedFilters[0].Count, 2);
  EXPECT_FALSE(editor->Unloaded());
}

TEST_F(LevelSetTest, RemovingEntriesClosesTheGapInOrder) {
  SetApplied(std::vector<FilterRecord>(kMaxFilters, MakeFilter(2, 100, -6, 2)));
  // Frequencies 1 to 75 mark each slot so that the shift can be seen.
  for (int32_t i = 0; i < kMaxFilters; ++i) AppliedFilters[static_cast<size_t>(i)].Freq1 = float(i + 1);
  // Removing index 0 moves each later entry down one slot and zeroes slot 74.
  RemoveFromAppliedList(*w, 0);
  ASSERT_EQ(AppliedFilters[0].Count, 74);
  for (int32_t i = 0; i < 74; ++i) ASSERT_EQ(AppliedFilters[static_cast<size_t>(i)].Freq1, float(i + 2));
  EXPECT_EQ(AppliedFilters[74].Freq1, 0.0f);
  dialogs.ExpectMessage();
  // Index 74 lies past the 74 entries left, so it is refused with a message and the count is
  // unchanged.
  RemoveFromAppliedList(*w, 74);
  EXPECT_EQ(dialogs.MessageTexts(), (Texts{"Error 8772"}));
  EXPECT_EQ(AppliedFilters[0].Count, 74);
  AppliedFilters[0].Count = 1;
  RemoveFromAppliedList(*w, 0);
  EXPECT_EQ(AppliedFilters[0].Count, 0);
  RemoveFromAppliedList(*w, 0);  // an empty list only relists
  EXPECT_EQ(AppliedFilters[0].Count, 0);
}

class ListClickTest : public LevelSetTest {
 protected:
  void SetUp() override {
    LevelSetTest::SetUp();
    // These are the values a click on the list must restore after the editor closes: gate, curve
    // label, graph frame, log axis and averages off.
    ResultsDataSetInfo[0].FreqRespGateTime = 20;
    test::FlatCurve(BodeCurves, 0, 50, 3.0f);
    BodeCurves[0].Label = "kept";
    FreqGraphFrame.XStart = 30;
    FreqGraphFrame.XFinish = 5000;
    FreqGraphFrame.YLow = -7;
    FreqGraphFrame.YHigh = 9;
    FreqGraphFrame.LogX = kTrue;
    DisplayConfig.Average = kFalse;
  }
  // Lists the filter and clicks its line.
  void Click(const FilterRecord& f) {
    // The list holds one selected line, so the click hook edits entry 0.
    AppliedFilters[0] = f;
    AppliedFilters[0].Count = 1;
    w->AppliedFilterListBox->clear();
    w->AppliedFilterListBox->addItem("filter");
    w->AppliedFilterListBox->setCurrentRow(0);
    MainWindowHooks.AppliedFilterListBox_Click();
  }
};

TEST_F(ListClickTest, KeepsTheFiltersOwnRecordPutsTheViewBackAndRefusalsSayWhyAndKeepTheFilter) {
  float low = 0, high = 0;
  // Runs while the editor is modal. It records the record's range, checks that the averages were
  // turned on, then changes the level, label, axis and gate for the close to undo.
  auto editAndClose = [&](QDialog* d) {
    low = AppliedFilters[0].RangeLow;
    high = AppliedFilters[0].RangeHigh;
    EXPECT_EQ(DisplayConfig.Average, kTrue);
    auto* e = static_cast<LevelSet*>(d);
    e->LevelSlider->setValue(1000);  // a completed change redraws the averages
    BodeCurves[0].Label = "changed";
    FreqGraphFrame.LogX = kFalse;
    ResultsDataSetInfo[0].FreqRespGateTime = 33;
    return 0;
  };
  // The editor works on its own copy: the range, smoothing and gate the fit left in the record stay.
  FilterRecord fitted = MakeFilter(2, 20, -6, 0.5f);
  fitted.RangeLow = 20, fitted.RangeHigh = 200, fitted.Gatetime = 500;
  dialogs.ExpectModal(editAndClose);
  Click(fitted);
  // After the close, the fitted range 20–200 and the gate of 500 stay in the record, smoothing is
  // 0, and the result set's gate is back to 20.
  EXPECT_EQ((std::vector<float>{low, high, AppliedFilters[0].RangeLow, AppliedFilters[0].RangeHigh,
                                AppliedFilters[0].Smoothing, AppliedFilters[0].Gatetime,
                                ResultsDataSetInfo[0].FreqRespGateTime}),
            (std::vector<float>{20, 200, 20, 200, 0, 500, 20}));
  EXPECT_EQ(BodeCurves[0].Label, "kept");
  EXPECT_EQ(
      (std::vector<int32_t>{FreqGraphFrame.XStart, FreqGraphFrame.XFinish, FreqGraphFrame.YLow, FreqGraphFrame.YHigh,
                            FreqGraphFrame.LogX, DisplayConfig.Average, DisplayConfig.Graphshown}),
      (std::vector<int32_t>{30, 5000, -7, 9, kTrue, kFalse, kBodeView}));
  EXPECT_FALSE(w->avg->isChecked());


  // After Delete the box has no line selected: all but the curves come back.
  dialogs.ExpectModal([](QDialog* d) {
    BodeCurves[0].Label = "changed";
    static_cast<LevelSet*>(d)->Delete->click();
    return 0;
  });
  Click(MakeFilter(4, 60, -6, 8));
  // The frame comes back, but the label stays "changed": after a Delete the curves are not
  // restored.
  EXPECT_TRUE(AppliedFilters[0].Count == 0 && FreqGraphFrame.YHigh == 9 && dialogs.MessageTexts().empty());
  EXPECT_EQ(BodeCurves[0].Label, "changed");

  // Each refusal of the filter editor and of a click on the applied list says why and leaves the filter as it was.
  const float half = static_cast<float>(std::numbers::pi * 48000);
  FilterRecord noPole = MakeFilter(2, 1000, -6, 4), broken = noPole;
  noPole.Q1 = 4, noPole.Q2 = -2;
  broken.Q1 = std::nanf("");
  // Picks the code, opens the editor and checks whether it opened and stayed loaded; f, shown and
  // code are copied so the lambda outlives the call that made it.
  const auto opens = [&](FilterRecord f, bool shown, int32_t code = 2) {
    return [&, f, shown, code] {
      w->SetParametricEmulation(code);
      Open(f);
      EXPECT_EQ(std::pair(opened, editor->Unloaded()), std::pair(shown, !shown));
    };
  };
  const auto at = [](float omega) {
    FilterRecord f = MakeFilter(2, 1000, -6, 4, 3);
    f.Freq1 = omega;
    return f;
  };
  // Sets the stored max boost, opens a 3 dB filter and types a level; the Q pair must stay as it
  // was.
  const auto typed = [&](const char* level, double maxBoostDb) {
    return [&, level, maxBoostDb] {
      FitLimits limits = DefaultFitLimits();
      limits.MaxBoostDb = maxBoostDb;
      SaveFitLimits(limits);
      Open(MakeFilter(2, 1000, 3, 2));
      const FilterRecord kept = AppliedFilters[0];
      editor->LevelText->setText(level);
      QTest::keyClick(editor->LevelText, Qt::Key_Return);
      EXPECT_EQ(std::pair(AppliedFilters[0].Q1, AppliedFilters[0].Q2), std::pair(kept.Q1, kept.Q2));
    };
  };
  // Sets a view and a results count for one click, then restores them for the next row.
  const auto click = [&](int32_t view, int32_t results) {
    return [&, view, results] {
      DisplayConfig.Graphshown = view;
      ResultsDataSetInfo[0].NumInSet = results;
      Click(MakeFilter(2, 1000, -6, 4));
      DisplayConfig.Graphshown = kBodeView;
      ResultsDataSetInfo[0].NumInSet = 1;
    };
  };
  const struct {
    const char* name;
    std::function<void()> act;
    Texts said;
  } rows[] = {
      {"a kind it cannot edit, shown unconfigured", opens(MakeFilter(5, 1000, -6, 4), true), {"Error 5419"}},
      {"no pole", opens(noPole, true), {"Error 5421"}},
      {"a Q that is not a number", opens(broken, true), {"Error 9054 "}},
      // The averages cannot run a section at half the rate, but the editor opens.
      {"at half the sample rate", opens(at(half), true, 3), {"Error 7122"}},
      {"above half the sample rate", opens(at(std::nextafter(half, 1e9f)), false, 3),
       {"Error: This frequency is too high using the current sample rate."}},
      {"beyond the editor's range", typed("13", 20), {"User Error: Input must be between -20 and 12"}},
      {"above the boost limit", typed("8", 6),
       {"Error 5862: This filter boosts 8 dB, more than the Max boost of 6 dB (Filters > Curve Fit > Fit Limits)."}},
      {"no frequency view", click(kImpulseView, 1),
       {"User Error: A frequency response must be shown to make filter adjustments"}},
      {"no results", click(kFractOctView, 0), {"User Error: Measurement data must be loaded to set EQ control"}},
      {"no line", [&] { w->AppliedFilterListBox->clear(); MainWindowHooks.AppliedFilterListBox_Click(); },
       {"Error 8234"}},
  };
  // Each row starts from a cleared log, queues one answer per expected message and compares the
  // texts.
  for (const auto& row : rows) {
    dialogs.Clear();
    for (size_t i = 0; i < row.said.size(); ++i) dialogs.ExpectMessage();
    row.act();
    EXPECT_EQ(dialogs.MessageTexts(), row.said) << row.name;
  }
  // `editor` is the last form a row opened.
  editor->Help->click();
  EXPECT_EQ(GetHelpLog().topics.back(), 910);
}

// Looking is no change: each window that shows the loaded set, opened and closed
// without a change (or Enter on an untouched field), leaves the saved files byte for
// byte as they were opened, filters off the model's steps included.
TEST_F(ListClickTest, OpeningAndClosingEveryWindowLeavesTheSavedFilesAsOpened) {
  InstallEQDialogLinks();
  FilterRecord fitted = MakeFilter(2, 40, -6, 3);
  fitted.RangeLow = 20, fitted.RangeHigh = 200, fitted.Gatetime = 500;
  // One fitted filter with its range and gate, one at Q 2.006, and a graphic filter under code 3.
  SetApplied({fitted, MakeFilter(2, 100, 5, 2.006f), MakeFilter(3, 1000, 4, 1.4f, 3)});
  const std::string eq = TempPath("m.EQ"), again = TempPath("again.EQ"), cfa = TempPath("m.cfa");
  ASSERT_TRUE(SaveEQFile(eq));
  SetApplied({});
  dialogs.ExpectOpenFile(eq);
  OpenEQFile();
  AddMeasured(0, 60, 12, 4);  // a listed mode
  ASSERT_TRUE(CheckForCurveSingularities(*w, 0));
  dialogs.ExpectSaveFile(cfa);
  ASSERT_TRUE(SaveMeasurementFile());
  // The bytes of both files as opened are the reference.
  const std::string eqBytes = Slurp(eq), cfaBytes = Slurp(cfa);
  // Selects a line and opens its editor. With `enter`, Return is pressed in the level, Q and
  // frequency boxes before the editor closes.
  const auto editor = [&](int row, bool enter) {
    return [&, row, enter] {
      w->AppliedFilterListBox->setCurrentRow(row);
      dialogs.ExpectModal([enter](QDialog* d) {
        auto* e = static_cast<LevelSet*>(d);
        for (QLineEdit* box : {e->LevelText, e->QText, e->FreqText})
          if (enter) QTest::keyClick(box, Qt::Key_Return);
        return 0;
      });
      MainWindowHooks.AppliedFilterListBox_Click();
    };
  };
  const std::pair<const char*, std::function<void()>> windows[] = {
      {"editor, fitted filter", editor(0, false)},
      {"editor, model 2", editor(1, false)},
      {"editor, model 3", editor(2, false)},
      {"editor, Enter on every field", editor(1, true)},
      {"a mode's dialog", [&] { ClickMode(0, [](UserSelect* u) { u->Cancel->click(); }); }},
      {"new-filter dialog", [&] { dialogs.ExpectModal([](QDialog*) { return 0; }), w->NewFilter->trigger(); }},
      {"fit limits", [&] { Expect<FitLimitsForm>([](FitLimitsForm* f) { f->OK->click(); }), w->FitLimits->trigger(); }},
      {"EQ options", [&] { dialogs.ExpectModal([](QDialog* d) { return d->reject(), 0; }), ShowEQOpt(); }},
  };
  // After each window both files are saved again. The only message allowed is the overwrite
  // question for the measurement file.
  for (const auto& [name, look] : windows) {
    dialogs.Clear();
    look();
    ASSERT_TRUE(SaveEQFile(again));
    dialogs.ExpectSaveFile(cfa);
    dialogs.ExpectMessage(MsgAnswer::Yes);  // replace it
    ASSERT_TRUE(SaveMeasurementFile());
    EXPECT_TRUE(Slurp(again) == eqBytes && Slurp(cfa) == cfaBytes && dialogs.MessageTexts().size() == 1) << name;
  }
}

}  // namespace
}  // namespace zentor
