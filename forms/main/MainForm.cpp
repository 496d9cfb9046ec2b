/*
 * Constructs the main window and takes it down again. Hidden template controls with fixed names
 * are made first; the settings load follows, and the port panels and sort result groups are then
 * made from the templates' sizes, fonts and texts. Menus, commands and keyboard handling are
 * installed on the finished controls, so the steps can't be freely reordered. The scroll range is
 * state the panel code shares: it is reset, then grown by each panel placed. Destruction detaches
 * the background callback first and frees the port buffers last.
 */
#include "forms/main/MainForm.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStatusBar>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "QVLib/ports/PortScan.h"
#include "base/Logger.h"
#include "forms/dialogs/AboutWindow.h"
#include "forms/main/AppStartup.h"
#include "forms/main/AuxiliaryMenus.h"
#include "forms/main/BottomPanel.h"
#include "forms/main/CaptionBinding.h"
#include "forms/main/KeyboardReach.h"
#include "forms/settings/DieMapHandlers.h"
#include "forms/engineering/EngineeringMenu.h"
#include "forms/main/PanelBinding.h"
#include "forms/main/PanelDrag.h"
#include "forms/widgets/GuardedSlots.h"
#include "forms/widgets/ProgramIcon.h"
#include "forms/widgets/SettingsView.h"
#include "forms/dialogs/NandIndexWindow.h"
#include "forms/main/PortAreaPage.h"
#include "forms/main/ScanNextEdit.h"
#include "forms/engineering/PortPanelCommands.h"
#include "forms/sorting/PresetRecoveryButtons.h"
#include "forms/sorting/RepeatRunButton.h"
#include "forms/sorting/SaveAllCommand.h"
#include "forms/settings/SettingFileMenus.h"
#include "forms/widgets/LabeledEdit.h"
#include "forms/main/MainFormRun.h"
#include "forms/main/MainFormShow.h"
#include "forms/main/MainFormSteps.h"
#include "forms/settings/SettingsPages.h"
#include "forms/main/Shutdown.h"
#include "forms/sorting/SortResultPage.h"
#include "platform/DialogService.h"
#include "results/DieSummaryRefresh.h"
#include "platform/HostAddress.h"
#include "platform/LocalTime.h"
#include "platform/ProgramFolder.h"
#include "platform/Volumes.h"
#include "settings/ApIniState.h"
#include "settings/LoadPath.h"
#include "run/production/PanelRedraw.h"
#include "run/settings/StyleLayout.h"
#include "settings/ProfileIni.h"
#include "settings/ToolSettings.h"
#include "settings/VovListing.h"

// Start value; the constructor stores the result of LocalIPv4Address here, after the settings, the
// panels and the log are set up.
std::string sHostIP = "0.0.0.0";

namespace {

constexpr int kPanelHeight = 26;
constexpr int kDefaultWidth = 1000, kDefaultHeight = 700;

constexpr int kBackGroundWidth = 990;

QString N(const char* format, int a) { return QString::asprintf(format, a); }

template <class W>
W* Named(W* widget, const QString& name) {
  widget->setObjectName(name);
  return widget;
}

// The panel's own colour; its children keep theirs.
void SetPanelColour(QWidget* panel, const QColor& colour) { SetReadableBackground(panel, colour); }

// The widest values the port panels' edits show: a WWN of 16 hex digits
// and a serial number of 21 characters.
const QString kWidestWwn(16, 'D');
const QString kWidestSn(21, 'D');

// The edit's font shrinks, from its size, until the widest value it shows
// fits whole: a WWN with its first digit scrolled away looks whole and is
// wrong.
void FitFontToValue(QLineEdit* edit, const QString& widest) {
  // Needs the edit's final width and a font sized in points, so both callers set the geometry and
  // run SetSize8 first; a font sized in pixels reports -1 points and the loop would not run. From
  // 8 pt it tries 7.5, 7 and so on, and it stops at 5 pt even if the value is still too wide.
  QFont font = edit->font();
  auto room = [edit] {
    const QMargins margins = edit->textMargins();
    // The line edit keeps 2 px of its own at either side of the text.
    return edit->contentsRect().width() - margins.left() - margins.right() - 4;
  };
  while (QFontMetrics(font).horizontalAdvance(widest) > room() && font.pointSizeF() > 5) {
    font.setPointSizeF(font.pointSizeF() - 0.5);
  }
  edit->setFont(font);
}

// File first and Help last, as on every desktop; the menus are made by
// their commands in whatever order those are installed.
void OrderMenuBar(QMenuBar* bar) {
  QList<QAction*> menus = bar->actions();
  // Works on a copy of the text, so the menu keeps its '&' and "&File" ranks with "File". A title
  // other than these two gets the middle rank.
  auto rank = [](const QAction* a) {
    const QString title = a->text().remove('&');
    return title == "File" ? 0 : title == "Help" ? 2 : 1;
  };
  // Stable, so menus of equal rank keep the order they had on the bar: Help, Tools, File, X
  // becomes File, Tools, X, Help.
  std::stable_sort(menus.begin(), menus.end(), [&rank](const QAction* a, const QAction* b) { return rank(a) < rank(b); });
  // removeAction takes the action off the bar but deletes nothing, so the same actions and their
  // menus go back on in the new order.
  for (QAction* menu : menus) bar->removeAction(menu);
  bar->addActions(menus);
}

void SetSize8(QWidget* widget) {
  QFont font = widget->font();
  font.setPointSize(8);
  widget->setFont(font);
}

}  // namespace

