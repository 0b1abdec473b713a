/*
 * The main window of the program. It builds the menu bar and a control panel whose controls sit at
 * fixed twips positions, and it connects the hooks through which lower layers reach the window. It
 * also offers the accessors and setters other parts of the program use for results, progress,
 * microphone calibration and modal constants. The constructor builds the menus first, then the
 * panel, then the remaining setup, and finally takes the minimum size from the laid-out Frame1.
 * Hooks are set in the constructor and cleared in the destructor. Changing the display resolution
 * or the active microphone calibration empties the filed curves of the views that depend on it.
 */
#include "mainwindow/data_plotter.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QGroupBox>
#include <QLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QPalette>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <algorithm>
#include <filesystem>

#include "core/helpers.h"
#include "core/records.h"
#include "core/results_store.h"
#include "core/emulation.h"
#include "display/color_form.h"
#include "display/coord_lock.h"
#include "display/dispatcher.h"
#include "display/display_options.h"
#include "mainwindow/user_settings.h"
#include "display/view_state.h"
#include "base/atomic_file.h"
#include "base/text_number.h"
#include "mainwindow/frm_about.h"
#include "platform/picture.h"
#include "platform/dialogs.h"
#include "platform/forms.h"
#include "platform/help.h"
#include "platform/settings.h"

namespace zentor {

// Converts by dividing by kTwipsPerPixel, then converting the result to an integer with CLng.
// Every Place call goes through this conversion, so all panel geometry follows that one constant.
int TwipsToPixels(double twips) { return CLng(twips / kTwipsPerPixel); }
// This is the inverse of TwipsToPixels, but it does no rounding, so a round trip through both
// functions may not give back the starting value.
double PixelsToTwips(int pixels) { return pixels * kTwipsPerPixel; }

namespace {

// Gives the action the same object name as the member it is stored in. With checked false the
// entry is not checkable at all; entries that need an unchecked mark are made checkable later
// through Checkable.
QAction* Entry(QMenu* menu, const char* name, const char* caption, bool checked = false) {
  QAction* a = menu->addAction(QString::fromUtf8(caption));
  a->setObjectName(name);
  if (checked) {
    a->setCheckable(true);
    a->setChecked(true);
  }
  return a;
}

// The name is set on both the menu and its menu action, so a lookup by object name finds whichever
// of the two is searched for.
QMenu* SubMenu(QMenu* parent, const char* name, const char* caption) {
  QMenu* m = parent->addMenu(QString::fromUtf8(caption));
  m->setObjectName(name);
  m->menuAction()->setObjectName(name);
  return m;
}

// This works the same way as SubMenu, but for a menu attached directly to the menu bar.
QMenu* TopMenu(QMenuBar* bar, const char* name, const char* caption) {
  QMenu* m = bar->addMenu(QString::fromUtf8(caption));
  m->setObjectName(name);
  m->menuAction()->setObjectName(name);
  return m;
}

// Places a control by its twips rectangle within its parent.
void Place(QWidget* w, double left, double top, double width, double height) {
  // Negative widths or heights are clamped to zero pixels. A control can therefore end up
  // invisible, but it never gets a negative size.
  w->setGeometry(TwipsToPixels(left), TwipsToPixels(top), std::max(0, TwipsToPixels(width)),
                 std::max(0, TwipsToPixels(height)));
}

// T must have a constructor taking a caption and a parent. Here that means QPushButton, QCheckBox,
// QRadioButton and WrappingButton. The parent owns the new widget.
template <class T>
T* Control(QWidget* parent, const char* name, const char* caption) {
  T* w = new T(QString::fromUtf8(caption), parent);
  w->setObjectName(name);
  return w;
}

// The panel's twips sizes were made for a small narrow font; a condensed face
// keeps every caption whole at 96 dpi whatever the desktop's own font is.
QFont PanelFont(double points) {
  // The family is named explicitly and condensed, so the font does not follow the desktop default.
  // The point size is the only thing callers choose.
  QFont f(QStringLiteral("DejaVu Sans"));
  f.setStretch(QFont::Condensed);
  f.setPointSizeF(points);
  return f;
}

// A push button whose caption breaks onto a second line, as the narrow sort
// buttons above the modes list need.
class WrappingButton : public QPushButton {
 public:
  WrappingButton(const QString& caption, QWidget* parent) : QPushButton(caption, parent) {
    setProperty("wrapCaption", true);
  }

