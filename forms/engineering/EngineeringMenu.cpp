/*
 * Builds the engineering commands into the main window and acts as the window side those commands
 * work through. The constructor makes the menu items, the speed buttons and the bottom buttons,
 * and ties each to a handler; most handlers pass this object on to a command function. Controls
 * are found by object name, so a renamed control is no longer found and is skipped or replaced by
 * a fallback. Device work runs on another thread while this one keeps the window painting, with
 * bExecuting and the scan hooks marking the time it takes.
 */
#include "forms/engineering/EngineeringMenu.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>

#include "QVLib/ports/PortScan.h"
#include "base/Logger.h"
#include "forms/main/BottomPanel.h"
#include "forms/main/MainForm.h"
#include "forms/engineering/NandSweepWindow.h"
#include "forms/main/PortAreaPage.h"
#include "forms/settings/SettingsPages.h"
#include "forms/widgets/GuardedSlots.h"
#include "run/engineering/EngineeringCommands.h"
#include "run/engineering/LoaderCommands.h"
#include "settings/ApIniState.h"
#include "settings/LoadPath.h"

namespace {

// Takes out the shortcut marks so that captions compare equal: "&Tools" becomes "Tools". The
// argument is a copy, so the control keeps its mark.
QString Plain(QString title) { return title.remove('&'); }

// The window's Tools menu (made when the menu bar has none yet).
QMenu* ToolsMenu(TMainForm& form) {
  for (QAction* action : form.menuBar()->actions())
    if (action->menu() && Plain(action->text()) == "Tools") return action->menu();
  QMenu* tools = form.menuBar()->addMenu("Tools");
  tools->setObjectName("Tools");
  return tools;
}

void SetTopLevelMenus(TMainForm& form, bool enabled) {
  for (QAction* action : form.menuBar()->actions()) action->setEnabled(enabled);
}

// Starts at 1, so the first page keeps its state whether the settings are locked or not.
void SetLaterPages(TMainForm& form, bool enabled) {
  if (auto* pages = form.findChild<QTabWidget*>("SettingPageControl"))
    for (int i = 1; i < pages->count(); ++i) SetSettingsTabEnabled(pages, i, enabled);
}

// A name the window doesn't have is passed over, so the lists of areas and combos may hold
// controls that are absent.
void SetNamed(TMainForm& form, const char* name, bool enabled) {
  if (auto* widget = form.findChild<QWidget*>(name)) widget->setEnabled(enabled);
}

// The page "Test Items" of the settings pages, or the bottom panel while the
// window carries no such page.
QWidget* TestItemsPage(TMainForm& form) {
  if (auto* pages = form.findChild<QTabWidget*>("SettingPageControl"))
    for (int i = 0; i < pages->count(); ++i)
      if (Plain(pages->tabText(i)) == "Test Items") return SettingsPage(pages, i);
  if (auto* bottom = form.findChild<QWidget*>("BottomPanel")) return bottom;
  return form.centralWidget();
}

// The line "MP DPD" of the group "Check MP Setting": the chosen file's name
// (read-only) and its Load button. Made when the window lacks it.
void BuildMpDpdLine(TMainForm& form) {
  // The button is the sign that the line exists already; a second call changes nothing.
  if (form.findChild<QPushButton*>("LoadMPDpdButton")) return;
  auto* group = new QGroupBox("Check MP Setting", TestItemsPage(form));
  group->setObjectName("CheckMPSetting_GB");
  auto* row = new QHBoxLayout(group);
  row->addWidget(new QLabel("MP DPD", group));
  // An edit that exists elsewhere in the window is reused, and adding it to the row moves it into
  // this group. Only an edit made here is set read-only.
  auto* edit = form.findChild<QLineEdit*>("MPDpdEdit");
  if (!edit) {
    edit = new QLineEdit(group);
    edit->setObjectName("MPDpdEdit");
    edit->setReadOnly(true);
  }
  row->addWidget(edit);
  auto* load = new QPushButton("Load", group);
  load->setObjectName("LoadMPDpdButton");
  row->addWidget(load);
  // Made after the window's other controls: Tab goes from the edit to its
  // button, as the screen shows them.
  QWidget::setTabOrder(edit, load);
}

}  // namespace

// The window becomes the QObject parent and deletes the menu object with itself, so the caller
// must not delete the returned pointer.
EngineeringMenu* AttachEngineeringMenu(TMainForm& form) { return new EngineeringMenu(form); }

EngineeringMenu::EngineeringMenu(TMainForm& form) : QObject(&form), form_(form) {
  setObjectName("EngineeringMenu");
  sweepForm_ = new TNandSweepResultForm(&form);
  BuildToolsMenu();
  BuildButtons();
}

