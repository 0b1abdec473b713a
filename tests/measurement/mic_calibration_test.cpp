// The .cal writer and the .cal and .mic readers; the calibration window, its text
// import, the sound-card window's reading and what each leaves in force.
#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <sys/stat.h>
#include <unistd.h>
#include <QPlainTextEdit>
#include <QPushButton>
#include <cmath>
#include <cstdlib>
#include <tuple>
#include <vector>

#include "base/atomic_file.h"
#include "core/results_store.h"
#include "display/dispatcher.h"
#include "display/view_state.h"
#include "mainwindow/file_details.h"
#include "mainwindow/measurement_file.h"
#include "mainwindow/window_fixtures.h"
#include "measurement/mic_calibration.h"
#include "measurement/mic_calibration_files.h"
#include "measurement/sound_card_selector.h"
#include "support/fixture.h"

namespace zentor {
namespace {

using test::DialogCall;

// ASSERT_TRUE inside this helper returns only from the helper when the atomic write fails, so the
// calling test records the failure but goes on to read whatever file is there.
void WriteText(const std::string& path, const std::string& text) { ASSERT_TRUE(WriteWholeFileAtomic(path, text)); }
// An unopenable file reads as the empty string, so a missing file and an empty one compare alike
// against the expected bytes.
std::string ReadText(const std::string& path) {
  QFile f(QString::fromStdString(path));
  return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string();
}

// Shares one reading across its tests, and puts the default locale back to C after each one,
// because the first test leaves the German locale as the default.
class CalFilesTest : public test::ZentorTest {
 protected:
  // Without this reset, later tests in the process would write numbers with decimal commas and
  // their expected ".cal" lines would not match.
  void TearDown() override {
    QLocale::setDefault(QLocale::c());
    ZentorTest::TearDown();
  }
  // Header lines, the 0 line, the 0 Hz level -3.5, then pair i = (10 i Hz, -i/100 dB).
  std::string MicFile(int pairs, const std::string& header = "TacT\r\nmodel\r\n", const std::string& tail = "") {
    // With pairs = 2 and the defaults, the file holds the two header lines, "0", "-3.5", then
    // "10", "-0.010000", "20", "-0.020000", all CRLF-ended. std::to_string gives six decimals. The
    // file is always f.mic, so each call replaces the one before.
    std::string text = header + "0\r\n-3.5\r\n";
    for (int i = 1; i <= pairs; ++i) text += std::to_string(10 * i) + "\r\n" + std::to_string(-i / 100.0) + "\r\n";
    WriteText(TempPath("f.mic"), text + tail);
    return TempPath("f.mic");
  }
  // Every read in a test writes into this one reading, and the checks look only at what the latest
  // read left in it.
  CalibrationReading r;
};

// Covers the writer's three-decimal format in the default locale's mark, its round trip through
// the reader, the reader's 999-point cap, the lines it skips and the files it refuses.
TEST_F(CalFilesTest, WriterFormatsThreeDecimalsInTheUsersMarkAndTheReaderKeepsItsLimitsSkipsAndRefusals) {
  const std::string path = TempPath("one.cal");
  const QLocale comma(QLocale::German, QLocale::Germany);
  // The same write runs under the C locale and then the German locale. The expected lines show
  // that the decimal mark follows QLocale's default, while the separators and CRLF endings stay
  // fixed.
  for (const auto& [locale, line] : {std::pair{QLocale::c(), "20.000  -1.250  0.000"}, {comma, "20,000  -1,250  0,000"}}) {
    QLocale::setDefault(locale);
    ASSERT_TRUE(WriteMicCalFile(path, "Ann 1 May", "M30", std::vector{20.0f}, std::vector{-1.25f}, std::vector{0.0f}, 1));
    EXPECT_EQ(ReadText(path), "Ann 1 May\r\nM30\r\n" + std::string(line) + "\r\n");

    std::vector<float> freq, level, phase;
    for (int i = 0; i < 100; ++i) {
      // Frequencies run log-spaced from 20 Hz at i = 0 to 20 · 1000 = 20000 Hz at i = 99.
      freq.push_back(20.0f * std::pow(1000.0f, i / 99.0f));
      level.push_back(3.0f * std::sin(0.37f * i) - 0.0004f);
      phase.push_back(-90.0f + 1.7f * i);
    }
    ASSERT_TRUE(WriteMicCalFile(path, "a", "b", freq, level, phase, 100));
    ASSERT_EQ(ReadMicCalFile(path, r), CalibrationRead::Completed);
    ASSERT_EQ(r.Count, 100);
    for (int i = 0; i < 100; ++i) {
      // Three decimals written, then the Single's own rounding on reading.
      EXPECT_NEAR(r.Freq[i], freq[i], 0.0005 + 1.2e-7 * freq[i]);
      EXPECT_NEAR(r.Level[i], level[i], 0.0005f);
    }
  }
  // The loop ended under the German locale, so the default is still a comma here. -0.0004 rounds
  // to zero and loses its sign.
  EXPECT_EQ(FormatCalibrationNumber(-0.0004f), "0,000");
  // 12345.6789 is rounded to three decimals, 12345.679, with the comma mark.
  EXPECT_EQ(FormatCalibrationNumber(12345.6789f), "12345,679");
  // The folder does not exist, so the writer reports failure instead of creating it.
  EXPECT_FALSE(WriteMicCalFile(TempPath("no/such/x.cal"), "a", "b", std::vector{1.0f}, std::vector{1.0f},
                               std::vector{1.0f}, 1));

  // The reader: its limits, the lines it skips, and the files it refuses.
  std::string text = "user\r\nmic\r\n";
  // 1200 point lines are written. The reader stops at 999, so the last point kept is 999 Hz with
  // level 999 % 7 = 5.
  for (int i = 1; i <= 1200; ++i) text += std::to_string(i) + "  " + std::to_string(i % 7) + "  0\r\n";
  WriteText(TempPath("big.cal"), text);
  ASSERT_EQ(ReadMicCalFile(TempPath("big.cal"), r), CalibrationRead::Completed);
  EXPECT_EQ(r.Count, 999);
  EXPECT_EQ(r.Freq[998], 999.0f);
  EXPECT_EQ(r.Level[998], 999 % 7);

  // Notes and trailing blank lines are no points; LF endings, "," marks and no phase are fine.
  WriteText(TempPath("X.CAL"), "u\nm\n20 1,5\nnote\n  1000\t-2.25 12\n\n\n");
  ASSERT_EQ(ReadCalibrationFile(TempPath("X.CAL"), r), CalibrationRead::Completed);
  ASSERT_EQ(r.Count, 2);
  EXPECT_EQ(std::vector(r.Freq.begin(), r.Freq.begin() + 2), (std::vector{20.0f, 1000.0f}));
  EXPECT_EQ(std::vector(r.Level.begin(), r.Level.begin() + 2), (std::vector{1.5f, -2.25f}));
  // PointsText keeps only the point lines, exactly as written and joined with LF, so the note and
  // the blank lines drop out.
  EXPECT_EQ(r.PointsText, "20 1,5\n  1000\t-2.25 12\n");
  EXPECT_TRUE(r.HasTextLines);

  // A .txt extension, a missing file and a folder named like a .cal file all end as NotOpened,
  // never as Failed.
  WriteText(TempPath("x.txt"), "u\r\nm\r\n50 2\r\n");
  ASSERT_TRUE(QDir(tempDir.path()).mkdir("folder.cal"));
  for (const char* name : {"x.txt", "gone.cal", "folder.cal"})
    EXPECT_EQ(ReadCalibrationFile(TempPath(name), r), CalibrationRead::NotOpened) << name;

  // Opened but bad: a missing line 2, an overlong line, a value beyond a Single.
  for (const std::string& bad : {std::string("one line"), std::string(),
                                 "u\r\nm\r\n20 " + std::string(5000, '1') + "\r\n", std::string("u\r\nm\r\n20 1e39\r\n")}) {
    // Each of these opens but is refused as a whole: fewer than two header lines, a 5000-character
    // line, or a level of 1e39, which does not fit in a float.
    WriteText(TempPath("bad.cal"), bad);
    EXPECT_EQ(ReadMicCalFile(TempPath("bad.cal"), r), CalibrationRead::Failed) << bad.substr(0, 20);
  }
}

// Covers the .mic reader: how it counts pairs, how it thins long files, and the rules it keeps for
// the header and the 0 Hz level.
TEST_F(CalFilesTest, MicReaderCountsPairsDecimatesLongFilesAndKeepsItsHeaderAndLevelRules) {
  // 10 pairs then a word, nothing, or a lone frequency: 10 points, 0 Hz and the
  // first nine pairs. With nothing after it the last pair still counts.
  for (const char* tail : {"end\r\n", "", "110\r\n"}) {
    // Whether the file ends with a word, with nothing, or with a frequency that has no level, the
    // table is the 0 Hz point plus the first nine of the ten pairs.
    ASSERT_EQ(ReadTactMicFile(MicFile(10, "TacT\r\nmodel\r\n", tail), r), CalibrationRead::Completed);
    ASSERT_EQ(r.Count, 10) << tail;
    EXPECT_EQ(r.Freq[0], 0.0f);
    EXPECT_EQ(r.Level[0], -3.5f);
    for (int i = 1; i <= 9; ++i) EXPECT_EQ(r.Freq[i], 10.0f * i);
    // Point 9 is pair 9, whose level is -9/100 dB.
    EXPECT_NEAR(r.Level[9], -0.09, 1e-6);
  }
  // Points are listed with four spaces between columns and a phase of 0.0.
  EXPECT_EQ(r.PointsText.substr(0, 26), "0    -3.5    0.0\n10    -0.");

  // Point i of the table is point i * step of the file (pair j at 10 j Hz).
  struct Case {
    int pairs, step, count;
  };
  // The step is pairs / 1000 + 1, and the count is lround(pairs / step). For 2500 pairs that gives
  // step 3 and 833 points. For 1999 pairs, 1999 / 2 = 999.5 rounds to 1000.
  for (const Case c : {Case{2500, 3, 833}, Case{1999, 2, 1000}, Case{1000, 2, 500}, Case{999, 1, 999}}) {
    ASSERT_EQ(ReadTactMicFile(MicFile(c.pairs), r), CalibrationRead::Completed);
    ASSERT_EQ(r.Count, c.count) << c.pairs;
    for (int i = 0; i < c.count; ++i) ASSERT_EQ(r.Freq[i], 10.0f * i * c.step) << c.pairs << " " << i;
  }

  // Past the pair limit: the message, and the table from the pairs read.
  dialogs.ExpectMessage();
  ASSERT_EQ(ReadCalibrationFile(MicFile(33000), r), CalibrationRead::Completed);
  EXPECT_EQ(dialogs.MessageTexts().back(), "Error 9231");
  const int step = kMaxMicFilePairs / 1000 + 1;
  EXPECT_EQ(r.Count, std::lround(static_cast<double>(kMaxMicFilePairs) / step));
  EXPECT_EQ(r.Freq[r.Count - 1], 10.0f * (r.Count - 1) * step);

  // With the upper-case .MIC extension, ReadCalibrationFile takes the .mic path, and this short
  // file yields a single point.
  WriteText(TempPath("X.MIC"), "0\r\n1\r\n2\r\n3\r\n");
  ASSERT_EQ(ReadCalibrationFile(TempPath("X.MIC"), r), CalibrationRead::Completed);
  EXPECT_EQ(r.Count, 1);

  // No 0 line among the first six: the message, and the seventh line is the 0 Hz level.
  dialogs.ExpectMessage();
  // None of the first six lines is the 0 line, so the seventh line, "4,5", becomes the 0 Hz level
  // of 4.5, read with its decimal comma. The file's own "0" and "-3.5" then become a pair, which
  // gives four points.
  ASSERT_EQ(ReadTactMicFile(MicFile(3, "a\r\n1\r\nb\r\nc\r\nd\r\ne\r\n4,5\r\n"), r), CalibrationRead::Completed);
  EXPECT_EQ(dialogs.MessageTexts().back(), "Error 7619");
  ASSERT_EQ(r.Count, 4);  // the file's own 0 line and level became the first pair
  EXPECT_EQ(r.Level[0], 4.5f);
  EXPECT_EQ(r.Level[1], -3.5f);

  // Each is refused: no number where the 0 line belongs, a 0 line with nothing after it, and a
  // level of 3e40, which does not fit in a float.
  for (const char* bad : {"x\r\ny\r\n", "0\r\n", "0\r\n1\r\n3e40\r\n1\r\n"}) {
    WriteText(TempPath("bad.mic"), bad);
    EXPECT_EQ(ReadTactMicFile(TempPath("bad.mic"), r), CalibrationRead::Failed) << bad;
  }
  // A missing .mic file is NotOpened, as with .cal files.
  EXPECT_EQ(ReadTactMicFile(TempPath("gone.mic"), r), CalibrationRead::NotOpened);
}

std::string Text(const QLineEdit* e) { return e->text().toStdString(); }

// The readers show a busy pointer while they work. This check confirms the arrow is back after
// every path, including refusals.
bool PointerNormal(const QWidget* w) { return w->cursor().shape() == Qt::ArrowCursor; }

// Drives the calibration window against the main views, its dialogs answered in order from the
// queue the tests fill.
class MicCalFormTest : public test::MainViewsTest {
 protected:
  // Forms::Get loads the window again after it was closed and unloaded. The first test relies on
  // this to see the new window list the table in force.
  MicCalForm* Form() { return Forms::Get<MicCalForm>(); }