// Missing port buffers, a failed load or a forbidden remote disk do not end construction: they set
// terminateRequested_ and the building goes on, so the installs further down still find the
// controls.
TMainForm::TMainForm(QWidget* parent) : QMainWindow(parent) {
  setObjectName("MainForm");
  MptDbgPrint("MainForm\t  [S]\n");
  std::memset(&AP_INIState, 0, sizeof AP_INIState);
  portBuffers_ = AllocPortBuffers();
  BuildDesignControls();
  FillComboBoxes();
  BuildLunGrid();
  BuildSettingPages(*this);
  ConnectDieMapHandlers(*this);
  connect(this, &TMainForm::SettingsRecordChanged, this, &TMainForm::UpdateStruct2UI);

  sToolIniPath = platform::ProgramFolder() / "ZARODU.ini";
  StartupSettings loaded;
  // Without the buffers the load is skipped and settingsLoaded_ stays false, which sets
  // terminateRequested_ below and keeps the destructor from writing the settings. UpdateStruct2UI
  // is handed over as a callback, so the controls and setting pages are made before it can run.
  settingsLoaded_ = portBuffers_ && LoadSettingsAtStartup(sToolIniPath, loaded, [this] { UpdateStruct2UI(); });
  if (!portBuffers_) platform::ShowError("Not enough memory for the port buffers.");
  if (!settingsLoaded_) terminateRequested_ = true;
  // Appending an empty path gives the default folder a trailing separator, which the plain string
  // join with "ORVSSD.log" below needs: without it the name would become "logORVSSD.log", beside
  // the folder. A folder from the settings is taken as it stands.
  sLogFolder = loaded.logFolder.empty() ? platform::ProgramFolder() / "log" / "" : loaded.logFolder;
  sCustomTitle = loaded.customTitle;

  if (const auto vov = settings::WriteVOVFile(); !vov) MptDbgPrint("######### - VOV.txt: %s\n", vov.error.c_str());
  // The flag is looked at only after a successful load; a failed one has already set
  // terminateRequested_.
  if (settingsLoaded_ && AP_INIState.EnCheckToolOnRemoteDisk && platform::IsOnRemoteDisk(platform::ProgramFolder())) {
    platform::Dialogs().ShowMessage(platform::MessageKind::Plain, "", "This tool is forbidden to run on remote disk!");
    terminateRequested_ = true;
  }

  resize(kDefaultWidth, kDefaultHeight);
  const QRect screen = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->geometry() : QRect();
  // On a 1920 x 1080 screen the default 1000 x 700 window lands at 460, 190. ApplyStyleFile starts
  // from this position and may move the window again.
  const int centredLeft = (screen.width() - width()) / 2, centredTop = (screen.height() - height()) / 2;
  move(centredLeft, centredTop);
  ShowCaptionString(*this, sCustomTitle);
  AddAboutMenuItem(*this);

  ResetScrollRange();
  // The settings must be loaded by now, because BuildPortPanel reads bEnRecovery to place and name
  // the sort button. The panels in turn must exist before ApplyStyleFile moves them.
  BuildPortPanels();
  BuildSortResultGroups();
  ApplyStyleFile();
  const BackgroundLook look = BuildBackgroundLook(loaded.backGroundText, loaded.backGroundTextColor, loaded.backGroundColor);
  RememberBackgroundLook(look);
  ShowBackgroundTextColor(*this, look);

  GeneralErrorList.clear();
  CreateLogFolder();
  if (const auto mended = ReadYieldCounters(sLogFolder.string() + "ORVSSD.log")) platform::ShowNotice(*mended);
  // The daily log's base, index and path are chosen only with EnWriteLogFileNameEnd off, and after
  // CreateLogFolder, since the choice is made from that folder.
  if (!AP_INIState.EnWriteLogFileNameEnd) {
    nLogSizeLimit = kDailyLogSizeLimit;
    const DailyLogChoice daily = ChooseDailyLog(sLogFolder, platform::GetLocalTime());
    sDailyLogBase = daily.base;
    nLogIndex = daily.index;
    sDailyLogPath = daily.path;
  }
  setWindowIcon(ProgramIcon());
  // The application's icon serves the windows that set none of their own.
  QApplication::setWindowIcon(windowIcon());
  sHostIP = platform::LocalIPv4Address();

  MakeDeviceBoxes(*this);
  // Comes after the zeroing and the load, so each of these bytes is 255 here whatever those steps
  // left.
  std::memset(AP_INIState.PowerOnSeq_DevicePortNum, 255, sizeof AP_INIState.PowerOnSeq_DevicePortNum);
  const std::string toolPath = (platform::ProgramFolder() / "").string();
  // Copies at most one character fewer than the array holds. strncpy adds no terminator when the
  // path fills that room, so the last byte has to be zero already, as the memset at the top leaves
  // it.
  std::strncpy(AP_INIState.ToolPath, toolPath.c_str(), sizeof AP_INIState.ToolPath - 1);
  InstallWindowRules(*this);
  InstallRunControls(*this);
  InstallSettingFileMenus(*this);
  // The engineering menu finds the tool bar and panels made above.
  AttachEngineeringMenu(*this);
  InstallAuxiliaryMenus(*this);
  InstallSortResults(*this);
  InstallSaveAllCommand(*this);
  InstallRepeatRunButton(*this);
  InstallPresetRecoveryButtons(*this);
  InstallPortPanelCommands(*this);
  InstallNandIndexButton(*this);
  // The Flash Setting page's controls made since the pages were built join
  // its rows above the port area.
  PlacePortAreaOnFlashPage(*this);
  LayOutSettingPages(*this);
  OrderMenuBar(menuBar());
  // Comes after the menus are ordered and the pages laid out: it sorts the focus chain as it
  // stands at this moment, so a control made later is not placed in the Tab order by it.
  InstallKeyboardReach(*this);
  // A die summary refreshed on its worker is shown by one more redraw.
  PanelDieSummaryRefresher().SetFinished([this](int) {
    // Widgets may be touched only from the GUI thread, so the redraw is queued to the form and not
    // run on the worker. bRunning is read when the redraw runs, not when the summary was finished.
    QMetaObject::invokeMethod(this, [this] { UpdateDrawPanel(*this, bRunning != 0); }, Qt::QueuedConnection);
  });
  MptDbgPrint("MainForm\t  [E]\n");
}