// The object name matters beyond this call: the hidden items are looked up by it later.
QAction* EngineeringMenu::AddToolsItem(const char* name, const char* caption, void (EngineeringMenu::*handler)()) {
  QAction* item = ToolsMenu(form_)->addAction(caption);
  item->setObjectName(name);
  ConnectGuarded(item, &QAction::triggered, this, handler);
  return item;
}

void EngineeringMenu::BuildToolsMenu() {
  AddToolsItem("NandSweep", "Nand Sweep", &EngineeringMenu::NandSweepClick);
  AddToolsItem("EraseAllCB1", "Erase Code Block", &EngineeringMenu::EraseAllCB1Click);
  // Hidden until God Mode shows them.
  ToolsMenu(form_)->addSeparator()->setObjectName("N4");
  AddToolsItem("JumptoLoader", "Jump to Loader", &EngineeringMenu::JumptoLoaderClick);
  AddToolsItem("LoadGDP", "Load GDP", &EngineeringMenu::LoadGDPClick);
  // The lookup is by name and its result is used at once, so this loop must stay below the lines
  // that add the separator and both items.
  for (const char* name : {"N4", "JumptoLoader", "LoadGDP"}) form_.findChild<QAction*>(name)->setVisible(false);
  AddToolsItem("LoadTESTbin", "Load TEST bin", &EngineeringMenu::LoadTESTbinClick);
  AddToolsItem("EraseSPI1", "Erase SPI", &EngineeringMenu::EraseSPI1Click);
  AddToolsItem("ProgramSPI", "Program SPI", &EngineeringMenu::ProgramSPIClick);
  AddToolsItem("DelPartition", "Del Partition", &EngineeringMenu::DelPartitionClick);
  AddToolsItem("DumpDPD", "Dump DPD", &EngineeringMenu::DumpDPDClick);
}

void EngineeringMenu::BuildButtons() {
  // The speed buttons sit on the window's tool bar and stay hidden until
  // the About window's God Mode shows them.
  auto* bar = form_.findChild<QToolBar*>("ToolBarPanel");
  if (!bar) {
    bar = form_.addToolBar("Engineering");
    bar->setObjectName("EngineeringToolBar");
  }
  // Button name and handler side by side; the position gives the caption, so index 0 reads "T 1"
  // and index 3 reads "T 4".
  const std::pair<const char*, void (EngineeringMenu::*)()> speed[] = {
      {"Test1SpeedButton", &EngineeringMenu::Test1SpeedButtonClick},
      {"Test2SpeedButton", &EngineeringMenu::Test2SpeedButtonClick},
      {"Test3SpeedButton", &EngineeringMenu::Test3SpeedButtonClick},
      {"Test4SpeedButton", &EngineeringMenu::Test4SpeedButtonClick},
  };
  for (int i = 0; i < 4; ++i) {
    auto* button = new QToolButton(bar);
    button->setObjectName(speed[i].first);
    button->setText(QString("T %1").arg(i + 1));
    ConnectGuarded(button, &QToolButton::clicked, this, speed[i].second);
    // addWidget wraps the button in an action, and the tool bar lays out by that action's
    // visibility. Showing the button later therefore takes the action too, not just the button.
    bar->addWidget(button)->setVisible(false);
    button->setVisible(false);
  }
  QWidget* bottom = form_.findChild<QWidget*>("BottomPanel");
  if (!bottom) bottom = form_.centralWidget();
  // The name set here is how other code finds the button; EraseAllCB1Click shows "EraseCB_Btn"
  // this way.
  auto hiddenButton = [&](const char* name, const char* caption, void (EngineeringMenu::*handler)()) {
    auto* button = new QPushButton(caption, bottom);
    button->setObjectName(name);
    button->setVisible(false);
    // Shown later, it takes its own room in the bottom row.
    AddToBottomPanel(form_, button, BottomSide::Left);
    ConnectGuarded(button, &QPushButton::clicked, this, handler);
  };
  hiddenButton("EraseCB_Btn", "Erase CB", &EngineeringMenu::EraseCB_BtnClick);
  hiddenButton("EraseAllData_Btn", "EraseAllData", &EngineeringMenu::EraseAllData_BtnClick);
  // Must come before the connection below, which relies on a button of that name being there.
  BuildMpDpdLine(form_);
  ConnectGuarded(form_.findChild<QPushButton*>("LoadMPDpdButton"), &QPushButton::clicked, this,
                 &EngineeringMenu::LoadMPDpdButtonClick);
}

// ---- the frame's window side ----

