#include "forms/settings/SettingsFileCommands.h"

#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTabWidget>
#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <span>

#include "base/Logger.h"
#include "forms/settings/FlashSettingPage.h"
#include "forms/settings/IniSettingWindow.h"
#include "forms/widgets/GuardedSlots.h"
#include "forms/widgets/LabeledEdit.h"
#include "forms/main/BottomPanel.h"
#include "forms/main/MainForm.h"
#include "forms/main/MainFormShow.h"
#include "forms/widgets/ProgramWindows.h"
#include "forms/settings/SettingCommands.h"
#include "forms/settings/SerialSettings.h"
#include "forms/settings/SettingFileMenus.h"
#include "forms/settings/SettingsLock.h"
#include "forms/settings/SettingsReload.h"
#include "forms/widgets/SettingsView.h"
#include "platform/AtomicFile.h"
#include "platform/DialogService.h"
#include "platform/Paths.h"
#include "platform/ProgramFolder.h"
#include "run/settings/SaveToolSettings.h"
#include "run/settings/SettingPageIndex.h"
#include "settings/ApIniState.h"
#include "settings/FlashList.h"
#include "settings/FlashPart.h"
#include "settings/FwSet.h"
#include "settings/InitDome.h"
#include "settings/LoadPath.h"
#include "settings/IniEngine.h"
#include "settings/ParaIni.h"
#include "settings/PresetText.h"

namespace {

constexpr const char* kIniFileFilter = "INI file(*.ini)";

// The folder the open box starts in: the program folder until Load Para
// moves it to the PARA folder.
std::string& OpenBoxFolder() {
  static std::string folder;
  if (folder.empty()) folder = platform::ProgramFolder().string();
  return folder;
}

std::string& SaveBoxFolder() {
  static std::string folder;
  if (folder.empty()) folder = platform::ProgramFolder().string();
  return folder;
}

// A reload holds the window's handlers and the rescan off while the records
// change, and leaves the window ready on every path out, an error included.
class ReloadHold {
 public:
  ReloadHold() {
    bUIReady = 0;
    g_InitDome = 0;
  }
  ~ReloadHold() {
    bUIReady = 1;
    g_InitDome = 1;
  }
  ReloadHold(const ReloadHold&) = delete;
  ReloadHold& operator=(const ReloadHold&) = delete;
};

// The refresh both reloads end with: the lock, the test-list rules, the INI
// editor's tree and the show refresh.
void RefreshAfterReload(TMainForm& form) {
  LockButtonClick(form, LockSender::Other);
  form.FunCheckListBoxClickCheck();
  if (auto* editor = ProgramWindow<TINISettingForm>("INISettingForm")) editor->LoadINIToTreeView(IniFilePath);
  FormShow(form);
}

std::string UpperFileName(const std::filesystem::path& path) {
  std::string name = path.filename().string();
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return name;
}

std::string NamedFieldText(const char* field, size_t size) { return std::string(field, strnlen(field, size)); }

void SelectComboIndex(TMainForm& form, const char* name, int index) {
  if (auto* combo = form.findChild<QComboBox*>(name)) {
    const QSignalBlocker quiet(combo);
    combo->setCurrentIndex(index < combo->count() ? index : -1);
  }
}

QWidget* FlashSettingPage(TMainForm& form) {
  if (auto* page = form.findChild<QWidget*>("TabSheet2")) return page;
  return form.centralWidget();
}

// The "Para.ini " group with the file in use and its Load button.
void BuildParaIniGroup(TMainForm& form) {
  if (form.findChild<QPushButton*>("LoadPara_Btn")) return;
  auto* group = form.findChild<QGroupBox*>("ParaIni_GB");
  if (!group) {
    group = new QGroupBox("Para.ini ", FlashSettingPage(form));
    group->setObjectName("ParaIni_GB");
    group->setGeometry(600, 150, 330, 80);
  }
  if (!form.findChild<QLineEdit*>("ParaINIFileLabeledEdit")) {
    auto* edit = new TLabeledEdit(group);
    edit->setObjectName("ParaINIFileLabeledEdit");
    edit->SetLabelText("Para.ini");
    edit->setReadOnly(true);
    edit->setGeometry(70, 22, 170, 21);
  }
  auto* load = new QPushButton("Load", group);
  load->setObjectName("LoadPara_Btn");
  load->setGeometry(244, 18, 70, 25);
  // Made after the window's other controls: Tab goes from the file's edit
  // to its button, as the screen shows them.
  QWidget::setTabOrder(form.findChild<QLineEdit*>("ParaINIFileLabeledEdit"), load);
}

QPushButton* LoadIniButton(TMainForm& form) {
  if (auto* found = form.findChild<QPushButton*>("LoadIniButton")) return found;
  QWidget* parent = BottomPanelOf(form);
  if (!parent) parent = FlashSettingPage(form);
  auto* button = new QPushButton("Load INI", parent);
  button->setObjectName("LoadIniButton");
  button->setMinimumSize(100, 36);
  AddToBottomPanel(form, button, BottomSide::Right);
  return button;
}

}  // namespace