  std::string File(const std::string& name, const std::string& text) {
    WriteText(TempPath(name), text);
    return TempPath(name);
  }
  // A .cal file of the given "frequency level" lines.
  std::string CalFile(const std::string& name, const std::string& points, const std::string& lines = "Ann\r\nM1\r\n") {
    return File(name, lines + points);
  }

  // The open-file answer and any expected messages must be queued before the click, because the
  // dialog stub hands them out in the order they were queued.
  void Import(const std::string& path, int messages = 0) {
    dialogs.ExpectOpenFile(path);
    for (int i = 0; i < messages; ++i) dialogs.ExpectMessage();
    Form()->ImportText_Click();
  }
  // Load through the window, answering the path message.
  void Load(const std::string& path) {
    dialogs.ExpectOpenFile(path);
    dialogs.ExpectMessage();
    Form()->LoadCal_Click();
  }

  // A unit impulse at the 50 ms reference point, added as a new measurement.
  void AddUnitImpulse() {
    // At 48000 Hz, sample 2400 lies at 2400 / 48000 = 50 ms.
    std::vector<float> samples(kMaxSamples, 0.0f);
    samples[2400] = 1.0f;
    MeasurementHeader h = EQConfig;
    h.SampleRate = 48000;
    h.PeriodExponent = 17;
    // AddMeasurementToResults reports success as the string "True", not as a bool.
    ASSERT_EQ(AddMeasurementToResults(samples, h, "1", "2", "3", "4", "5"), "True");
  }