void EngineeringMenu::DisableControls() {
  SetTopLevelMenus(form_, false);
  SetLaterPages(form_, false);
  for (const char* name : kFrameLockedAreas) SetNamed(form_, name, false);
}

// With the settings locked, the menus and later pages stay disabled and the flash combos are
// disabled as well, while the areas come back in both cases. Unlocked, the combos are not touched.
void EngineeringMenu::RestoreControls(bool settingsLocked) {
  SetTopLevelMenus(form_, !settingsLocked);
  SetLaterPages(form_, !settingsLocked);
  // In Qt a child disabled by its own call stays disabled when its parent is enabled again, so
  // enabling the areas afterwards does not undo this.
  if (settingsLocked)
    for (const char* name : kFrameLockedCombos) SetNamed(form_, name, false);
  for (const char* name : kFrameLockedAreas) SetNamed(form_, name, true);
}

bool EngineeringMenu::SettingsLocked() const { return bSettingsUnlocked.load() == 0; }

void EngineeringMenu::Rescan() { form_.RefreshButtonClick(); }

// `port` is zero-based. The range is tested first, so a number outside the table gives false
// without reading the array.
bool EngineeringMenu::PortChecked(int port) const {
  return port >= 0 && port < MAX_PORT_NUM && form_.PortCheckBox[port]->isChecked();
}

void EngineeringMenu::WaitWithMessages(uint32_t ms) { DelayWithMessages(ms); }

void EngineeringMenu::RunDeviceWork(const std::function<void()>& work) {
  // While a drive is worked on, the window paints and its timers run, but
  // it takes no input, and no rescan or plug event touches the port tables
  // (they come after, as after a run).
  const int32_t executing = form_.bExecuting;
  // The earlier value is kept because this can be called while a run is already going on. With 1
  // on entry the flag stays 1 afterwards and OnRunEnd is left to the outer run; with 0 it returns
  // to 0 and OnRunEnd is called here.
  form_.bExecuting = 1;
  form_.Scans.OnRunStart();
  // The second function keeps this thread's events moving while the work runs. Qt holds the
  // excluded input back rather than dropping it, so clicks made meanwhile can arrive later.
  RunOffThisThread(work, [] { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); });
  form_.bExecuting = executing;
  if (!executing) form_.Scans.OnRunEnd();
}

// ---- handlers ----

void EngineeringMenu::Test1SpeedButtonClick() { Test1Command(*this); }
void EngineeringMenu::Test2SpeedButtonClick() { Test2Command(*this); }
void EngineeringMenu::Test3SpeedButtonClick() { Test3Command(*this); }
void EngineeringMenu::Test4SpeedButtonClick() { Test4Command(*this); }
void EngineeringMenu::LoadTESTbinClick() { LoadTestBinCommand(*this); }
void EngineeringMenu::EraseSPI1Click() { EraseSpiCommand(*this); }
void EngineeringMenu::ProgramSPIClick() { ProgramSpiCommand(*this); }
void EngineeringMenu::EraseCB_BtnClick() { EraseCodeBlocksCommand(*this); }
void EngineeringMenu::EraseAllData_BtnClick() { EraseAllDataCommand(*this); }
void EngineeringMenu::DumpDPDClick() { DumpDpdCommand(*this); }
void EngineeringMenu::JumptoLoaderClick() { JumpToLoaderCommand(*this); }
void EngineeringMenu::LoadGDPClick() { LoadGdpCommand(*this); }

// Erases nothing itself: it reveals the "Erase CB" button, and the command starts when that button
// is clicked.
void EngineeringMenu::EraseAllCB1Click() {
  MptDbgPrint("EraseAllCBClick\n");
  if (auto* button = form_.findChild<QPushButton*>("EraseCB_Btn")) button->setVisible(true);
}

void EngineeringMenu::DelPartitionClick() {
  const auto* box = form_.findChild<QCheckBox*>("Del_Partition_CB");
  // The check box wins when the window has one; the stored setting counts only without it.
  DelPartitionCommand(*this, box ? box->isChecked() : AP_INIState.EnDeleteVolumeBeforeMP != 0);
}

void EngineeringMenu::NandSweepClick() {
  // The command hands its result to this callback, which shows it modally. The minimum width is
  // read when the callback runs, not when the menu item is clicked.
  NandSweepCommand(*this, [this](const NandSweepView& view) { sweepForm_->ShowResult(view, AP_INIState.bDQSIORange); });
}

void EngineeringMenu::LoadMPDpdButtonClick() {
  const auto name = LoadMpDpdFile();
  // Without a name the edit keeps the text it had.
  if (!name) return;
  if (auto* edit = form_.findChild<QLineEdit*>("MPDpdEdit")) edit->setText(QString::fromStdString(*name));
}