TMainForm::~TMainForm() {
  // The callback captures the form, so it is detached before anything else is taken down; the wait
  // comes next, ahead of the port manager's shutdown and the freeing of the buffers.
  PanelDieSummaryRefresher().SetFinished({});
  PanelDieSummaryRefresher().WaitAll();
  ShutDownPortManager();
  SetBookingListener(nullptr);
  if (savesAtEnd_) {
    // Runs even after a failed load; only the settings are held back in that case.
    FormDestroy(*this);
    // A load that failed leaves the record part default, part loaded, and
    // the controls never saw it: saving would overwrite ZARODU.ini with that.
    if (settingsLoaded_) SaveSettingsAtEnd(*this);
  } else {
    MptDbgPrint("######### - The window never showed: Style.cs, the settings and the counters are not saved\n");
  }
  // These groups have a parent that would delete them later. A child deleted first takes itself
  // off its parent's list, so nothing is deleted twice.
  for (auto& channel : LunGroup)
    for (auto*& group : channel) {
      delete group;  // its four check boxes with it
      group = nullptr;
    }
  MptDbgPrint("~TMainForm [E]\n");
  // Last, once the saving and shutdown calls are done, and only when the allocation succeeded.
  if (portBuffers_) FreePortBuffers();
}

// The object names given here are a contract: BuildPortPanels, BuildLunGrid and
// BuildSortResultGroups find the templates by them and use the result without a null check, so a
// name has to be changed in both places.
void TMainForm::BuildDesignControls() {
  auto* central = Named(new QWidget(this), "MainPanel");
  auto* layout = new QVBoxLayout(central);
  layout->setContentsMargins(2, 2, 2, 2);
  StyleScrollBox_ = Named(new QScrollArea(central), "StyleScrollBox");
  scrollContents_ = Named(new QWidget, "StyleScrollBoxContents");
  StyleScrollBox_->setWidget(scrollContents_);
  // The contents keep the size GrowScrollRange gives them; a resizable widget would be fitted to
  // the area instead.
  StyleScrollBox_->setWidgetResizable(false);
  // Room for a few panels however small the window: the area scrolls the rest.
  StyleScrollBox_->setMinimumHeight(4 * kPanelHeight);
  // No Tab stop: a focus there would show nowhere; the panels' own buttons
  // and the scroll bars take the mouse.
  StyleScrollBox_->setFocusPolicy(Qt::NoFocus);
  layout->addWidget(StyleScrollBox_, 1);
  // START, the run's clock and the settings buttons sit in the window's foot.
  MakeBottomPanel(central);
  auto* refresh = Named(new QPushButton("Refresh", central), "RefreshButton");
  refresh->setToolTip("Rescan all devices");
  AddToBottomPanel(*this, refresh, BottomSide::Right);
  ConnectGuarded(refresh, &QPushButton::clicked, this, [this] { RefreshButtonClick(); });
  setCentralWidget(central);
  Named(statusBar(), "StatusBar");

  // Templates the port panels copy; they are never shown themselves.
  auto hiddenIn = [this](QWidget* w, const char* name, QRect place) {
    w->setParent(scrollContents_);
    w->setObjectName(name);
    w->setGeometry(place);
    w->setVisible(false);
  };
  // Their widths keep the panel's controls clear of each other at the
  // places the panel gives them.
  hiddenIn(new QLabel, "StylePanel", {0, 0, kBackGroundWidth, kPanelHeight});
  // Its width becomes the width of each port panel, while StylePanel above supplies only their
  // font. ShowBackgroundTextColor also finds it by this name, for the background text and colour.
  hiddenIn(new QFrame, "BackGroundPanel", {0, 0, kBackGroundWidth, kPanelHeight});
  // Placed at 415, the SN edit ends at 585, clear of the check box at 596.
  hiddenIn(new QLineEdit, "StyleSNLEdit", {0, 0, 170, 22});
  // As wide as the room left of the tPro button at 762.
  hiddenIn(new QLineEdit, "StyleWWNLEdit", {0, 0, 113, 22});
  hiddenIn(new QPushButton, "StyleBitBtn", {0, 0, 25, 22});
  hiddenIn(new QCheckBox, "StyleCheckBox", {0, 0, 17, 17});
  hiddenIn(new QProgressBar, "StyleCGauge", {0, 0, 40, 22});
  hiddenIn(new QProgressBar, "StyleCGaugeProgress", {0, 0, 30, 14});
  hiddenIn(new QLabel, "StyleCycleCounter", {0, 0, 18, 17});
  // Placed at 762, the button ends at 798, just short of the "?" button at 800.
  hiddenIn(new QPushButton, "StyletPgTimeBtn", {0, 0, 36, 22});
  hiddenIn(new QPushButton, "StyleCFTBtn", {0, 0, 40, 22});
  // Recovery mode makes it 10 wider at Left 290: it stays clear of the SN
  // caption of a two-digit port.
  hiddenIn(new QPushButton, "StyletSortResultBtn", {0, 0, 48, 22});
  hiddenIn(new QLineEdit, "Order_LabEdit", {0, 0, 22, 22});

  auto* sortBox = Named(new QGroupBox("Sorting Result", central), "SortResult_GB");
  sortBox->setVisible(false);
  for (int g = 0; g < kSortGroups; ++g) {
    auto* group = Named(new QGroupBox(sortBox), N("Main_SR_GB_%02d", g + 1));
    // Four groups to a row: g = 5 is column 1 of row 1, so it stands at 8 + 235 = 243, 20 + 160 =
    // 180.
    group->setGeometry(8 + (g % 4) * 235, 20 + (g / 4) * 160, 230, 155);
    group->setVisible(false);
  }
  auto* shape = Named(new QFrame(sortBox), "Main_SR_Shape_01");
  shape->setGeometry(10, 22, 20, 20);
  shape->setFrameShape(QFrame::Box);
  Named(new QLabel("Seq:1", sortBox), "Main_SR_Lab_01")->setGeometry(36, 24, 60, 16);
  Named(new QPushButton("Result", sortBox), "Main_SR_Btn_01")->setGeometry(150, 18, 70, 24);
  Named(new QLabel("PF:", sortBox), "Main_SR_PF")->setGeometry(10, 50, 85, 16);
  Named(new QLabel("TBB:", sortBox), "Main_SR_TTB")->setGeometry(10, 68, 85, 16);
  Named(new QLabel("tPgoF:", sortBox), "Main_SR_tPgoF")->setGeometry(10, 86, 85, 16);
  Named(new QLabel("LLF:", sortBox), "Main_SR_LLF")->setGeometry(10, 104, 85, 16);
  auto* memo = Named(new QPlainTextEdit(sortBox), "Main_SR_Memo");
  memo->setGeometry(100, 48, 122, 100);
  memo->setReadOnly(true);
  // Hidden one by one, because showing the box would otherwise show these templates along with it,
  // on top of the copies.
  for (QWidget* w : std::initializer_list<QWidget*>{shape, findChild<QWidget*>("Main_SR_Lab_01"),
                                                    findChild<QWidget*>("Main_SR_Btn_01"), findChild<QWidget*>("Main_SR_PF"),
                                                    findChild<QWidget*>("Main_SR_TTB"), findChild<QWidget*>("Main_SR_tPgoF"),
                                                    findChild<QWidget*>("Main_SR_LLF"), memo})
    w->setVisible(false);

  auto* unbalance = Named(new QGroupBox("Unbalance", central), "Unbalance_GB");
  unbalance->setVisible(false);
  auto* lunTemplate = Named(new QGroupBox(unbalance), "LunGP_00");
  lunTemplate->setGeometry(10, 20, 120, 22);
  lunTemplate->setVisible(false);
  auto* lunBox = Named(new QCheckBox(lunTemplate), "Lun_CB_001");
  lunBox->setGeometry(4, 3, 16, 16);

  for (const char* name : {"FlashChannelComboBox", "FlashBankComboBox", "DrvCurrentComboBox", "PlaneComboBox", "FIComboBox"}) {
    auto* combo = Named(new QComboBox(central), name);
    combo->setVisible(false);
  }
}

