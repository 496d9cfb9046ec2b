/*
 * Builds the Para.ini group of the device page and connects the timing type combo to the steps
 * that follow a new choice. A change calls SelectTMCType with the combo's index, two firmware set
 * flags and a WindowTmcSteps object. Through that object the sequence reaches the TMC file, the
 * form's widgets, the message boxes and the bin file check, so it needs no knowledge of the window
 * itself.
 */
#include "forms/settings/SettingOptionControls.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <cstring>

#include "forms/settings/FlashSettingPage.h"
#include "forms/widgets/LabeledEdit.h"
#include "forms/main/MainForm.h"
#include "forms/widgets/SettingsView.h"
#include "platform/DialogService.h"
#include "platform/ProgramFolder.h"
#include "run/settings/TmcTypeChange.h"
#include "settings/ApIniState.h"
#include "settings/FlashPart.h"
#include "settings/FwSet.h"
#include "settings/IniEngine.h"
#include "settings/TmcDram.h"
#include "tables/FileChecks.h"

namespace {

// With a label the edit is a TLabeledEdit, without one a plain QLineEdit; callers get the common
// base either way. The group owns the edit, and the object name is how other code finds it.
QLineEdit* ParaGroupEdit(QWidget* group, const char* name, QRect place, const char* label = nullptr) {
  QLineEdit* edit = nullptr;
  if (label) {
    auto* labelled = new TLabeledEdit(group);
    labelled->SetLabelText(label);
    edit = labelled;
  } else {
    edit = new QLineEdit(group);
  }
  edit->setObjectName(name);
  edit->setGeometry(place);
  return edit;
}

// The window's side of the timing type steps.
class WindowTmcSteps : public TmcTypeSteps {
 public:
  explicit WindowTmcSteps(TMainForm& form) : form_(form) {}
  bool SectionExists(const std::string& section) override { return IniSectionExists(section, IniText::Tmc); }
  void ReadTmc() override { ReadTMCIni(TmcIniPath); }
  void SelectFirstType() override {
    if (auto* combo = form_.findChild<QComboBox*>("SelectTMCType_CB")) {
      // Keeps the combo from emitting signals for this index change, so a handler bound to it does
      // not start the steps again while they are still running.
      const QSignalBlocker quiet(combo);
      combo->setCurrentIndex(0);
    }
  }
  void ShowNote() override {
    if (auto* note = form_.findChild<QLineEdit*>("TMCNote_String"))
      note->setText(QString::fromLatin1(AP_FwSet.TMCNote, static_cast<qsizetype>(strnlen(AP_FwSet.TMCNote, sizeof AP_FwSet.TMCNote))));
  }
  bool CommandBinExists(std::string& shown) override {
    const std::filesystem::path folder = platform::ProgramFolder();
    // strnlen stops at the array's size, so a name that fills the whole field without a zero byte
    // is still read within bounds.
    const std::string_view uniName(AP_INIState.FlashUniName, strnlen(AP_INIState.FlashUniName, sizeof AP_INIState.FlashUniName));
    const std::string_view command(AP_INIState.DEFAULTCmd, strnlen(AP_INIState.DEFAULTCmd, sizeof AP_INIState.DEFAULTCmd));
    // Filled in before the lookup, so the caller has a file name to report even when no path is
    // found; a path that is found replaces it below.
    shown = folder.string() + "/" + DefaultCommandBinName(uniName, AP_Flash.bOPCmdType, AP_FwSet.wNPU, command);
    const auto path = DefaultCommandBinPath(folder, uniName, AP_Flash.bOPCmdType, AP_FwSet.wNPU, command);
    if (!path) return false;
    shown = path->string();
    std::error_code ec;
    // The error_code form returns false for an unreadable or missing path instead of throwing.
    return std::filesystem::is_regular_file(*path, ec);
  }
  void Message(const std::string& text) override { platform::Dialogs().ShowMessage(platform::MessageKind::Plain, "", text); }
  void ErrorBox(const std::string& text) override { platform::ShowError(text); }
  void BinFileCheck() override { WindowBinFileChkClick(form_); }

 private:
  TMainForm& form_;
};

}  // namespace

// Only the size is set here; the position in the page is left to the caller. The text edits start
// disabled, while the Auto box can be used from the start.
void BuildParaIniGroup(QWidget* devicePage) {
  auto* group = new QGroupBox("Para.ini ", devicePage);
  group->setObjectName("ParaIni_GB");
  group->resize(330, 76);
  // The Load button joins at the right of the file's edit.
  ParaGroupEdit(group, "ParaINIFileLabeledEdit", {8, 20, 230, 21})->setEnabled(false);
  auto* autoBox = new QCheckBox("Auto", group);
  autoBox->setObjectName("AutoParaCheckBox");
  autoBox->setGeometry(8, 50, 64, 17);
  auto* filter = ParaGroupEdit(group, "ParaFilterEdit_1", {76, 48, 160, 21});
  filter->setToolTip("\",\" to segment keyword");
  filter->setEnabled(false);
  ParaGroupEdit(group, "ParaFilterEdit_3", {244, 48, 70, 21})->setEnabled(false);
}

void SelectTMCType_CBChange(TMainForm& form) {
  auto* combo = form.findChild<QComboBox*>("SelectTMCType_CB");
  WindowTmcSteps steps(form);
  // A missing combo is passed on as -1, the same index Qt gives for a combo with nothing selected.
  // `steps` lives on the stack and is valid only during this call.
  SelectTMCType(combo ? combo->currentIndex() : -1, AP_FwSet.bSet_Timingmode, AP_FwSet.bIfClass, steps);
}

void WireTimingTypeHandler(TMainForm& form) {
  if (auto* combo = form.findChild<QComboBox*>("SelectTMCType_CB")) OnComboChange(combo, [&form] { SelectTMCType_CBChange(form); });
}
