// Every control the code looks up by name exists in the window that looks
// it up, in both editions. The names come from where the code keeps them:
// the rule tables (show rules, the settings lock, the engineering frame),
// the binding's rows and steps (run through a view that notes each name it
// is asked for), the setting pages' handler tables, and the literal names
// the window sources pass to findChild and their lookup helpers.
#include <QAction>
#include <QMenu>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>

#include "RecordingDialogs.h"
#include "RunWindowFixture.h"
#include "ScopedEdition.h"
#include "forms/dialogs/AboutWindow.h"
#include "forms/dialogs/BarcodeWindow.h"
#include "forms/dialogs/NandIndexWindow.h"
#include "forms/dialogs/OptionsWindow.h"
#include "forms/dialogs/PartitionMessageWindow.h"
#include "forms/dialogs/ProgramTimeWindow.h"
#include "forms/engineering/AccessFlashForm.h"
#include "forms/engineering/DeviceInfoForm.h"
#include "forms/engineering/DramTestWindow.h"
#include "forms/engineering/EngineeringMenu.h"
#include "forms/engineering/RecoveryWindow.h"
#include "forms/engineering/ErrorMessageWindow.h"
#include "forms/engineering/SetCurrentThresholdWindow.h"
#include "forms/main/MainFormShow.h"
#include "forms/settings/FlashDetectInfoWindow.h"
#include "forms/settings/IniSettingWindow.h"
#include "forms/sorting/RDTDetailForm.h"
#include "run/settings/BindingRows.h"
#include "run/settings/BindingSortPages.h"
#include "run/settings/OptionHandlers.h"
#include "run/settings/SettingsLock.h"
#include "run/settings/ShowRules.h"
#include "run/settings/SortPageHandlers.h"
#include "settings/ApIniState.h"
#include "settings/DevSet.h"
#include "settings/FlashPart.h"
#include "settings/FwSet.h"
#include "settings/LoadPath.h"
#include "settings/RDTParam.h"

namespace {

namespace fs = std::filesystem;

// Where each name was asked for, to say so when it is missing.
using Wanted = std::map<std::string, std::string>;

void Want(Wanted& wanted, std::string_view name, const std::string& where) {
  wanted.emplace(std::string(name), where);
}

// The menu bar's items are reached through the window, not by a name.
void WantChange(Wanted& wanted, const ControlChange& change, const std::string& where) {
  if (change.prop != ControlProp::MenusEnabled) Want(wanted, change.name, where);
}

// A binding view over no window: it notes every name and answers as an
// untouched control would.
class NotingView final : public BindingView {
 public:
  explicit NotingView(Wanted& wanted) : wanted_(wanted) {}
  bool Has(std::string_view n) const override { return Note(n), true; }
  std::string Text(std::string_view n) const override { return Note(n), "0"; }
  void SetText(std::string_view n, const std::string&) override { Note(n); }
  bool Checked(std::string_view n) const override { return Note(n), false; }
  void SetChecked(std::string_view n, bool) override { Note(n); }
  int ItemIndex(std::string_view n) const override { return Note(n), 0; }
  void SetItemIndex(std::string_view n, int) override { Note(n); }
  void SetDown(std::string_view n, bool) override { Note(n); }
  void SetVisible(std::string_view n, bool) override { Note(n); }
  void SetEnabled(std::string_view n, bool) override { Note(n); }
  void SetCaption(std::string_view n, const std::string&) override { Note(n); }
  ListEntries ListItems(std::string_view n) const override { return Note(n), ListEntries{}; }
  void SetListItems(std::string_view n, const ListEntries&) override { Note(n); }