void TMainForm::FillComboBoxes() {
  auto fill = [this](const char* name, const QStringList& items) {
    auto* combo = findChild<QComboBox*>(name);
    combo->clear();
    combo->addItems(items);
  };
  fill("FlashChannelComboBox", {"1", "2", "3", "4"});
  fill("FlashBankComboBox", {"1", "2", "3", "4", "5", "6", "7", "8"});
  // The space after "Max" is part of the item's text, so an exact search by text has to include
  // it.
  fill("DrvCurrentComboBox", {"Max ", "High", "Mid", "Low"});
  fill("PlaneComboBox", {"1", "2", "3", "4"});
  fill("FIComboBox", {"Legacy", "Toggle 2.0", "Legacy to Toggle 1.0", "ONFI 3.0", "Legacy to Toggle 2.0", "ONFI 4.0",
                      "Toggle 1.0"});
}

void TMainForm::BuildLunGrid() {
  auto* parent = findChild<QGroupBox*>("Unbalance_GB");
  const QRect group = findChild<QGroupBox*>("LunGP_00")->geometry();
  const QRect box = findChild<QCheckBox*>("Lun_CB_001")->geometry();
  for (int c = 0; c < kLunChannels; ++c)
    for (int b = 0; b < kLunBanks; ++b) {
      auto* gb = Named(new QGroupBox(parent), QString::asprintf("Lun_GB_C%dB%d", c, b));
      // One column for each channel and one row for each bank. From the template at 10, 20,
      // channel 1 with bank 2 stands at 10 + 123 = 133, 20 + 44 = 64; inside it, check box 3
      // starts at 4 + 48 = 52.
      gb->setGeometry(group.left() + c * 123, group.top() + b * 22, group.width(), group.height());
      LunGroup[c][b] = gb;
      for (int l = 0; l < kLunsPerDie; ++l) {
        auto* cb = Named(new QCheckBox(gb), QString::asprintf("Lun_CB_C%dB%dL%d", c, b, l));
        cb->setGeometry(box.left() + l * 16, box.top(), box.width(), box.height());
        LunCheck[c][b][l] = cb;
      }
    }
}