  // The last-read table and the calibration in force as they stand.
  struct Snapshot {
    int32_t count, activeCount;
    std::array<float, kMaxMicCalPoints> freq, level, activeFreq, activeLevel;
    std::string name, activeName;
    bool operator==(const Snapshot&) const = default;
  };
  static Snapshot Take() {
    return {MicCalCount,     ActiveMicCal.Count, MicCalFreq,     MicCalLevel, ActiveMicCal.Freq,
            ActiveMicCal.Level, MicCalFileName,  ActiveMicCal.FileName};
  }
};

// Covers how the main window opens the calibration window and shows that only a completed load
// changes the calibration in force.
TEST_F(MicCalFormTest, MainWindowEntryOpensTheWindowAndOnlyACompletedLoadChangesTheCalibration) {
  // The menu entry stays disabled until the calibration links are installed and the linked
  // controls are refreshed.
  EXPECT_FALSE(w->MicCalibration->isEnabled());
  InstallMicCalibrationLinks();
  w->RefreshLinkedControls();
  ASSERT_TRUE(w->MicCalibration->isEnabled());
  w->MicCalibration->trigger();
  ASSERT_TRUE(Forms::IsLoaded<MicCalForm>());
  MicCalForm* f = Form();
  EXPECT_TRUE(f->isVisible());
  EXPECT_EQ(f->parentWidget(), w);
  EXPECT_TRUE(f->isWindow());
  EXPECT_EQ(f->windowTitle(), "Microphone Calibration Files");
  // Nothing in force: the name box is disabled and the defaults stay.
  EXPECT_FALSE(f->MicCaltext->isEnabled());
  EXPECT_EQ(Text(f->MicCaltext), "FileName");
  EXPECT_EQ(Text(f->LineOne), "User Name & Date");
  EXPECT_EQ(Text(f->LineTwo), "Mic Model");
  EXPECT_TRUE(f->Caltext->toPlainText().isEmpty());

  // Closing unloads it; the next opening lists the points in force.
  ActiveMicCal = {2, {20, 1000}, {-1.25f, 0.5f}, "/m/ref.cal"};
  f->close();
  // close() only schedules the deletion. Delivering the DeferredDelete events runs it, so IsLoaded
  // turns false.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ASSERT_FALSE(Forms::IsLoaded<MicCalForm>());
  f = Form();
  EXPECT_TRUE(f->MicCaltext->isEnabled());
  EXPECT_EQ(Text(f->MicCaltext), "/m/ref.cal");
  EXPECT_EQ(Text(f->LineOne), " Line 1: Not Shown ");
  EXPECT_EQ(Text(f->LineTwo), " Line 2: Not Shown");
  EXPECT_EQ(f->Caltext->toPlainText().toStdString(), "20    -1.25    0.0\n1000    0.5    0.0\n");

  // Only a completed load changes the calibration in force.
  const std::string good = CalFile("ref.cal", "20  1.5  0\r\n20000  2.5  0\r\n");
  // Clearing the flag first shows that the load itself sets it to kTrue.
  PlotterToUpdate = kFalse;
  dialogs.Clear();
  Load(good);
  // The first recorded call is the open dialog, so its title, filter and default extension can be
  // checked.
  const DialogCall& open = dialogs.calls()[0];
  EXPECT_EQ(std::tie(open.title, open.filter, open.defaultExtension),
            std::make_tuple("Open Microphone Calibration File",
                            "*.cal (Mirabelt Files) (*.cal)|*.cal|*.mic (TacT Files) (*.mic)|*.mic", "cal"));
  EXPECT_EQ(dialogs.MessageTexts(), std::vector<std::string>{good});
  EXPECT_EQ(Text(f->LineOne), "Ann");
  EXPECT_EQ(Text(f->LineTwo), "M1");
  EXPECT_EQ(f->Caltext->toPlainText().toStdString(), "20  1.5  0\n20000  2.5  0\n");
  EXPECT_EQ(Text(f->MicCaltext), good);
  EXPECT_TRUE(f->MicCaltext->isEnabled());
  EXPECT_EQ(MicCalFileName, good);
  ASSERT_EQ(ActiveMicCal.Count, 2);
  EXPECT_EQ(ActiveMicCal.Freq[1], 20000.0f);
  EXPECT_EQ(ActiveMicCal.Level[1], 2.5f);
  EXPECT_EQ(ActiveMicCal.FileName, good);
  // The notes carry the file's name without its folder.
  EXPECT_EQ(w->GetMicCalFileNotes(), "ref.cal");
  EXPECT_EQ(PlotterToUpdate, kTrue);
  EXPECT_TRUE(PointerNormal(f));
  const QImage shot = f->grab().toImage();  // ZENTOR_MICCAL_PNG keeps the picture
  EXPECT_TRUE(shot.width() > 300 && shot.height() > 300);
  if (const char* path = std::getenv("ZENTOR_MICCAL_PNG")) {
    EXPECT_TRUE(shot.save(path));
  }
  // This is the state after the good load. Every later refusal and cancel must leave it exactly as
  // it is.
  const Snapshot before = Take();

  dialogs.Clear();
  // A cancelled open shows no message and changes nothing.
  dialogs.ExpectOpenFile(std::nullopt);
  f->LoadCal_Click();
  EXPECT_TRUE(dialogs.MessageTexts().empty());
  EXPECT_EQ(Take(), before);

  struct Bad {
    std::string path, message;
  };
  // The line after the 0 line is the word "level", so the 0 Hz level cannot be read.
  WriteText(TempPath("nolevel.mic"), "0\r\nlevel\r\n20\r\n1\r\n");
  ASSERT_EQ(mkfifo(TempPath("pipe.cal").c_str(), 0600), 0);
  const std::string huge = CalFile("huge.cal", "");
  // 17 << 20 bytes is 17 MiB, one more than the 16 MiB ceiling named in the message. truncate
  // makes the file that long without writing its bytes.
  ASSERT_EQ(truncate(huge.c_str(), 17 << 20), 0);
  // Each bad file shows first its path and then its own refusal. The table, the calibration in
  // force and the name box keep the good file's state.
  for (const Bad& b : {Bad{CalFile("short.cal", "", "one line only"),
                           "Error 2 Opening Calibration File: " + TempPath("short.cal") + ": cut short after line 1"},
                       Bad{CalFile("x.txt", "20 1\r\n"),
                           "Error 1 Opening Calibration File: " + TempPath("x.txt") + ": not a .cal or .mic file"},
                       Bad{TempPath("pipe.cal"),
                           "Error 1 Opening Calibration File: " + TempPath("pipe.cal") + ": not a regular file"},
                       Bad{huge, "Error 1 Opening Calibration File: " + huge + ": larger than 16 MiB, more than any such file"},
                       Bad{TempPath("nolevel.mic"), "Error 3298"}}) {
    dialogs.Clear();
    dialogs.ExpectOpenFile(b.path);
    dialogs.ExpectMessage();
    dialogs.ExpectMessage();
    f->LoadCal_Click();
    EXPECT_EQ(dialogs.MessageTexts(), (std::vector<std::string>{b.path, b.message}));
    EXPECT_EQ(Take(), before) << b.path;
    EXPECT_EQ(Text(f->MicCaltext), good);
    EXPECT_TRUE(PointerNormal(f));
  }

  // The next measurement still carries the calibration read last.
  AddUnitImpulse();
  EXPECT_EQ(Take(), before);
  EXPECT_EQ(w->GetMicCalFileNotes(), "ref.cal");
}

// Covers saving the typed table or keeping it under no name, and shows that the sound-card window
// reads calibration files quietly.
TEST_F(MicCalFormTest, CreatCalSavesOrKeepsTheTypedTableAndTheSoundCardsReadingIsQuiet) {
  MicCalForm* f = Form();
  // A line of one field stops everything.
  f->Caltext->setPlainText("20 1\nlonely\n");
  dialogs.ExpectMessage();
  f->CreatCal_Click();
  EXPECT_EQ(dialogs.MessageTexts(),
            std::vector<std::string>{"User Error: There must be at least two columns containing values"});
  EXPECT_EQ(MicCalCount, 0);
  EXPECT_EQ(ActiveMicCal.Count, 0);
  EXPECT_TRUE(PointerNormal(f));

  // Yes: the name's extension is replaced in the file name only, not the folder, and the file read back.
  ASSERT_TRUE(QDir(tempDir.path()).mkdir("a.b"));
  // The folder "a.b" has a dot of its own. The check on "a.cal" shows that the extension is cut in
  // the file's name only, giving x.y.cal in the same folder.
  const std::string chosen = TempPath("a.b/x.y.txt"), written = TempPath("a.b/x.y.cal");
  dialogs.Clear();
  f->LineOne->setText("Ann 1 May");
  f->LineTwo->setText("M2");
  // Only the 20 Hz and 1000 Hz lines reach the written file. "0,5" is read as 0.5, and the third
  // column, 45, is kept as the phase.
  f->Caltext->setPlainText("20  -1.25\n1000 0,5 45\n\n5 5\n");
  dialogs.ExpectMessage(MsgAnswer::Yes);
  dialogs.ExpectSaveFile(chosen);
  f->CreatCal_Click();
  ASSERT_EQ(dialogs.calls().size(), 2u);
  const DialogCall &ask = dialogs.calls()[0], &save = dialogs.calls()[1];
  EXPECT_EQ(std::tie(ask.text, ask.buttons, ask.icon, ask.title),
            std::make_tuple(" Save calibration file ?", MsgButtons::YesNo, MsgIcon::Exclamation, "Zentor"));
  EXPECT_EQ(std::tie(save.title, save.filter, save.fileName),
            std::make_tuple("Save *.cal File", "Microphone calibration files (*.cal)|*.cal", "FileName"));
  // Each point is written as three fields with three decimals each, and every line ends in CRLF.
  const std::string file = "Ann 1 May\r\nM2\r\n20.000  -1.250  0.000\r\n1000.000  0.500  45.000\r\n";
  EXPECT_EQ(ReadText(written), file);
  EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(TempPath("a.cal"))));
  EXPECT_EQ(f->Phase[1], 45.0f);
  EXPECT_EQ(Text(f->MicCaltext), written);
  ASSERT_EQ(ActiveMicCal.Count, 2);
  EXPECT_EQ(ActiveMicCal.Level[1], 0.5f);
  EXPECT_EQ(ActiveMicCal.FileName, written);
  EXPECT_TRUE(PointerNormal(f));