 protected:
  // The style draws the button frame with an empty caption, which stops it from painting a
  // single-line label. The caption is then drawn again by hand, word-wrapped and centred.
  void paintEvent(QPaintEvent*) override {
    QStylePainter p(this);
    QStyleOptionButton opt;
    initStyleOption(&opt);
    const QString caption = opt.text;
    // The text must be cleared before drawControl. Otherwise the style would paint its own
    // unwrapped caption underneath the wrapped one.
    opt.text.clear();
    p.drawControl(QStyle::CE_PushButton, opt);
    opt.text = caption;
    // The caption is put back before the contents rectangle is asked for, so the style measures
    // the button with its text present.
    const QRect space = style()->subElementRect(QStyle::SE_PushButtonContents, &opt, this);
    // Passing isEnabled lets the style draw disabled buttons in its greyed text colour.
    // TextShowMnemonic keeps the ampersand shortcut underlined.
    style()->drawItemText(&p, space, Qt::AlignCenter | Qt::TextWordWrap | Qt::TextShowMnemonic, palette(),
                          isEnabled(), caption, QPalette::ButtonText);
  }
};

// The initial text is the caption the panel starts with. For example, both curve-number boxes
// start at "1".
QLineEdit* TextBox(QWidget* parent, const char* name, const char* text) {
  auto* e = new QLineEdit(QString::fromUtf8(text), parent);
  e->setObjectName(name);
  return e;
}

// Makes an entry carry a check mark that the program sets (not toggled by a click).
void Checkable(QAction* a, bool checked) {
  // Unlike Entry with checked false, this leaves the entry checkable. An initially unchecked entry
  // can then still show a mark once the program sets one.
  a->setCheckable(true);
  a->setChecked(checked);
}

}  // namespace

// BuildPanel needs the central widget created on the line before it. The calls after BuildPanel
// run once both menus and panel controls exist.
DataPlotter::DataPlotter() {
  setObjectName("DataPlotter");
  setWindowTitle("Zentor");
  setCentralWidget(new QWidget(this));
  centralWidget()->setObjectName("DataPlotterClient");
  BuildMenus();
  BuildPanel();
  InitViewControls();
  ConnectFileCommands();
  InitDisplayControls();
  InitMouseZoom();
  ConnectGraphicsExport();
  InitCommandControls();
  ConnectHooks();
  // This must come after BuildPanel, because it measures the geometry Frame1's children were given
  // there.
  SetMinimumFromLayout();
  // QWidget::resize is bounded by the minimum size. If the laid-out minimum is larger than
  // 1280×820, the window opens at the minimum instead.
  resize(1280, 820);
}

// The panel's controls sit at fixed twips positions: below the width that holds
// Frame1's right-most control beside the list column, or the height of the panel
// under a graph at least as tall as the panel, controls would be cut or overlap.
void DataPlotter::SetMinimumFromLayout() {
  // Only Frame1's direct children are scanned. ControlFrame counts as one child, whose rectangle
  // already covers its own checkboxes and buttons.
  int right = 0;
  for (QObject* o : Frame1->children()) {
    if (auto* w = qobject_cast<QWidget*>(o)) right = std::max(right, w->geometry().right());
  }
  constexpr double kPanelTwips = 2300;  // ArrangeMainWindow's height below the graph
  // Adds an 8-pixel margin past the right-most control before converting back to twips.
  const double frameTwips = PixelsToTwips(right + 8);
  // Frame1's width less 50 twips is scaled up by 1/0.99, then 2650 twips are added for the list
  // column. For example, 17000 twips of frame give (16950 / 0.99) + 2650 ≈ 19771 twips, and 2
  // pixels are added after conversion.
  const int width = TwipsToPixels((frameTwips - 50) / 0.99 + 2650) + 2;
  // This is twice the panel height, 4600 twips: the graph above must be at least as tall as the
  // panel below it.
  const int height = TwipsToPixels(2 * kPanelTwips) + 2;
  centralWidget()->setMinimumSize(width, height);
  // The central widget's minimum is set first, so the main window's layout minimum includes it
  // along with the menu bar.
  setMinimumSize(layout()->minimumSize());
}

// Clearing the hooks here means a lower layer calling a hook after the window is gone finds an
// empty function, not a lambda holding a dangling this.
DataPlotter::~DataPlotter() { DisconnectHooks(); }

// The layers below the main window reach it only through these.
void DataPlotter::ConnectHooks() {
  // Each lambda that captures this is valid only while the window exists, which is why
  // DisconnectHooks clears them.
  ResultsStoreHooks.LoadMicCal = [this] { LoadMicCal(); };
  ResultsStoreHooks.SetDisplayCurveNumber = [this](int32_t n) { SetDisplayCurveNumber(n); };
  ResultsStoreHooks.ShowMeasParms = [this](const std::string& rSN, const std::string& lSN, const std::string& distance,
                                           const std::string& rLevel, const std::string& lLevel) {
    ShowMeasParms(rSN, lSN, distance, rLevel, lLevel);
  };
  // Only marks the results as unsaved; nothing is written or redrawn here.
  ResultsStoreHooks.MarkResultsUnsaved = [this] { ResultsTakenButNotSaved = kTrue; };
  ColorFormHooks.DisplayResults = [this] { DisplayResults(kRedrawFiledCurves); };
  // The lambdas on this line and the next need nothing from the window, so they capture nothing.
  ColorFormHooks.SaveUserSettings = [] { SaveUserSettingsOrSay(); };
  ViewWindowHooks.ShowCoOrdLock = [] { ShowCoOrdLockWindow(); };
  ViewWindowHooks.ShowDisplayOptions = [this](int32_t mode) { ShowDisplayOptionsWindow(*this, mode); };
  ViewWindowHooks.ShowWaterfallWindow = [this] { ShowWaterfallWindow(); };
  EmulationHooks.OpenResampleWindow = [this] { OpenResampleWindow(); };
  // Any write that AtomicFile reports as not durable is shown to the user as a message box.
  AtomicFileHooks.NotDurable = [](const std::string& path) { MsgBox(NotDurableText(path)); };
}

void DataPlotter::DisconnectHooks() {
  // The results-store and colour-form links are reset whole, to default-constructed structures.
  // The view-window, emulation and atomic-file links have only the members set in ConnectHooks
  // cleared, so any other members of those structures keep their values.
  ResultsStoreHooks = ResultsStoreLinks{};
  ColorFormHooks = ColorFormLinks{};
  ViewWindowHooks.ShowCoOrdLock = nullptr;
  ViewWindowHooks.ShowDisplayOptions = nullptr;
  ViewWindowHooks.ShowWaterfallWindow = nullptr;
  EmulationHooks.OpenResampleWindow = nullptr;
  AtomicFileHooks.NotDurable = nullptr;
}

// Each object name repeats the member name, so menu entries can be found by name.
void DataPlotter::BuildMenus() {
  QMenuBar* bar = menuBar();

  Function = TopMenu(bar, "Function", "&File");
  NewMeas = SubMenu(Function, "NewMeas", "&New");
  NewMeasMenue = Entry(NewMeas, "NewMeasMenue", "&Normal Room/Speaker Measurement");
  DistortionMeas = Entry(NewMeas, "DistortionMeas", "&Distortion Measurement");
  EQSetUpRTAMenue = Entry(NewMeas, "EQSetUpRTAMenue", "&EQ RTA Tuning");
  ImpulseRTA = Entry(NewMeas, "ImpulseRTA", "&ImpulseRTA");
  SPLMeasurement = Entry(NewMeas, "SPLMeasurement", "&SPL Measurement");
  CDTestMeasure = Entry(NewMeas, "CDTestMeasure", "&CD Test Signal Measurement");
  Open = SubMenu(Function, "Open", "&Open");
  OpenFile = Entry(Open, "OpenFile", "&Measurement File");
  OpenEQFileMenue = Entry(Open, "OpenEQFileMenue", "&EQ File");
  MenueOpenQelFile = Entry(Open, "MenueOpenQelFile", "&Qel File");
  OpenOtherFilters = Entry(Open, "OpenOtherFilters", "&Filters From Other Equalisers…");
  SaveFile = SubMenu(Function, "SaveFile", "&Save");
  SaveMeasurement = Entry(SaveFile, "SaveMeasurement", "&Measurement");
  SaveEQModel = Entry(SaveFile, "SaveEQModel", "E&Q File");
  TextEQ = Entry(SaveFile, "TextEQ", "&Textual EQ Settings List");
  SaveOtherFilters = Entry(SaveFile, "SaveOtherFilters", "&Filters For Other Equalisers…");
  AddTo = SubMenu(Function, "AddTo", "&Add");
  NewEQFilter = Entry(AddTo, "NewEQFilter", "&New EQ Control");
  AddMeasurements = Entry(AddTo, "AddMeasurements", "&Measurements To Existing");
  AddQelFile = Entry(AddTo, "AddQelFile", "&Qel File");
  ClearEQ = SubMenu(Function, "ClearEQ", "&Clear");
  DeleteMeasBuffers = Entry(ClearEQ, "DeleteMeasBuffers", "Delete &Measurement Results");
  DeleteEQ = Entry(ClearEQ, "DeleteEQ", "Delete &Eq");
  AutoMixerDelete = Entry(ClearEQ, "AutoMixerDelete", "Delete &AutoMixer settings");
  GraphicBut = SubMenu(Function, "GraphicBut", "&Graphics Export");
  PrintingHelp = Entry(GraphicBut, "PrintingHelp", "&Help ");
  MainGraphic = SubMenu(GraphicBut, "MainGraphic", "&Main");
  MainPrint = Entry(MainGraphic, "MainPrint", "Print");
  ExportJPGMain = Entry(MainGraphic, "ExportJPGMain", "jpg Export");
  ExportPNGMain = Entry(MainGraphic, "ExportPNGMain", "png Export");
  ExportSVGMain = Entry(MainGraphic, "ExportSVGMain", "svg Export");
  TextExportMain = Entry(MainGraphic, "TextExportMain", "Text Export");
  WaterfallGraphic = SubMenu(GraphicBut, "WaterfallGraphic", "&Waterfall");
  PrintWaterfall = Entry(WaterfallGraphic, "PrintWaterfall", "Print");
  ExportJPGWaterfall = Entry(WaterfallGraphic, "ExportJPGWaterfall", "jpg Export");
  ExportPNGWaterfall = Entry(WaterfallGraphic, "ExportPNGWaterfall", "png Export");
  ExportSVGWaterfall = Entry(WaterfallGraphic, "ExportSVGWaterfall", "svg Export");
  LargeRoomGraphic = SubMenu(GraphicBut, "LargeRoomGraphic", "&Large Room");
  PrintLargeRoom = Entry(LargeRoomGraphic, "PrintLargeRoom", "Print");
  ExportJPGLargeRoom = Entry(LargeRoomGraphic, "ExportJPGLargeRoom", "jpg Export");
  ExportPNGLargeRoom = Entry(LargeRoomGraphic, "ExportPNGLargeRoom", "png Export");
  ExportSVGLargeRoom = Entry(LargeRoomGraphic, "ExportSVGLargeRoom", "svg Export");

  NewTest = TopMenu(bar, "NewTest", "&Audio Test");
  LevelTest = Entry(NewTest, "LevelTest", "&Levels");
  Response = Entry(NewTest, "Response", "&Response");
  NewTestWindow = Entry(NewTest, "NewTestWindow", "&New Test Window");

  OptionsMenue = TopMenu(bar, "OptionsMenue", "&Options");
  MixerOpt = SubMenu(OptionsMenue, "MixerOpt", "&Mixer");
  MixerOffMenue = Entry(MixerOpt, "MixerOffMenue", "Mixer &Off");
  // The Mixer On, All, All Curves and Quick Fit entries start checked. The unchecked half of each
  // exclusive pair is made checkable below.
  MixerOnMenue = Entry(MixerOpt, "MixerOnMenue", "&Mixer On", true);
  SoundCard = Entry(OptionsMenue, "SoundCard", "&SoundCard");
  Processing = SubMenu(OptionsMenue, "Processing", "&Processing");
  AverageOpt = SubMenu(Processing, "AverageOpt", "&Averaging");
  EvenAndOdd = Entry(AverageOpt, "EvenAndOdd", "&Even And Odd");
  AllOpt = Entry(AverageOpt, "AllOpt", "&All", true);
  // Without these two calls, Mixer Off and Even And Odd would not be checkable, and their handlers
  // could never show a mark on them.
  Checkable(MixerOffMenue, false);
  Checkable(EvenAndOdd, false);

  ViewResult = TopMenu(bar, "ViewResult", "&View");
  FreqResp = SubMenu(ViewResult, "FreqResp", "&FrequencyResponse");
  FractOct = Entry(FreqResp, "FractOct", "&FractOct");
  BodeFFT = Entry(FreqResp, "BodeFFT", "&Bode/FFT");
  Psyc = Entry(FreqResp, "Psyc", "&Psychological");
  FrequencyOptions = Entry(FreqResp, "FrequencyOptions", "F&requency Settings");
  SNRatioMenu = Entry(ViewResult, "SNRatioMenu", "&Signal To Noise");
  TimeResponse = SubMenu(ViewResult, "TimeResponse", "&Time Response");
  Impulse = Entry(TimeResponse, "Impulse", "&Impulse");
  TimeSettings = Entry(TimeResponse, "TimeSettings", "&Time Settings");
  Waterfall = Entry(ViewResult, "Waterfall", "&Waterfall");
  Options = SubMenu(ViewResult, "Options", "&Options");
  LogFrequency = Entry(Options, "LogFrequency", "Log &Frequency");
  LinearFreq = Entry(Options, "LinearFreq", "&Linear Frequency");
  DisplayColors = Entry(Options, "DisplayColors", "&Display Colors");
  CoOrdinateLocker = Entry(ViewResult, "CoOrdinateLocker", "&Co-ordinate Lock");
  FileDetails = Entry(ViewResult, "FileDetails", "&Details");

  Filters = TopMenu(bar, "Filters", "&Filters");
  NewFilter = Entry(Filters, "NewFilter", "&New Filter");
  EQEmulation = Entry(Filters, "EQEmulation", "&EQ Emulation");
  Xover = Entry(Filters, "Xover", "&Xover Modeling");
  CurveFit = SubMenu(Filters, "CurveFit", "&Curve Fit");
  FitFilter = Entry(CurveFit, "FitFilter", "&Generate Filter Set");
  AddFilter = Entry(CurveFit, "AddFilter", "&Add Filters to Filter Set");
  PolishFilter = Entry(CurveFit, "PolishFilter", "&Polish");
  ApplyAllModes = Entry(CurveFit, "ApplyAllModes", "Apply All &Modes");
  FilterFitSettings = SubMenu(CurveFit, "FilterFitSettings", "&Filter Fit Settings");
  AllCurves = Entry(FilterFitSettings, "AllCurves", "&All Curves", true);
  QuickFit = Entry(FilterFitSettings, "QuickFit", "&Quick Fit", true);
  NumericalOptions = Entry(CurveFit, "NumericalOptions", "&NumericalOptions");
  FitLimits = Entry(CurveFit, "FitLimits", "Fit &Limits\u2026");

  Operations = TopMenu(bar, "Operations", "&Tools");
  DataIntegrity = Entry(Operations, "DataIntegrity", "&Large Room");
  TestCDMake = Entry(Operations, "TestCDMake", "Make &Test CD");
  MicCalibration = Entry(Operations, "MicCalibration", "&Microphone Calibration");
  Utilities = SubMenu(Operations, "Utilities", "&Utilities");
  AdjustLevels = Entry(Utilities, "AdjustLevels", "&Level Adjust");
  ExportAsPCM = Entry(Utilities, "ExportAsPCM", "&Export *.wav");
  ImportWave = Entry(Utilities, "ImportWave", "&Import *.wav");
  ArrangeCurves = Entry(Utilities, "ArrangeCurves", "&Arrange Curves");
  ShowDifferences = Entry(Utilities, "ShowDifferences", "&Show Differences");
  Compress = Entry(Operations, "Compress", "&Compress File");
  Resample = Entry(Operations, "Resample", "&Resample");

  Help = TopMenu(bar, "Help", "&Help");
  MainHelp = Entry(Help, "MainHelp", "&Help");
  about = Entry(Help, "about", "&About");

  // The program sets these marks; a click runs the command, which sets them.
  for (QAction* a : {MixerOffMenue, MixerOnMenue, EvenAndOdd, AllOpt, LogFrequency, LinearFreq})
    connect(a, &QAction::triggered, this, [a](bool) { a->setChecked(!a->isChecked()); });
  // These handlers are connected after the reverting lambdas, and Qt calls slots in connection
  // order. By the time a handler runs, Qt's automatic toggle from the click has been undone, so
  // only the handler's own setChecked calls decide the marks.
  connect(MixerOffMenue, &QAction::triggered, this, [this] { MixerOffMenue_Click(); });
  connect(MixerOnMenue, &QAction::triggered, this, [this] { MixerOnMenue_Click(); });
  connect(AutoMixerDelete, &QAction::triggered, this, [this] { AutoMixerDelete_Click(); });
  connect(EvenAndOdd, &QAction::triggered, this, [this] { EvenAndOdd_Click(); });
  connect(AllOpt, &QAction::triggered, this, [this] { AllOpt_Click(); });
  connect(about, &QAction::triggered, this, [this] { about_Click(); });
  connect(MainHelp, &QAction::triggered, this, [this] { MainHelp_Click(); });
  connect(PrintingHelp, &QAction::triggered, this, [this] { PrintingHelp_Click(); });
}

// Picture1 is created but not placed here. Frame1 and the two lists get no geometry in this method
// either.
void DataPlotter::BuildPanel() {
  QWidget* client = centralWidget();

  Picture1 = new PictureBox(client);
  Picture1->setObjectName("Picture1");

  // A font set on the parent reaches every child widget that does not set its own. The sort
  // buttons below override it with a smaller size.
  client->setFont(PanelFont(8));

  AppliedFilterListBox = new QListWidget(client);
  AppliedFilterListBox->setObjectName("AppliedFilterListBox");
  ModesList = new QListWidget(client);
  ModesList->setObjectName("ModesList");
  // Word wrap lets long mode lines, such as those from ShowMeasParms, wrap within the list's
  // width.
  ModesList->setWordWrap(true);

  FreqSelect = Control<WrappingButton>(client, "FreqSelect", "List By Freq");
  QSelect = Control<WrappingButton>(client, "QSelect", "List By Q");
  ErrSelect = Control<WrappingButton>(client, "ErrSelect", "Emulator Options");
  CompModes = Control<WrappingButton>(client, "CompModes", "List All Modes");
  ApplyAll = Control<WrappingButton>(client, "ApplyAll", "Apply All");
  for (QPushButton* b : {FreqSelect, QSelect, ErrSelect, CompModes, ApplyAll}) {
    b->setFont(PanelFont(5.5));
    // Only the height is fixed, at 300 twips. The buttons keep their current width, and their
    // positions are not set here.
    b->resize(b->width(), TwipsToPixels(300));
  }

  Frame1 = new QGroupBox(client);
  Frame1->setObjectName("Frame1");

  // Left block of Frame1: measurement buttons, view and axis options.
  Command1 = Control<QPushButton>(Frame1, "Command1", "Measure");
  Command2 = Control<QPushButton>(Frame1, "Command2", "Levels");
  Command3 = Control<QPushButton>(Frame1, "Command3", "Stop");
  ThreeDBut = Control<QPushButton>(Frame1, "ThreeDBut", "Waterfall plot");
  // Frame1's controls sit in rows at tops of 150, 480 and 810 twips. Each row is 300 twips high,
  // with a 30-twip gap between rows.
  Place(Command1, 60, 150, 900, 300);
  Place(Command2, 980, 150, 900, 300);
  Place(Command3, 1900, 150, 700, 300);
  Place(ThreeDBut, 2620, 150, 1400, 300);

  TimeBut = Control<QRadioButton>(Frame1, "TimeBut", "Impulse Response");
  FreqBut = Control<QRadioButton>(Frame1, "FreqBut", "Frequency Response");
  NoiseBut = Control<QRadioButton>(Frame1, "NoiseBut", "Signal to Noise Estimate");
  Place(TimeBut, 60, 480, 1900, 300);
  Place(FreqBut, 1980, 480, 2100, 300);
  Place(NoiseBut, 4100, 480, 2500, 300);
  // A QButtonGroup is exclusive by default, so at most one of the three views is checked. None is
  // checked at this point.
  auto* views = new QButtonGroup(Frame1);
  for (QRadioButton* b : {TimeBut, FreqBut, NoiseBut}) views->addButton(b);

  logbut = Control<QRadioButton>(Frame1, "logbut", "Logarithmic Graph");
  LinBut = Control<QRadioButton>(Frame1, "LinBut", "Linear Graph");
  Place(logbut, 60, 810, 1900, 300);
  Place(LinBut, 1980, 810, 1500, 300);
  // This is a second, separate exclusive group, so choosing an axis scale does not affect the view
  // buttons. Logarithmic is the starting choice.
  auto* axes = new QButtonGroup(Frame1);
  axes->addButton(logbut);
  axes->addButton(LinBut);
  logbut->setChecked(true);

  ProgressBar1 = new QProgressBar(Frame1);
  ProgressBar1->setObjectName("ProgressBar1");
  // This range holds only until InitializeProgressBar1 sets the real step count.
  ProgressBar1->setRange(0, 100);
  ProgressBar1->setValue(0);
  ProgressBar1->setTextVisible(false);
  Place(ProgressBar1, 3600, 810, 1950, 300);  // RemoveCurve follows it on this row

  Norm = Control<QCheckBox>(Frame1, "Norm", "Show Gain / Normalized results");
  avg = Control<QCheckBox>(Frame1, "avg", "Average Curve On/Off");
  Place(Norm, 6750, 150, 3100, 300);
  Place(avg, 6750, 480, 2600, 300);
  LeftDisplayArrow = Control<QPushButton>(Frame1, "LeftDisplayArrow", "<");
  CurveNoText = TextBox(Frame1, "CurveNoText", "1");
  RightDisplayArrow = Control<QPushButton>(Frame1, "RightDisplayArrow", ">");
  Colorselect = Control<QPushButton>(Frame1, "Colorselect", "Colors");
  Display = Control<QPushButton>(Frame1, "Display", "Options");
  Place(LeftDisplayArrow, 6750, 810, 330, 300);
  Place(CurveNoText, 7100, 810, 550, 300);
  Place(RightDisplayArrow, 7670, 810, 330, 300);
  Place(Colorselect, 8100, 810, 850, 300);
  Place(Display, 8970, 810, 850, 300);

  // Right block of Frame1: the filter controls.
  ControlFrame = new QGroupBox("Filters", Frame1);
  ControlFrame->setObjectName("ControlFrame");
  // The frame spans 9950 to 16250 twips and is normally Frame1's right-most child. It therefore
  // sets the width SetMinimumFromLayout computes.
  Place(ControlFrame, 9950, 0, 6300, 1100);
  All = Control<QCheckBox>(ControlFrame, "All", "Run All/Selected Curve");
  AccCheck = Control<QCheckBox>(ControlFrame, "AccCheck", "Accumulate Filters On/Off");
  QkCheck = Control<QCheckBox>(ControlFrame, "QkCheck", "Quick Calc On / Off");
  Place(All, 100, 200, 2400, 270);
  Place(AccCheck, 2550, 200, 2600, 270);
  Place(QkCheck, 100, 760, 2400, 270);
  // These start checked, matching the All Curves and Quick Fit menu entries, which are also
  // created checked.
  All->setChecked(true);
  QkCheck->setChecked(true);
  FitFiltersBut = Control<QPushButton>(ControlFrame, "FitFiltersBut", "Fit Filters To Curve Shown");
  Polish = Control<QPushButton>(ControlFrame, "Polish", "Polish Results");
  NumOptBut = Control<QPushButton>(ControlFrame, "NumOptBut", "Options");
  DelCurve = Control<QPushButton>(ControlFrame, "DelCurve", "Delete Curve");
  Place(FitFiltersBut, 100, 480, 2200, 270);
  Place(Polish, 2350, 480, 1250, 270);
  Place(NumOptBut, 3650, 480, 900, 270);
  Place(DelCurve, 5150, 200, 1100, 270);
  StopModal = Control<QPushButton>(ControlFrame, "StopModal", "Stop Analysis");
  Place(StopModal, 4600, 480, 1300, 270);
  // Command7 has no caption and is hidden, so the user never sees or clicks it.
  Command7 = Control<QPushButton>(ControlFrame, "Command7", "");
  Command7->setVisible(false);
  LeftArrow = Control<QPushButton>(ControlFrame, "LeftArrow", "<");
  CurveNumberText = TextBox(ControlFrame, "CurveNumberText", "1");
  RightArrow = Control<QPushButton>(ControlFrame, "RightArrow", ">");
  Place(LeftArrow, 2550, 760, 330, 270);
  Place(CurveNumberText, 2900, 760, 550, 270);
  Place(RightArrow, 3470, 760, 330, 270);

  // Moving the mouse over these gives them the keyboard focus.
  for (QWidget* w : std::initializer_list<QWidget*>{
           Colorselect, CompModes, DelCurve, Display, ErrSelect, FitFiltersBut, FreqSelect, LeftArrow,
           LeftDisplayArrow, NumOptBut, Polish, QSelect, RightArrow, RightDisplayArrow, StopModal, AccCheck, All, avg,
           Norm, QkCheck, ControlFrame}) {
    // Qt sends mouse-move events without a pressed button only to widgets with mouse tracking on.
    // Without it, eventFilter would only see drags.
    w->setMouseTracking(true);
    w->installEventFilter(this);
  }
}

void DataPlotter::StopModal_MouseMove() { StopModal->setFocus(); }

// Mouse movement over the frame itself gives the focus to the fit button. Movement over StopModal
// goes through its own handler. Any other watched widget takes the focus itself.
bool DataPlotter::eventFilter(QObject* watched, QEvent* e) {
  if (e->type() == QEvent::MouseMove) {
    if (watched == ControlFrame) {
      FitFiltersBut->setFocus();
    } else if (watched == StopModal) {
      StopModal_MouseMove();
    } else if (auto* w = qobject_cast<QWidget*>(watched)) {
      w->setFocus();
      // The menu marks for All Curves and Quick Fit follow the two checkboxes only when the mouse
      // moves over them, not when they are toggled.
      if (w == All) AllCurves->setChecked(All->isChecked());
      if (w == QkCheck) QuickFit->setChecked(QkCheck->isChecked());
    }
  }
  // The base class decides the result in every case, so no event is consumed here.
  return QMainWindow::eventFilter(watched, e);
}

// ---- Public operations -------------------------------------------------------

std::string DataPlotter::GetDisplayRes() const { return std::to_string(DisplayRes); }

// Every record of the four curve arrays has its counts zeroed before the new resolution is stored.
// The modal curves are left unchanged.
void DataPlotter::SetDisplayRes(int32_t value) {
  // The noise view's point count follows the resolution too.
  for (CurveArray* a : {&BodeCurves, &PsycCurves, &FractOctCurves, &NoiseCurves})
    for (CurveRecord& r : *a) {
      r.NumCurves = 0;
      r.NumPoints = 0;
    }
  DisplayRes = value;
}

void DataPlotter::EnableDataPlotterPlayRec(int16_t enable) {
  // Any nonzero value enables play and record. The flag is stored before RefreshLinkedControls
  // runs, and the Audio Test menu is shown only while it is set.
  playRecEnabled_ = enable != 0;
  RefreshLinkedControls();
  NewTest->menuAction()->setVisible(playRecEnabled_);
}

void DataPlotter::SetAutoMixerDeleteVisible() { AutoMixerDelete->setVisible(true); }

void DataPlotter::ShowMixerChecks(bool on) {
  // The two mixer entries are always set opposite to each other.
  MixerOnMenue->setChecked(on);
  MixerOffMenue->setChecked(!on);
}

// Unlike the menu handlers, this updates only the marks and leaves AutoMixerOn unchanged.
void DataPlotter::SetMixerOn(int16_t on) { ShowMixerChecks(on != 0); }

int32_t DataPlotter::GetSampleRate() const {
  // Returns 0 while the first result set holds no measurements.
  return ResultsDataSetInfo[0].NumInSet > 0 ? ResultsDataSetInfo[0].SampleRate : 0;
}

void DataPlotter::GetSigSampleDelay(std::array<int32_t, 32>& delays) const {
  // The first kMaxResults entries are filled, so the output array of 32 must hold at least
  // kMaxResults entries.
  for (int i = 0; i < kMaxResults; ++i) delays[i] = ResultsDataSetInfo[i].ImpulseShift;
}

float DataPlotter::GetFrequencyResponseGateTime() const { return ResultsDataSetInfo[0].FreqRespGateTime; }

void DataPlotter::SetMeasConfig(int32_t value) { EQConfig.MeasConfig = value; }

void DataPlotter::InitializeProgressBar1(int32_t n) {
  // A negative count gives the range 0 to 0.
  ProgressBar1->setRange(0, std::max<int32_t>(n, 0));
  ProgressBar1->setValue(0);
}

// The bar counts up to one below its maximum, then restarts at 1. For example, with a maximum of 5
// the values go 1, 2, 3, 4, 1. With a maximum of 0 it stays at 0. It always returns an empty
// string.
std::string DataPlotter::IncrementProgressBar1() {
  const int value = ProgressBar1->value();
  if (ProgressBar1->maximum() <= value + 1) {
    // Past the end the bar starts again rather than stalling.
    ProgressBar1->setValue(std::min(1, ProgressBar1->maximum()));
  } else {
    ProgressBar1->setValue(value + 1);
  }
  return "";
}

void DataPlotter::ClearProgressBar1() { ProgressBar1->setValue(0); }

std::string DataPlotter::LoadMicCal() {
  // Returns without changing anything when the count is below zero or above kMaxMicCalPoints.
  if (MicCalCount < 0 || MicCalCount > kMaxMicCalPoints) return "";
  // The slots past the count are cleared: what the calibration in force holds,
  // and a .cfa save writes, does not depend on longer calibrations loaded before.
  const auto n = static_cast<size_t>(MicCalCount);
  // Every view that shows a level holds the old correction in its filed curves.
  const auto from = [n](const auto& a) { return std::span(a.begin(), n); };
  // Only the first n frequencies and levels, plus the count, are compared. This check must run
  // before the copy below; afterwards the arrays would always match.
  if (ActiveMicCal.Count != MicCalCount || !std::ranges::equal(from(MicCalFreq), from(ActiveMicCal.Freq)) ||
      !std::ranges::equal(from(MicCalLevel), from(ActiveMicCal.Level)))
    for (CurveArray* a : {&BodeCurves, &PsycCurves, &FractOctCurves, &ModalCurves})
      for (CurveRecord& r : *a) r.NumCurves = r.NumPoints = 0;
  // Copies n values and zeroes the rest of each array. For example, when a 5-point calibration
  // replaces one of 8 points, slots 5 to 7 become 0.
  std::fill(std::copy_n(MicCalFreq.begin(), n, ActiveMicCal.Freq.begin()), ActiveMicCal.Freq.end(), 0.0f);
  std::fill(std::copy_n(MicCalLevel.begin(), n, ActiveMicCal.Level.begin()), ActiveMicCal.Level.end(), 0.0f);
  ActiveMicCal.Count = MicCalCount;
  CopyString(ActiveMicCal.FileName, MicCalFileName);
  SetMicCalFileName(MicCalFileName);
  return "";
}

void DataPlotter::SetDisplayCurveNumber(int32_t n) {
  // Valid numbers run from 1 to the first set's NumInSet. An empty set therefore rejects every
  // number, and nothing changes.
  if (n < 1 || n > ResultsDataSetInfo[0].NumInSet) {
    MsgBox("Error 7428");
    return;
  }
  CurveNoText->setText(QString::number(n));
  DisplayCurveNumber = n;
}

void DataPlotter::ShowMeasParms(const std::string& rSN, const std::string& lSN, const std::string& distance,
                                const std::string& rLevel, const std::string& lLevel) {
  // Zeroes the first contents entry's count to match the cleared list, which now holds the three
  // measurement lines.
  ModesListContents[0].Count = 0;
  ModesList->clear();
  ModesList->addItem(QString::fromStdString("R: Level = " + rLevel + " S/N = " + rSN + " dB"));
  ModesList->addItem(QString::fromStdString("L: Level = " + lLevel + " S/N = " + lSN + " dB"));
  ModesList->addItem(QString::fromStdString("Mic-Spkr Dist = " + distance + " m"));
}

// The curve argument is ignored in this and each of the following getters, because one set of
// modal constants serves every curve.
float DataPlotter::GetModalCurveMinFreq(int32_t) const { return static_cast<float>(modal_.MinFreq); }
float DataPlotter::GetModalCurveMaxFreq(int32_t) const { return static_cast<float>(modal_.MaxFreq); }
float DataPlotter::GetModalCurveMaxDecay(int32_t) const { return static_cast<float>(modal_.MaxDecay); }
float DataPlotter::GetModalQMinimum(int32_t) const { return modal_.QMinimum; }
float DataPlotter::GetModalSchroederFreq(int32_t) const { return modal_.SchroederFreq; }
float DataPlotter::GetModalCurveSecondaryPolishWidth(int32_t) const {
  return static_cast<float>(modal_.SecondaryPolishWidth);
}
float DataPlotter::GetModalCurveNumInitialLoops(int32_t) const {
  return static_cast<float>(modal_.NumInitialLoops);
}
float DataPlotter::GetModalCurveDamping(int32_t) const { return static_cast<float>(modal_.Damping); }
int32_t DataPlotter::GetLoudspeakerOrder(int32_t) const { return modal_.LoudspeakerOrder; }

void DataPlotter::SetModalNumericalConstants(int32_t curve, float minFreq, float maxFreq, float maxDecay,
                                             float secondaryPolishWidth, int32_t initialLoops, float damping,
                                             int32_t loudspeakerOrder, float qMinimum, float schroederFreq) {
  modal_.MinFreq = minFreq;
  modal_.MaxFreq = maxFreq;
  modal_.MaxDecay = maxDecay;
  modal_.SecondaryPolishWidth = secondaryPolishWidth;
  modal_.NumInitialLoops = initialLoops;
  modal_.Damping = damping;
  modal_.LoudspeakerOrder = loudspeakerOrder;
  modal_.QMinimum = qMinimum;
  modal_.SchroederFreq = schroederFreq;
  ModesCurveNumber = curve;
  // ModesCurveNumber counts from 0, and the text box shows it counting from 1. Widening to qint64
  // keeps curve + 1 from overflowing when curve is the largest int32.
  CurveNumberText->setText(QString::number(static_cast<qint64>(curve) + 1));
}

std::string DataPlotter::GetSimSort() const { return SimSort ? "True" : "False"; }
// True is stored as -1 and false as 0. GetSimSort reports any nonzero value as "True".
void DataPlotter::SetSimSort(bool flag) { SimSort = flag ? -1 : 0; }

// ---- Commands ----------------------------------------------------------------

void DataPlotter::MixerOffMenue_Click() {
  // Both the mark and the flag are changed here, unlike SetMixerOn, which changes only the mark.
  ShowMixerChecks(false);
  AutoMixerOn = false;
}

void DataPlotter::MixerOnMenue_Click() {
  ShowMixerChecks(true);
  AutoMixerOn = true;
}

void DataPlotter::AutoMixerDelete_Click() {
  // A store that cannot be written keeps the saved settings, and so the older files.
  if (!SaveSetting("Zentor", "Mixer", "SaveSetting", "False")) {
    MsgBox(kMixerSettingsNotDeleted);
    return;
  }
  // Each of the four candidate paths is tried. The error_code form makes a failed remove return
  // quietly instead of throwing.
  for (const char* name : {"ZentorMixer.cfg", "c:\\ZentorMixer.cfg", "ZentorMixer", "c:\\ZentorMixer"}) {
    if (FileExists(name)) {
      std::error_code ec;
      std::filesystem::remove(name, ec);
      // The entry is hidden as soon as any candidate path exists, even if removing that file
      // failed.
      AutoMixerDelete->setVisible(false);
    }
  }
}

void DataPlotter::EvenAndOdd_Click() {
  // This and AllOpt_Click keep the two averaging marks exclusive, since the toggle lambdas have
  // already undone the click's own change.
  EvenAndOdd->setChecked(true);
  AllOpt->setChecked(false);
}

void DataPlotter::AllOpt_Click() {
  AllOpt->setChecked(true);
  EvenAndOdd->setChecked(false);
}

void DataPlotter::about_Click() {
  // The about form is shown and raised without being made modal, so the main window stays usable.
  frmAbout* box = Forms::Get<frmAbout>();
  box->show();
  box->raise();
}

// Both help commands only open a topic and do not depend on window state.
void DataPlotter::MainHelp_Click() { ShowHelpTopic(HelpTopic::DataPlotterMain); }

void DataPlotter::PrintingHelp_Click() { ShowHelpTopic(HelpTopic::Printing); }

}  // namespace zentor