void TMainForm::ResetScrollRange() {
  scrollRange_ = QSize(0, 0);
  scrollContents_->resize(scrollRange_);
}

void TMainForm::GrowScrollRange(const QRect& place) {
  // The range only grows, so it must be reset before panels are placed anew. Left plus width is
  // used because QRect::right() is one less: the third panel, at top 52 and 26 high, brings the
  // range to 990 x 78.
  scrollRange_ = scrollRange_.expandedTo(QSize(place.left() + place.width(), place.top() + place.height()));
  scrollContents_->resize(scrollRange_);
}

// What the port panels copy from the form's template controls, read once:
// looked up by name across the whole window, they cost more with every panel
// made.
struct TMainForm::PortPanelTemplate {
  int panelWidth = 0, snWidth = 0, wwnWidth = 0, bitWidth = 0, checkWidth = 0, gaugeWidth = 0, progressWidth = 0,
      cycleWidth = 0, tproWidth = 0, cftWidth = 0, sortWidth = 0;
  QFont font;
  bool checked = false;
};

void TMainForm::BuildPortPanels() {
  auto width = [this](const char* name) { return findChild<QWidget*>(name)->width(); };
  PortPanelTemplate t;
  t.panelWidth = width("BackGroundPanel");
  t.snWidth = width("StyleSNLEdit");
  t.wwnWidth = width("StyleWWNLEdit");
  t.bitWidth = width("StyleBitBtn");
  t.checkWidth = width("StyleCheckBox");
  t.gaugeWidth = width("StyleCGauge");
  t.progressWidth = width("StyleCGaugeProgress");
  t.cycleWidth = width("StyleCycleCounter");
  t.tproWidth = width("StyletPgTimeBtn");
  t.cftWidth = width("StyleCFTBtn");
  t.sortWidth = width("StyletSortResultBtn");
  t.font = findChild<QWidget*>("StylePanel")->font();
  t.checked = findChild<QCheckBox*>("StyleCheckBox")->isChecked();
  for (int n = 0; n < MAX_PORT_NUM; ++n) {
    BuildPortPanel(n, t);
    // Hidden panels count too, so the range covers all MAX_PORT_NUM places however many ports are
    // shown.
    GrowScrollRange(PortPanel[n]->geometry());
  }
}