std::string ParaFileRelativeName(const std::string& chosen, const std::string& root) {
  return chosen.size() > root.size() + 1 ? chosen.substr(root.size() + 1) : std::string();
}

bool IsFlashListFileName(const std::filesystem::path& chosen, std::string_view flashFileSetting) {
  const std::filesystem::path flashFile = platform::ProgramFolder() / std::string(flashFileSetting);
  return UpperFileName(chosen) == UpperFileName(flashFile);
}

void LoadINIClick(TMainForm& form) {
  if (SettingsLoadRefusedDuringRun(form)) return;
  const std::optional<std::string> chosen = platform::Dialogs().AskOpenFile("Load INI", OpenBoxFolder(), kIniFileFilter);
  if (!chosen) return;
  const std::filesystem::path path(*chosen);
  if (IsFlashListFileName(path, NamedFieldText(AP_INIState.ExtFlashFile, sizeof AP_INIState.ExtFlashFile))) {
    platform::ShowInfo("The file is a setting file for flash, please choose a correct setting file for MP tool!");
    return;
  }
  const ReloadHold hold;
  // A load that fails reports itself; the window is refreshed all the same,
  // and the file in use stays the one of the last load that succeeded.
  (void)ReadINI(form, path);
  RefreshAfterReload(form);
  bUIReady = 0;
  FlashInfoChange(form);
}

void SaveINIClick(TMainForm& form) {
  form.UpdateUI2Struct();
  PackFirmwareBankLists();
  const std::optional<std::string> chosen = platform::Dialogs().AskSaveFile("Save INI", SaveBoxFolder(), kIniFileFilter);
  if (!chosen) return;
  const std::filesystem::path target = SettingsSavePath(*chosen);
  const std::optional<settings::CountersConfirmed> confirmed = ConfirmSaveCounters(target);
  if (!confirmed) return;
  if (const SettingsResult saved = SaveINIToFile(target.string()); !saved) {
    MptDbgPrint("######### - Settings not saved: %s\n", saved.message.c_str());
    platform::ShowError(saved.message);
    return;
  }
  IniFilePath = target;
  ShowCountersOfFile(form);
}

void LoadPara_BtnClick(TMainForm& form) {
  if (SettingsLoadRefusedDuringRun(form)) return;
  const std::string root = (platform::ProgramFolder() / "PARA").string();
  OpenBoxFolder() = root;
  const std::optional<std::string> chosen = platform::Dialogs().AskOpenFile("Load Para", root, kIniFileFilter);
  if (!chosen) return;
  MptDbgPrint("ParaIniFileRoot = %s \n ", root.c_str());
  MptDbgPrint("ParaIniFileName = %s \n ", chosen->c_str());
  const std::string relative = ParaFileRelativeName(*chosen, root);
  MptDbgPrint("ParaIniFileName = %s \n ", relative.c_str());
  ParaIniPath = *chosen;
  if (auto* edit = form.findChild<QLineEdit*>("ParaINIFileLabeledEdit")) edit->setText(QString::fromStdString(relative));
  // Cut to the field; the next start-up reads it back from the settings.
  std::memset(AP_INIState.ExtParaFile, 0, sizeof AP_INIState.ExtParaFile);
  std::memcpy(AP_INIState.ExtParaFile, relative.data(), std::min(relative.size(), sizeof AP_INIState.ExtParaFile - 1));
  MptDbgPrint("AP_INIState.ExtParaFile = %s \n ", AP_INIState.ExtParaFile);
  platform::Notices notices;
  (void)ReadParaIni(ParaIniPath, notices);
  platform::ShowNotices(notices);
  static constexpr int32_t kPlaneChoices[] = {1, 2, 3, 4};
  SelectComboIndex(form, "PlaneComboBox", FindIndexInTable(kPlaneChoices, 4, AP_Flash.ucPlanes));
  form.UpdateFWStruct2FWUI();
  SelectComboIndex(form, "SelectTMCType_CB", AP_FwSet.bSet_Timingmode);
  FlashInfoChange(form);
}