  // No, or a cancelled save: the typed table itself is in force, under no name.
  for (bool cancelSave : {false, true}) {
    dialogs.Clear();
    f->Caltext->setPlainText(cancelSave ? "60 -3" : "50 3");
    dialogs.ExpectMessage(cancelSave ? MsgAnswer::Yes : MsgAnswer::No);
    if (cancelSave) dialogs.ExpectSaveFile(std::nullopt);
    f->CreatCal_Click();
    ASSERT_EQ(ActiveMicCal.Count, 1);
    EXPECT_EQ(ActiveMicCal.Level[0], cancelSave ? -3.0f : 3.0f);
    EXPECT_EQ(ActiveMicCal.FileName, "");
    EXPECT_TRUE(f->MicCaltext->isEnabled());
  }
  EXPECT_EQ(ReadText(written), file);

  // An empty table typed: nothing in force, and the name box disabled.
  f->Caltext->clear();
  dialogs.ExpectMessage(MsgAnswer::No);
  f->CreatCal_Click();
  EXPECT_EQ(ActiveMicCal.Count, 0);
  EXPECT_FALSE(f->MicCaltext->isEnabled());

  // The sound-card window's reading is quiet and restores the pointer.
  QWidget window;
  QLineEdit shown("No Mic Cal File Loaded");
  // Clears the dialog record, queues the file answer and the given number of messages, and checks
  // that the pointer is back. It returns whether the read completed.
  auto read = [&](std::optional<std::string> path, int messages = 0) {
    dialogs.Clear();
    dialogs.ExpectOpenFile(std::move(path));
    for (int i = 0; i < messages; ++i) dialogs.ExpectMessage();
    const bool done = OpenSoundCardCalibration(&window, &shown);
    EXPECT_TRUE(PointerNormal(&window));
    return done;
  };