// Makes the controls of port n and stores each pointer at index n of its array. They are children
// of the panel, so their offsets are measured from its corner, and they move, hide and are deleted
// with it. A control hidden here stays hidden when the panel is shown, until it is shown itself.
void TMainForm::BuildPortPanel(int n, const PortPanelTemplate& t) {
  auto* panel = Named(new QLabel(scrollContents_), N("PortPanel%d", n));
  panel->setGeometry(0, kPanelHeight * n, t.panelWidth, kPanelHeight);
  panel->setFont(t.font);
  panel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  panel->setFrameShape(QFrame::Panel);
  panel->setAutoFillBackground(true);
  SetPanelColour(panel, Qt::yellow);
  panel->setIndent(6);
  panel->setVisible(false);
  panel->setProperty("Tag", n);
  PortPanel[n] = panel;
  InstallPanelDrag(*this, panel);

  auto child = [panel, n](QWidget* w, const QString& name, int left, int top, int w_, int h) {
    w->setObjectName(name);
    w->setGeometry(left, top, w_, h);
    // The Tag is the port's index from 0, while captions count from 1: the port with Tag 0 reads
    // "Port:1".
    w->setProperty("Tag", n);
    return w;
  };
  auto* sn = new TLabeledEdit(panel);
  child(sn, N("PortLEdit%d", n), 415, 1, t.snWidth, 22);
  SetSize8(sn);
  // After the geometry and SetSize8, as the fit measures the width just given and starts from 8
  // pt.
  FitFontToValue(sn, kWidestSn);
  sn->SetLabelText(QString("Port:%1  SN").arg(n + 1));
  sn->SetTakesScans(true);
  sn->SetScanPlace(QString("port %1's SN edit").arg(n + 1));
  // The index is captured by value, since the function is called long after this one has returned.
  // The last argument is true for the SN edit and false for the WWN edit.
  sn->SetNextScanEdit([this, n] { return NextEmptyScanEdit(*this, n, true); });
  ConnectGuarded(sn, &QLineEdit::textChanged, this, &TMainForm::StyleSNLEditChange);
  PortLEdit[n] = sn;

  auto* wwn = new TLabeledEdit(panel);
  child(wwn, N("PortLEditWWN%d", n), 649, 1, t.wwnWidth, 22);
  SetSize8(wwn);
  FitFontToValue(wwn, kWidestWwn);
  wwn->SetLabelText("WWN");
  wwn->SetTakesScans(true);
  wwn->SetScanPlace(QString("port %1's WWN edit").arg(n + 1));
  wwn->SetNextScanEdit([this, n] { return NextEmptyScanEdit(*this, n, false); });
  ConnectGuarded(wwn, &QLineEdit::textChanged, this, &TMainForm::StyleWWNLEditChange);
  PortLEditWWN[n] = wwn;

  auto* bit = new QPushButton("?", panel);
  child(bit, N("PortBitBtn%d", n), 800, 2, t.bitWidth, 22);
  SetSize8(bit);
  ConnectGuarded(bit, &QPushButton::clicked, this, &TMainForm::StyleBitBtnClick);
  PortBitBtn[n] = bit;

  // Between the SN edit and the WWN caption: at 627 the box would cover "WWN".
  auto* check = new QCheckBox(panel);
  child(check, N("PortCheckBox%d", n), 596, 4, t.checkWidth, 17);
  check->setChecked(t.checked);
  check->setVisible(false);
  PortCheckBox[n] = check;

  auto* gauge = new QProgressBar(panel);
  child(gauge, N("PortCGuage%d", n), 885, 2, t.gaugeWidth, 22);
  SetSize8(gauge);
  PortCGuage[n] = gauge;

  auto* progress = new QProgressBar(panel);
  child(progress, N("PortCGuageP%d", n), 850, 6, t.progressWidth, 14);
  progress->setTextVisible(false);
  progress->setVisible(false);
  PortCGuageP[n] = progress;

  auto* cycle = new QLabel(panel);
  child(cycle, N("PortCycleCounterLabel%d", n), 810, 4, t.cycleWidth, 17);
  PortCycleCounterLabel[n] = cycle;

  // Right of the WWN edit: at 696 it would cover the WWN.
  auto* tpro = new QPushButton("tPro", panel);
  child(tpro, N("StyletPgTimeBtn%d", n), 762, 2, t.tproWidth, 22);
  SetSize8(tpro);
  ConnectGuarded(tpro, &QPushButton::clicked, this, &TMainForm::StyletPgTimeBtnClick);
  tpro->setVisible(false);
  PortPgTimeBtn[n] = tpro;

  auto* cft = new QPushButton("CFT", panel);
  child(cft, N("StyleCFTBtn%d", n), 838, 2, t.cftWidth, 22);
  SetSize8(cft);
  ConnectGuarded(cft, &QPushButton::clicked, this, &TMainForm::StyleCFTBtnClick);
  cft->setVisible(false);
  PortCFTBtn[n] = cft;

  auto* sort = new QPushButton(panel);
  // Read while the panel is built, so it must be loaded by then. In recovery mode 290 + 58 ends at
  // 348, left of the SN edit at 415; otherwise 828 + 48 ends at 876, short of the gauge at 885.
  const bool recovery = AP_INIState.bEnRecovery != 0;
  child(sort, N("StyletSortResultBtn%d", n), recovery ? 290 : 828, 2,
        t.sortWidth + (recovery ? 10 : 0), 22);
  sort->setText(recovery ? "Recovery" : "Sorting");
  SetSize8(sort);
  ConnectGuarded(sort, &QPushButton::clicked, this, &TMainForm::StyletSortResultBtnClick);
  sort->setVisible(false);
  PortSortResultBtn[n] = sort;

  auto* order = new TLabeledEdit(panel);
  child(order, N("Order_LabEdit%d", n), 960, 2, 22, 22);
  SetSize8(order);
  order->SetLabelText("Seq.");
  order->setVisible(false);
  PortOrderEdit[n] = order;
}

