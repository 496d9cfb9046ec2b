/*
 * Gives the main window its menu items and button for the setting files and carries out their
 * commands. InstallSettingFileMenus finds or makes each control by object name and binds it to a
 * handler that takes the form. The handlers share the form's flash list path: installation sets
 * it, one command opens that file in the viewer, and another replaces the path once a chosen file
 * has been read successfully. The INI editor works on the tool settings file instead, which is
 * saved just before the editor opens.
 */
#include "forms/settings/SettingFileMenus.h"

#include <QAction>
#include <QEvent>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>

#include "base/Logger.h"
#include "base/ReportText.h"
#include "forms/main/ControlChanges.h"
#include "forms/engineering/DramTestWindow.h"
#include "forms/settings/FlashSettingPage.h"
#include "forms/settings/IniSettingWindow.h"
#include "forms/main/MainForm.h"
#include "forms/widgets/GuardedSlots.h"
#include "forms/widgets/ProgramWindows.h"
#include "forms/settings/SettingsFileCommands.h"
#include "forms/main/YieldDisplay.h"
#include "forms/widgets/DesktopOpen.h"
#include "platform/DialogService.h"
#include "platform/ProgramFolder.h"
#include "settings/FlashList.h"
#include "settings/LoadPath.h"

namespace {

// The open dialog's folder: the program folder until a file was chosen,
// then the folder of the last choice.
std::string& OpenDialogFolder() {
  // Kept for the life of the program and returned by reference, so LoadFlashiniClick can store the
  // last folder through it. Should that folder be empty, the next call falls back to the program
  // folder.
  static std::string folder;
  if (folder.empty()) folder = platform::ProgramFolder().string();
  return folder;
}

// Keeps the port area's background panel at the corner whenever the area
// changes its size.
class ScrollBoxResize final : public QObject {
 public:
  explicit ScrollBoxResize(TMainForm& form) : QObject(&form), form_(form) {}
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Resize) StyleScrollBoxCanResize(form_);
    return false;
  }

 private:
  TMainForm& form_;
};

// The lookup by name comes first, so a second call returns the existing item instead of adding a
// duplicate.
QAction* ToolsItem(TMainForm& form, const char* name, const char* caption) {
  if (auto* found = form.findChild<QAction*>(name)) return found;
  QAction* item = TopMenu(form, "Tools", "Tools")->addAction(caption);
  item->setObjectName(name);
  return item;
}

// "Assign Pattern" on the page "Identify Setting", beside its hidden
// option pages.
QPushButton* AssignPatternButton(TMainForm& form) {
  if (auto* found = form.findChild<QPushButton*>("RDTDramTestBn")) return found;
  QWidget* page = form.findChild<QWidget*>("TabSheet6");
  // Without the page the button goes on the central widget, so it still has an owner and can be
  // found by name.
  if (!page) page = form.centralWidget();
  auto* button = new QPushButton("Assign Pattern", page);
  button->setObjectName("RDTDramTestBn");
  button->setGeometry(710, 8, 120, 25);
  button->setVisible(false);
  return button;
}

}  // namespace

QAction* FileItem(TMainForm& form, const char* name, const char* caption) {
  if (auto* found = form.findChild<QAction*>(name)) return found;
  QMenu* file = TopMenu(form, "File", "File");
  auto* item = new QAction(caption, file);
  item->setObjectName(name);
  // insertAction appends when the action to insert before is null, which is what findChild gives
  // while there is no Exit1. As each new item goes directly before Exit, the items stand in the
  // order of the calls.
  file->insertAction(form.findChild<QAction*>("Exit1"), item);
  return item;
}

void OpenQVZARODUiniClick(TMainForm& form) {
  (void)form;
  OpenInViewerOrTell(IniFilePath, "Open QVZARODU.ini");
}

void OpenFlashiniClick(TMainForm& form) { OpenInViewerOrTell(form.sFlashIniPath, "Open Flash.ini"); }

void LoadFlashiniClick(TMainForm& form) {
  const std::optional<std::string> chosen =
      platform::Dialogs().AskOpenFile("Load Flash.ini", OpenDialogFolder(), "INI file(*.ini)");
  if (!chosen) return;
  const std::filesystem::path path(*chosen);
  // Remembered before the file is read, so the dialog reopens in this folder even when the file is
  // refused.
  OpenDialogFolder() = path.parent_path().string();
  int32_t vendors = 0, parts = 0;
  std::string error;
  if (ReadFlashListIni(path, vendors, parts, &error) != 1) {
    MptDbgPrint("%s\n", error.c_str());
    platform::ShowError(FormatText("Please make sure the flash file %s format correct!\n", path.filename().string().c_str()));
    // sFlashIniPath still names the previous file here; reading it again makes the loaded list
    // match that path after the failed attempt.
    ReadFlashListIni(form.sFlashIniPath, vendors, parts);
    return;
  }
  // The path changes only after a successful read and before FlashInfoChange, so the part
  // selection runs with the new list and its path in place.
  form.sFlashIniPath = path;
  FlashInfoChange(form);
}

void StyleScrollBoxCanResize(TMainForm& form) {
  if (auto* background = form.findChild<QWidget*>("BackGroundPanel")) background->move(0, 0);
}

void INISettingClick(TMainForm& form) {
  (void)form;
  // The editor builds its tree from the file, so the current settings have to be written first or
  // it would show older values.
  if (const SettingsResult saved = SaveINIToFile(IniFilePath.string()); !saved) {
    MptDbgPrint("######### - Settings not saved: %s\n", saved.message.c_str());
    platform::ShowError(saved.message);
  }
  if (auto* editor = ProgramWindow<TINISettingForm>("INISettingForm")) editor->exec();
}

void RDTDramTestBnClick(TMainForm& form) {
  (void)form;
  if (auto* dram = ProgramWindow<TDRAMTestForm>("DRAMTestForm")) dram->exec();
}

void InstallSettingFileMenus(TMainForm& form) {
  // Without a configured flash list file the form keeps the path it already has.
  if (const std::optional<std::filesystem::path> flash = settings::FlashListFilePath()) form.sFlashIniPath = *flash;
  ConnectGuarded(FileItem(form, "OpenQVZARODUini", "Open QVZARODU.ini"), &QAction::triggered, &form,
                 [&form] { OpenQVZARODUiniClick(form); });
  ConnectGuarded(FileItem(form, "OpenFlashini", "Open Flash.ini"), &QAction::triggered, &form,
                 [&form] { OpenFlashiniClick(form); });
  ConnectGuarded(FileItem(form, "LoadFlashini", "Load Flash.ini"), &QAction::triggered, &form,
                 [&form] { LoadFlashiniClick(form); });
  ConnectGuarded(ToolsItem(form, "INISetting", "INI Setting"), &QAction::triggered, &form,
                 [&form] { INISettingClick(form); });
  ConnectGuarded(AssignPatternButton(form), &QPushButton::clicked, &form, [&form] { RDTDramTestBnClick(form); });
  // The form owns the filter, and a window without this scroll area simply gets none.
  if (auto* area = form.findChild<QScrollArea*>("StyleScrollBox")) area->installEventFilter(new ScrollBoxResize(form));
  BuildYieldDisplay(form);
  InstallSettingsFileCommands(form);
}