  const std::string mic = TempPath("ref.mic");
  // The table holds the 0 Hz point and the 100 Hz pair. The 200 Hz pair is the last one, and it
  // adds no point, as the pair counting in the .mic tests shows.
  WriteText(mic, "TacT\r\n0\r\n-1\r\n100\r\n2\r\n200\r\n3\r\n");
  ASSERT_TRUE(read(mic));
  EXPECT_EQ(dialogs.calls()[0].title, "Open Microphone Calibration File");
  EXPECT_EQ(dialogs.calls()[0].defaultExtension, "cal");
  EXPECT_TRUE(dialogs.MessageTexts().empty());  // no path message
  EXPECT_EQ(Text(&shown), mic);
  EXPECT_EQ(MicCalFileName, mic);
  ASSERT_EQ(ActiveMicCal.Count, 2);
  EXPECT_FLOAT_EQ(ActiveMicCal.Freq[1], 100.0f);
  EXPECT_FLOAT_EQ(ActiveMicCal.Level[1], 2.0f);
  EXPECT_EQ(w->GetMicCalFileNotes(), "ref.mic");
  // The sound-card window's own button reads the same way into its name box.
  SoundCardSelectorForm* card = Forms::Get<SoundCardSelectorForm>();
  dialogs.ExpectOpenFile(mic);
  card->Calibration->click();
  EXPECT_EQ(Text(card->MicCaltext), mic);
  const Snapshot before = Take();

  // Cancelled, neither extension, missing: silent.
  for (const std::optional<std::string>& path : {std::optional<std::string>(), std::optional(CalFile("x.doc", "20 1\r\n")),
                                                 std::optional(TempPath("gone.mic"))}) {
    EXPECT_FALSE(read(path));
    EXPECT_TRUE(dialogs.MessageTexts().empty());
  }
  // A file cut short shows one message here. Its text has no error number, unlike the same refusal
  // from the calibration window.
  EXPECT_FALSE(read(CalFile("short.cal", "", "one line"), 1));
  EXPECT_EQ(dialogs.MessageTexts(), std::vector<std::string>{"Error Opening Calibration File: " + TempPath("short.cal") +
                                                             ": cut short after line 1"});
  EXPECT_EQ(Take(), before);
  EXPECT_EQ(Text(&shown), mic);