// The templates stand directly in the box and their copies in a group, yet both use the same
// offsets, now measured from the group's corner. They have to fit its 230 x 155: the memo, the
// largest, ends at 222, 148.
void TMainForm::BuildSortResultGroups() {
  auto* parent = findChild<QGroupBox*>("SortResult_GB");
  // A copy takes its template's place and font size, not the group's
  // larger caption font (which would not fit the template's height).
  auto copyPlace = [this](QWidget* w, const char* templateName, const QString& name) {
    const QWidget* model = findChild<QWidget*>(templateName);
    w->setObjectName(name);
    w->setGeometry(model->geometry());
    QFont font = w->font();
    font.setPointSizeF(model->font().pointSizeF());
    w->setFont(font);
    w->setProperty("Tag", 255);
    return w;
  };
  for (int g = 0; g < kSortGroups; ++g) {
    const QString ggg = QString::asprintf("%03d", g);
    auto* group = new QGroupBox(QString::asprintf("[Port:%02d]", g + 1), parent);
    group->setObjectName("Main_SR_GB_" + ggg);
    // The template groups count from 1 with two digits, the copies from 0 with three:
    // Main_SR_GB_000 takes the place of Main_SR_GB_01.
    group->setGeometry(findChild<QWidget*>(N("Main_SR_GB_%02d", g + 1))->geometry());
    group->setProperty("Tag", 255);
    QFont font = group->font();
    font.setPointSize(14);
    group->setFont(font);
    group->setVisible(false);
    SortResultGB[g] = group;

    // copyPlace returns the very widget it was given, so the cast back to the type just created is
    // valid here and below.
    auto* shape = static_cast<QFrame*>(copyPlace(new QFrame(group), "Main_SR_Shape_01", "Main_SR_Shape_" + ggg));
    shape->setFrameShape(QFrame::Box);
    shape->setAutoFillBackground(true);
    SetPanelColour(shape, QColor(0xC0, 0xC0, 0xC0));
    SortResultShape[g] = shape;
    SortResultLab[g] = static_cast<QLabel*>(
        copyPlace(new QLabel(QString::asprintf("Seq:%d", g + 1), group), "Main_SR_Lab_01", "Main_SR_Lab_" + ggg));
    auto* button = static_cast<QPushButton*>(copyPlace(new QPushButton("Result", group), "Main_SR_Btn_01", "Main_SR_Btn_" + ggg));
    ConnectGuarded(button, &QPushButton::clicked, this, &TMainForm::Main_SR_Btn_01Click);
    SortResultBtn[g] = button;
    auto label = [&](const char* templateName, const char* prefix) {
      const QString caption = findChild<QLabel*>(templateName)->text();
      return static_cast<QLabel*>(copyPlace(new QLabel(caption, group), templateName, prefix + ggg));
    };
    SortResultPF[g] = label("Main_SR_PF", "Main_SR_PF_");
    SortResultTTB[g] = label("Main_SR_TTB", "Main_SR_TTB_");
    SortResultPgoF[g] = label("Main_SR_tPgoF", "Main_SR_tPgoF_");
    SortResultLLF[g] = label("Main_SR_LLF", "Main_SR_LLF_");
    auto* memo = static_cast<QPlainTextEdit*>(copyPlace(new QPlainTextEdit(group), "Main_SR_Memo", "Main_SR_Memo_" + ggg));
    memo->setReadOnly(findChild<QPlainTextEdit*>("Main_SR_Memo")->isReadOnly());
    SortResultMemo[g] = memo;
  }
}