 private:
  void Note(std::string_view n) const { Want(wanted_, n, "the settings binding"); }
  Wanted& wanted_;
};

// Both binding passes over scratch records, so the live ones stay as they are.
void WantBindingNames(Wanted& wanted) {
  for (const BindingRow& row : AllBindingRows()) Want(wanted, row.control, "a binding row");
  for (std::string_view name : FirmwareParamControls()) Want(wanted, name, "the firmware parameter view");
  auto settings = std::make_unique<AP_INIState_t>(AP_INIState);
  auto rdt = std::make_unique<AP_RDT_Param_t>(AP_RDT_Param);
  auto fwSet = std::make_unique<AP_FwSet_t>(AP_FwSet);
  auto flash = std::make_unique<AP_Flash_t>(AP_Flash);
  auto devSet = std::make_unique<AP_DevSet_t>(AP_DevSet);
  std::string profile, dpd;
  const BindingRecords scratch{settings.get(), rdt.get(), fwSet.get(), flash.get(), &profile, &dpd, devSet.get()};
  NotingView view(wanted);
  RecordsToControls(view, scratch);
  try {
    ControlsToRecords(view, scratch);
  } catch (const std::exception&) {
    // A text no row takes ends the pass; the rows list every control anyway.
  }
}

// The show rules as they apply in the edition, over settings all on and
// all off, locked and unlocked, in either tool mode.
void WantShowRuleNames(Wanted& wanted, bool earlier) {
  for (bool unlocked : {true, false})
    for (uint8_t toolMode : {0, 1})
      for (bool on : {true, false}) {
        ShowInputs in;
        in.unlocked = unlocked;
        in.toolMode = toolMode;
        in.chipMode = on ? 1 : 0;
        in.cellType = on ? 1 : 0;
        in.tProgramTimeThreshold = on ? 1 : 0;
        for (bool* flag : {&in.powerCheck, &in.idemaGroupBox, &in.fwUI, &in.featureSettingII, &in.endSN, &in.wwn,
                           &in.dramOnBoard, &in.customSmart, &in.changeIdUI, &in.setMaxLba, &in.sataParaCus, &in.opal,
                           &in.deviceSleep, &in.autoLoadPara, &in.partialGood, &in.smartCheck, &in.portMapping,
                           &in.k1k2k3, &in.swThrAuto, &in.binClass, &in.vnui, &in.defectBB, &in.eraseSearch,
                           &in.rdtInherit, &in.sortingInherit, &in.autoInherit, &in.outputAutoSortResult})
          *flag = on;
        in.earlier = earlier;
        for (const ControlChange& change : ShowChanges(in)) WantChange(wanted, change, "a show rule");
      }
}

void WantTableNames(Wanted& wanted, bool earlier) {
  WantShowRuleNames(wanted, earlier);
  for (const ControlChange& change : LockedStateChanges()) WantChange(wanted, change, "the settings lock");
  for (const ControlChange& change : UnlockedStateChanges()) WantChange(wanted, change, "the settings lock");
  for (const char* name : kFrameLockedAreas) Want(wanted, name, "the engineering frame");
  for (const char* name : kFrameLockedCombos) Want(wanted, name, "the engineering frame");
  for (const OptionHandler& h : PageOptionHandlers()) Want(wanted, h.control, "a page handler");
  for (const OptionHandler& h : SortPageOptionHandlers()) Want(wanted, h.control, "a page handler");
  WantBindingNames(wanted);
}

// The names the window sources pass as literals to findChild, or to a
// lookup helper with the window: Control<T>(form, "Name"), Find<T>(...).
Wanted LiteralLookups() {
  const fs::path forms = fs::path(PELTRIX_TEST_DATA) / ".." / ".." / "forms";
  const std::regex lookup(R"re((?:findChild<[^>]+>\(|\b(?:Control|Find)<\w+>\(\s*[\w.*]+,\s*)"(\w+)"\s*[,)])re");
  Wanted wanted;
  for (const auto& entry : fs::recursive_directory_iterator(forms)) {
    if (entry.path().extension() != ".cpp") continue;
    std::ifstream in(entry.path());
    const std::string text{std::istreambuf_iterator<char>(in), {}};
    for (std::sregex_iterator m(text.begin(), text.end(), lookup), end; m != end; ++m)
      Want(wanted, (*m)[1].str(), entry.path().lexically_relative(forms.parent_path()).string());
  }
  return wanted;
}

std::set<std::string> NamesIn(const std::vector<QWidget*>& windows) {
  std::set<std::string> names;
  for (QWidget* window : windows) {
    names.insert(window->objectName().toStdString());
    for (QObject* o : window->findChildren<QObject*>()) names.insert(o->objectName().toStdString());
  }
  return names;
}

// The auxiliary windows of the program, as the start-up makes them.
std::vector<std::unique_ptr<QWidget>> AuxiliaryWindows() {
  std::vector<std::unique_ptr<QWidget>> windows;
  windows.emplace_back(new TAboutForm);
  windows.emplace_back(new TOptionsForm);
  windows.emplace_back(new TBarcodeInputBoxForm);
  windows.emplace_back(new TSetCurrentThresholdForm);
  windows.emplace_back(new TRDTDetailForm);
  windows.emplace_back(new TErrorMessageForm);
  windows.emplace_back(new TFlashDetectInfoForm);
  windows.emplace_back(new TINISettingForm(IniFilePath));
  windows.emplace_back(new TDRAMTestForm);
  windows.emplace_back(new TAccessFlashForm);
  windows.emplace_back(new TDeviceInfoForm);
  windows.emplace_back(new TRDT_INISettingForm);
  windows.emplace_back(new TPatternForm);
  windows.emplace_back(new TTPgTimeForm);
  windows.emplace_back(new TPartitionMessageForm);
  return windows;
}

// Names the code asks for whose controls other work on the window is still
// building. Each must be missing: once its control exists, it comes off.
const std::set<std::string> kAwaited = {};

std::string Missing(const Wanted& wanted, const std::set<std::string>& present) {
  std::ostringstream out;
  for (const auto& [name, where] : wanted)
    if (!present.count(name) && !kAwaited.count(name)) out << "  " << name << " (asked for by " << where << ")\n";
  return out.str();
}

std::string NoLongerAwaited(const std::set<std::string>& present) {
  std::ostringstream out;
  for (const std::string& name : kAwaited)
    if (present.count(name)) out << "  " << name << "\n";
  return out.str();
}

class ControlNamesTest : public RunWindowTest {};

// Each window as the program has it after start: built, then shown once
// (the show makes the tool-bar and status-bar captions).
TEST_F(ControlNamesTest, EveryNameTheCodeLooksUpExistsInItsWindow) {
  const Wanted literals = LiteralLookups();
  ASSERT_GT(literals.size(), 20u) << "the scan of the window sources found no lookups";
  for (settings::Edition edition : {settings::Edition::Current, settings::Edition::Earlier}) {
    const ScopedEdition scoped(edition);
    SCOPED_TRACE(EditionName(edition));
    WriteSettings();
    TMainForm form;
    RecordingDialogs dialogs;
    form.show();
    FormShow(form);
    Wanted tables;
    WantTableNames(tables, edition == settings::Edition::Earlier);
    const std::set<std::string> mainNames = NamesIn({&form});
    EXPECT_EQ(Missing(tables, mainNames), "") << "missing from the main window";
    EXPECT_EQ(NoLongerAwaited(mainNames), "") << "built now: take these off the awaited names";

    auto auxiliary = AuxiliaryWindows();
    std::vector<QWidget*> all{&form};
    for (auto& w : auxiliary) all.push_back(w.get());
    EXPECT_EQ(Missing(literals, NamesIn(all)), "") << "missing from every window";
    form.hide();
  }
}

}  // namespace