void DieRemapPresetClick(TMainForm& form, int presetNumber) {
  if (SettingsLoadRefusedDuringRun(form)) return;
  const std::string name = "map" + std::to_string(presetNumber) + ".ini";
  const std::optional<std::filesystem::path> preset = platform::FindIgnoringCase(platform::ProgramFolder() / "Pirnow" / name);
  if (!preset) {
    platform::ShowInfo(name + " file is not exists,save first !");
    return;
  }
  // The preset replaces the settings file in one step, the old one kept
  // beside it: a preset that cannot be read leaves ZARODU.ini as it was.
  std::ifstream in(*preset, std::ios::binary);
  const std::string text{std::istreambuf_iterator<char>(in), {}};
  const std::filesystem::path target = platform::ProgramFolder() / "ZARODU.ini";
  if (!in.good() && !in.eof()) {
    platform::ShowError("The preset " + platform::Quoted(*preset) + " cannot be read; ZARODU.ini is unchanged.");
    return;
  }
  // Through the counters' door: never while a station saves the counters,
  // never over a hard-linked file.
  const SettingsResult written = RewriteSettingsFile(target.string(), [&text](const std::filesystem::path&, std::string&) {
    return std::optional<std::string>(text);
  });
  if (!written) {
    MptDbgPrint("######### - %s\n", written.message.c_str());
    platform::ShowError(written.message);
    return;
  }
  QPushButton* button = form.findChild<QPushButton*>(QString::asprintf("DieRemap_Save_Btn_%d", presetNumber));
  if (button) button->setEnabled(false);
  {
    const ReloadHold hold;
    (void)ReadINI(form, target);
    RefreshAfterReload(form);
    bUIReady = 0;
    FlashInfoChange(form);
  }
  if (auto* pages = form.findChild<QTabWidget*>("SettingPageControl")) pages->setCurrentIndex(kDevicePage);
  if (button) button->setEnabled(true);
}

bool K1K2K3_LoadINI(TMainForm& form, std::string_view settingsText) {
  if (SettingsLoadRefusedDuringRun(form)) return false;
  // The drive's page is checked on its own first: a page that is no
  // settings text never replaces the file in use.
  const PresetTextCheck checked = CheckPresetSettingsText(settingsText);
  if (!checked) {
    MptDbgPrint("######### - Preset not loaded: %s\n", checked.message.c_str());
    platform::ShowError(checked.message);
    return false;
  }
  const ReloadHold hold;
  const std::filesystem::path target = platform::ProgramFolder() / "ZARODU.ini";
  // The save keeps the replaced file as ZARODU.ini.bak and writes atomically.
  if (!IniSetWorkText(checked.text)) {
    platform::ShowError("The drive's settings page does not fit the settings buffer");
    return false;
  }
  if (const SettingsResult written = WriteINIBuffer(target.string()); !written) {
    MptDbgPrint("######### - %s\n", written.message.c_str());
    platform::ShowError(written.message);
    return false;
  }
  if (!ReadINI(form, target)) {
    platform::ShowInfo("Not found ZARODU.ini !");
    return false;
  }
  RefreshAfterReload(form);
  return true;
}

void InstallSettingsFileCommands(TMainForm& form) {
  ConnectGuarded(FileItem(form, "LoadINI", "Load INI"), &QAction::triggered, &form,
                 [&form] { LoadINIClick(form); });
  ConnectGuarded(FileItem(form, "SaveINI", "Save INI"), &QAction::triggered, &form,
                 [&form] { SaveINIClick(form); });
  ConnectGuarded(LoadIniButton(form), &QPushButton::clicked, &form,
                 [&form] { LoadINIClick(form); });
  BuildParaIniGroup(form);
  ConnectGuarded(form.findChild<QPushButton*>("LoadPara_Btn"), &QPushButton::clicked, &form,
                 [&form] { LoadPara_BtnClick(form); });
  for (int n = 1; n <= 3; ++n)
    if (auto* preset = form.findChild<QPushButton*>(QString::asprintf("DieRemap_Save_Btn_%d", n)))
      ConnectGuarded(preset, &QPushButton::clicked, &form, [&form, n] { DieRemapPresetClick(form, n); });
}