namespace {

// The screen's available area, all screens together (the window may have
// been left on a second one); the window's own box without a screen.
PanelPlace AvailableScreenArea(const PanelPlace& fallback) {
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return fallback;
  // With a second screen to the left of or above the primary one, left and top can be negative, so
  // they are passed on and not taken as 0.
  const QRect area = screen->availableVirtualGeometry();
  return {area.left(), area.top(), area.width(), area.height()};
}

}  // namespace

void TMainForm::ApplyStyleFile() {
  const auto file = platform::ProgramFolder() / "Style.cs";
  std::error_code ec;
  // With the error code given, a failed check does not throw; it counts as no file, and the
  // built-in places stay.
  if (!std::filesystem::exists(file, ec)) return;
  std::optional<platform::Notice> unread;
  const TIniFile style = ReadStyleFile(file, unread);
  if (unread) {
    platform::ShowNotice(*unread);
    return;  // as without the file
  }
  const PanelPlace initial{x(), y(), kDefaultWidth, kDefaultHeight};
  const StyleLayout layout = ReadStyleLayout(style, initial, AvailableScreenArea(initial));
  for (const std::string& line : layout.clamped) MptDbgPrint("######### - %s\n", line.c_str());
  // Starts again from zero because the range only grows: panels moved closer together would
  // otherwise leave empty space to scroll into.
  ResetScrollRange();
  for (int n = 0; n < MAX_PORT_NUM && n < kStylePanels; ++n) {
    // A panel the file gives no place keeps the one from BuildPortPanel and still counts towards
    // the range.
    if (const auto& place = layout.panels[n]) PortPanel[n]->setGeometry(place->left, place->top, place->width, place->height);
    GrowScrollRange(PortPanel[n]->geometry());
  }
  move(layout.window.left, layout.window.top);
  resize(layout.window.width, layout.window.height);
  setProperty(kFrameSizeFromStyle, size());  // the frame's size: the window takes off its decorations once shown
}

void TMainForm::CreateLogFolder() { CreateLogFolderOrThrow(sLogFolder, false); }

// Goes through all panels, not just the shown ones, so a port that is no longer active or present
// loses its old text, colour and tick. Active is tested before present: an active port is green
// with its path and chip, one merely present is yellow with its device id, and any other is yellow
// and blank.
void TMainForm::ShowPortPanels() {
  for (int p = 0; p < MAX_PORT_NUM; ++p) {
    const PortDevInfo_t& port = PortDevInfo[p];
    PortPanel[p]->setVisible(p < g_TotalPortCount);
    QString text;
    if (port.bActive)
      text = QString("%1  chip %2").arg(QString::fromLocal8Bit(port.sDevicePath)).arg(port.nChipType);
    else if (port.bPresent)
      text = QString("USB device %1").arg(QString::fromLocal8Bit(port.sDeviceId));
    PortPanel[p]->setText(text);
    SetPanelColour(PortPanel[p], port.bActive ? QColor(Qt::green) : QColor(Qt::yellow));
    PortCheckBox[p]->setVisible(port.bActive != 0);
    // Each call sets the tick from the port's state, so a tick the operator changed by hand does
    // not survive it.
    PortCheckBox[p]->setChecked(port.bActive != 0);
  }
}

// Their work comes with the panels' own commands.
void TMainForm::StyletPgTimeBtnClick() {}