  // Nothing after line 2: an empty calibration in force under that file's name.
  const std::string empty = CalFile("Empty.Cal", "");
  ASSERT_TRUE(read(empty, 1));
  EXPECT_EQ(dialogs.MessageTexts(), std::vector<std::string>{"Calibration File Input Error 1"});
  EXPECT_EQ(ActiveMicCal.Count, 0);
  EXPECT_EQ(ActiveMicCal.FileName, empty);
  EXPECT_EQ(Text(&shown), empty);

  // The calibration in force corrects the view and travels with the set.
  // A microphone 6 dB hot everywhere: a unit impulse reads -6 dB.
  const std::string cal = CalFile("flat6.cal", "20  6  0\r\n20000  6  0\r\n");
  Load(cal);
  AddUnitImpulse();
  w->Norm->setChecked(false);
  DisplayConfig.Graphshown = kFractOctView;
  w->DisplayResults(kRecomputeAllCurves);
  const CurveRecord& c = FractOctCurves[0];
  ASSERT_GT(c.NumPoints, 50);
  for (int32_t i = 0; i < c.NumPoints; ++i) ASSERT_NEAR(c.YValues[i], -6.0f, 0.1f) << c.XValues[i];

  // Saved and reopened, the set keeps its table and the file's name.
  const std::string set = TempPath("set.cfa");
  dialogs.ExpectSaveFile(set);
  ASSERT_TRUE(SaveMeasurementFile());
  ActiveMicCal = MicCalTable{};
  w->SetMicCalFileName("");
  dialogs.ExpectMessage(MsgAnswer::Yes);
  dialogs.ExpectOpenFile(set);
  OpenMeasurementFile();
  ASSERT_EQ(ActiveMicCal.Count, 2);
  EXPECT_FLOAT_EQ(ActiveMicCal.Freq[1], 20000.0f);
  EXPECT_FLOAT_EQ(ActiveMicCal.Level[0], 6.0f);
  EXPECT_FLOAT_EQ(ActiveMicCal.Level[1], 6.0f);
  EXPECT_EQ(ActiveMicCal.FileName, cal);
  Form2* details = Forms::Get<Form2>();
  // Form_Load is called directly to fill the details window. It shows the file's name without its
  // folder.
  details->Form_Load();
  EXPECT_EQ(Text(details->MicCalName), "flat6.cal");
}

// Covers how a refused save leaves a good .cal file untouched, and how a table at the reader's
// limits is written over that file.
TEST_F(MicCalFormTest, CreatCalNeverReplacesAGoodFileWithOneTheReaderRefuses) {
  MicCalForm* f = Form();
  const std::string good = CalFile("mymic.cal", "20  -1.5  0\r\n20000  2.5  0\r\n"), bytes = ReadText(good);
  Load(good);
  const Snapshot before = Take();
  // Refused before a file is named: no save dialog, the file and the calibration as they were.
  for (const auto& [lineOne, table, refusal] :
       {std::tuple{std::string("Ann"), "", "User Error: A .cal file needs at least one line of frequency and level"},
        {std::string(10000, 'x'), "20 1\n",
         "User Error: The first line of a .cal file must be one line of at most 4095 characters"}}) {
    f->LineOne->setText(QString::fromStdString(lineOne));
    f->Caltext->setPlainText(table);
    dialogs.Clear();
    dialogs.ExpectMessage(MsgAnswer::Yes);
    dialogs.ExpectMessage();
    f->CreatCal_Click();
    EXPECT_EQ(dialogs.MessageTexts(), (std::vector<std::string>{" Save calibration file ?", refusal}));
    EXPECT_EQ(dialogs.calls().size(), 2u);
    EXPECT_TRUE(ReadText(good) == bytes && Take() == before && Text(f->MicCaltext) == good) << refusal;
  }
  const std::vector<float> one{20.0f};
  // The writer itself refuses a count of 0 and a second line containing a newline, and it leaves
  // the old file's bytes unchanged.
  EXPECT_FALSE(WriteMicCalFile(good, "a", "b", one, one, one, 0));
  EXPECT_FALSE(WriteMicCalFile(good, "a", "two\nlines", one, one, one, 1));
  EXPECT_EQ(ReadText(good), bytes);

  // A line at the reader's limit and a valid table: written over the old file and read back.
  const std::string longest(4095, 'y');
  f->LineOne->setText(QString::fromStdString(longest));
  f->Caltext->setPlainText("31.5 -2\n16000 1.25 10\n");
  dialogs.ExpectMessage(MsgAnswer::Yes);
  dialogs.ExpectSaveFile(good);
  dialogs.ExpectMessage(MsgAnswer::Yes);  // already exists: overwrite
  f->CreatCal_Click();
  EXPECT_EQ(ReadText(good), longest + "\r\nM1\r\n31.500  -2.000  0.000\r\n16000.000  1.250  10.000\r\n");
  EXPECT_TRUE(ActiveMicCal.Count == 2 && ActiveMicCal.Level[0] == -2.0f && ActiveMicCal.FileName == good);
}

// A smooth microphone response, the oracle of the resampled table.
double Response(double f) { return 1.5 * std::sin(std::log(f)) - 0.002 * std::sqrt(f); }

// Covers importing text tables in many layouts, refusing malformed ones with their line number,
// and resampling long ones.
TEST_F(MicCalFormTest, TextTablesLoadAreRefusedWithTheirLineOrResampled) {
  struct Shape {
    const char* name;
    std::string text;
    const char* info;
  };
  // Each shape must give the same three points, 10.054, 20 and 20000 Hz, with a last level of
  // 1.75. The information text is taken from a quoted header line when there is one.
  const Shape shapes[] = {
      {"0deg crlf", "\"Sens Factor =-1.23dB, AGain =18dB, SERNO: 7001234\"\r\n10.054\t-2.5\t12.0\r\n20\t-1\t3\r\n"
                    "\r\n20000\t1.75\t-4\r\n", "Sensitivity -1.23 dB, serial 7001234"},
      {"90deg lf", "* 90 degrees\n# made by hand\n10.054 -2.5\n20 -1\n20000 1.75\n", ""},
      {"commas", "; note\n10.054, -2.5, 12\n20;-1;3\n 20000 , +1.75 ,-4\n", ""},
      {"decimal commas, a byte-order mark", "\xEF\xBB\xBF\"Sens Factor =-1,2dB\"\n10,054 -2,5 12\n20;-1;3\n20000\t1,75\t-4\n",
       "Sensitivity -1.2 dB"},
      // A spreadsheet's thousands separators, a line without decimals among them.
      {"thousands, tabs", "10.054\t-2.50\t0.0\n1,000\t-1\t0\n20,000\t1.75\t0.0\n", ""},
      {"thousands, semicolons", "10.054;-2.5\n1,000;-0.75\n20,000.0;1.75\n", ""},
  };
  for (const Shape& s : shapes) {
    Import(File("mic.txt", s.text));
    ASSERT_EQ(ActiveMicCal.Count, 3) << s.name;
    EXPECT_EQ(ActiveMicCal.Freq[0], 10.054f) << s.name;
    EXPECT_EQ(ActiveMicCal.Level[2], 1.75f) << s.name;
    EXPECT_EQ(MicCalCount, 3) << s.name;
    EXPECT_EQ(Form()->MicTextInfo->text().toStdString(), s.info) << s.name;
    EXPECT_EQ(Form()->Caltext->toPlainText().count('\n'), 3) << s.name;
  }
  // This checks the last shape, where "1,000" ends up as 1000 Hz rather than 1 Hz.
  EXPECT_EQ(ActiveMicCal.Freq[1], 1000.0f) << "a thousands separator read as a decimal comma";
  // Each layout read as it is written.
  const struct {
    const char* text;
    float f, level;
  } layouts[] = {{"1,000 2,5\n", 1.0f, 2.5f},      {"31,5;-0,75\n", 31.5f, -0.75f},   {"20,-1.25,0\n", 20.0f, -1.25f},
                 {"1000,0\n", 1000.0f, 0.0f},      {"1,000\t0.00\t0.0\n", 1000.0f, 0}, {"1,000;-0.75\n", 1000.0f, -0.75f},
                 {"1,000.5 0\n", 1000.5f, 0.0f},   {"1,000,000 0\n", 1e6f, 0.0f}};
  for (const auto& l : layouts) {
    Import(File("layout.txt", l.text));
    ASSERT_EQ(ActiveMicCal.Count, 1) << l.text;
    EXPECT_EQ(std::pair(ActiveMicCal.Freq[0], ActiveMicCal.Level[0]), std::pair(l.f, l.level)) << l.text;
  }
  // A whole file settles what its marks mean: a table's order, or a word that reads one way only.
  const struct {
    const char* text;
    float f[3], level[3];
  } files[] = {{"500\t0\n1,000\t0\n20,000\t-3\n", {500, 1000, 20000}, {0, 0, -3}},
               {"1.000 0,000\n2.000 0,050\n20.000 -1,5\n", {1000, 2000, 20000}, {0, 0.05f, -1.5f}},
               {"1.000,5 0,25\n2.000 1\n20.000,75 -3\n", {1000.5f, 2000, 20000.75f}, {0.25f, 1, -3}},
               {"1,000.00\t0.50\n1,250\t1\n20,000.00\t-3.00\n", {1000, 1250, 20000}, {0.5f, 1, -3}}};
  for (const auto& t : files) {
    Import(File("file.txt", t.text));
    ASSERT_EQ(ActiveMicCal.Count, 3) << t.text;
    for (size_t i = 0; i < 3; ++i)
      EXPECT_EQ(std::pair(ActiveMicCal.Freq[i], ActiveMicCal.Level[i]), std::pair(t.f[i], t.level[i])) << t.text;
  }
  // None of these imports showed a message.
  EXPECT_TRUE(dialogs.MessageTexts().empty());
  // Importing the first shape again, and then saving it, shows that the saved .cal file keeps
  // every point, including the first at 10.054 Hz.
  Import(File("mic.txt", shapes[0].text));
  // Saved as a .cal file, the table keeps every point, its first one too.
  dialogs.ExpectMessage(MsgAnswer::Yes);
  dialogs.ExpectSaveFile(TempPath("from text.cal"));
  Form()->CreatCal_Click();
  ASSERT_EQ(ActiveMicCal.FileName, TempPath("from text.cal"));
  ASSERT_EQ(ActiveMicCal.Count, 3);
  EXPECT_EQ(ActiveMicCal.Freq[0], 10.054f);
  EXPECT_EQ(ActiveMicCal.Level[1], -1.0f);
  dialogs.Clear();

  // Malformed files are refused with their line and change nothing.
  const MicCalTable before = ActiveMicCal;
  const std::string head = "\"Sens Factor =-1dB\"\r\n20 1\r\n";
  // Each text is refused with a message containing the reason and, where there is one, its line
  // number. Only the substring is checked.
  const std::pair<std::string, std::string> cases[] = {
      {head + "10 1\r\n", "line 3: the frequency must be above the one before"},
      {head + "20 1\r\n", "line 3: the frequency must be above the one before"},
      {"0 1\n", "line 1: the frequency must be above 0 Hz"},
      {"# x\n-5 1\n", "line 2: the frequency must be above 0 Hz"},
      {head + "30 50.5\r\n", "line 3: the level must be within +/-50 dB"},
      {head + "30 -51\r\n", "line 3: the level must be within +/-50 dB"},
      {head + "30\r\n", "line 3: a frequency and a level are needed"},
      {head + "30 abc\r\n", "line 3: \"abc\" is not a number"},
      {head + "30 1 x\r\n", "line 3: \"x\" is not a number"},
      {"Freq SPL\n20 1\n", "line 1: \"Freq\" is not a number"},
      {"20 nan\n", "line 1: \"nan\" is not a number"},
      {head + std::string(4097, '1') + "\r\n", " is longer than 4096 characters"},
      {"", "The calibration text holds no line of numbers"},
      {"20 1\n1e39 1\n", "line 2: the frequency must be within 0.1 Hz to 1 MHz"},
      {"1e-50 1\n", "line 1: the frequency must be within 0.1 Hz to 1 MHz"},
      {"20 1\n20.0000001 1\n", "line 2: the frequency must be above the one before"},
      {"20 1\n30 1 1e300\n", "line 2: the phase must be within +/-100000 degrees"},
      {"20,5,1 1\n", "line 1: \"20,5,1\" has no clear decimal mark"},
      {"20 1\n31.5,2 -1\n", "line 2: \"31.5,2\" has no clear decimal mark"},
      {"20 1\n1,5\t0.25\n", "line 2: \"1,5\" has no clear decimal mark"},
      {"20 1\n1,000,000 2,5\n", "line 2: \"1,000,000\" has no clear decimal mark"},
      {"20 1,5\n1,000\t0.5\n", "line 2: a comma marks thousands here but decimals on line 1"},
      {"20,000\t0.5\n31,5 1\n", "line 2: a comma marks decimals here but thousands on line 1"},
      {"* only notes\n\n;\n", "The calibration text holds no line of numbers"},
      {"# x\n1,000\t0\n1,250\t1\n2,000\t0\n20,000\t-3\n",
       "line 2: the comma in \"1,000\" may part thousands or mark decimals, and no other line says which"},
      {"1.000 1\n2.000 0\n5.000 0\n", "line 1: the full stop in \"1.000\" may part thousands"},
      {"500 0\n1,000 0\n900 0\n", "line 3: the frequency must be above the one before"},
      {"20 0,5\n30 0.5\n", "line 2: a full stop marks decimals here but a comma on line 1"},
  };
  for (const auto& [text, why] : cases) {
    dialogs.Clear();
    Import(File("bad.txt", text), 1);
    ASSERT_EQ(dialogs.MessageTexts().size(), 1u) << why;
    EXPECT_NE(dialogs.MessageTexts()[0].find(why), std::string::npos) << dialogs.MessageTexts()[0];
    EXPECT_EQ(ActiveMicCal.Count, before.Count) << why;
    EXPECT_EQ(ActiveMicCal.Level, before.Level) << why;
    EXPECT_EQ(ActiveMicCal.FileName, before.FileName) << why;
  }
  // Nor is what cannot be read whole: a FIFO would block, a huge file fill the memory.
  ASSERT_EQ(mkfifo(TempPath("pipe.txt").c_str(), 0600), 0);
  const std::string huge = File("huge.txt", "20 1\n");
  ASSERT_EQ(truncate(huge.c_str(), 17 << 20), 0);
  for (const auto& [path, why] : {std::pair{TempPath("pipe.txt"), std::string("not a regular file")},
                                  std::pair{huge, std::string("larger than 16 MiB, more than any such file")}}) {
    dialogs.Clear();
    Import(path, 1);
    EXPECT_EQ(dialogs.MessageTexts(), std::vector<std::string>{"Error 1 Opening Calibration File: " + path + ": " + why});
    EXPECT_EQ(ActiveMicCal.Count, before.Count);
    EXPECT_EQ(ActiveMicCal.FileName, before.FileName);
  }

  // A long table is resampled and survives a .cal file.
  std::string text = "\"Sens Factor =-0.5dB, SERNO: 1\"\r\n";
  // There are 2500 points, log-spaced from 5 Hz to 24 kHz, each with a level from Response and a
  // rising phase.
  const int n = 2500;
  for (int i = 0; i < n; ++i) {
    const double f = 5.0 * std::pow(24000.0 / 5.0, double(i) / (n - 1));
    char line[96];
    std::snprintf(line, sizeof line, "%.4f\t%.4f\t%.1f\r\n", f, Response(f), 0.01 * i);
    text += line;
  }
  // More points than the table can hold triggers one message saying the table was resampled.
  Import(File("long.txt", text), 1);
  EXPECT_EQ(dialogs.MessageTexts().back(),
            "The calibration text has 2500 points: resampled to 999 points spaced evenly in log frequency");
  ASSERT_EQ(ActiveMicCal.Count, 999);
  const MicCalTable imported = ActiveMicCal;
  EXPECT_NEAR(imported.Freq[0], 5.0f, 1e-4f);
  EXPECT_NEAR(imported.Freq[998], 24000.0f, 1e-2f);
  for (size_t i = 0; i < 999; ++i) {
    if (i > 0) {
      // Neighbouring points keep the ratio (24000 / 5)^(1/998) = 4800^(1/998), which means 999
      // points spaced evenly in log frequency.
      EXPECT_NEAR(imported.Freq[i] / imported.Freq[i - 1], std::pow(4800.0, 1.0 / 998), 1e-5) << i;
    }
    // Each resampled level stays within 0.002 dB of Response at its own frequency.
    EXPECT_NEAR(imported.Level[i], Response(imported.Freq[i]), 2e-3) << i;
  }

  const std::string cal = TempPath("long.cal");
  dialogs.ExpectMessage(MsgAnswer::Yes);
  dialogs.ExpectSaveFile(cal);
  Form()->CreatCal_Click();
  ASSERT_EQ(ActiveMicCal.FileName, cal);
  ASSERT_EQ(ActiveMicCal.Count, 999);
  // Writing three decimals and reading them back moves each level by at most 0.0005 dB, well
  // inside 0.005.
  for (size_t i = 0; i < 999; ++i) EXPECT_NEAR(ActiveMicCal.Level[i], imported.Level[i], 0.005) << i;
  // The information text from the header went into line two, so it was saved as the file's second
  // line.
  EXPECT_EQ(Form()->LineTwo->text().toStdString(), "Sensitivity -0.5 dB, serial 1");
}

}  // namespace
}  // namespace zentor
