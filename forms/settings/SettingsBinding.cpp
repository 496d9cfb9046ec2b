// The two bulk copies between the setting controls and the settings
// records, the test list's own handlers and the page change. The rows live
// in run/settings/BindingRows; this is the window's side of them.
#include <QListWidget>
#include <QTabWidget>
#include <span>

#include "base/Logger.h"
#include "forms/widgets/Caption.h"
#include "forms/main/CaptionBinding.h"
#include "forms/main/ControlChanges.h"
#include "forms/settings/FlashSettingPage.h"
#include "forms/main/MainForm.h"
#include "forms/main/MainFormRun.h"
#include "forms/settings/SettingsDevicePages.h"
#include "forms/settings/SettingsPages.h"
#include "forms/widgets/SettingsView.h"
#include "platform/DialogService.h"
#include "run/settings/BindingRows.h"
#include "run/settings/ControlChange.h"
#include "run/production/TestFunctionList.h"
#include "settings/ApIniState.h"
#include "settings/Edition.h"
#include "settings/LoadPath.h"

namespace {

// This bit of wDisableMptLog silences just the first of the two equal trace lines in
// UpdateUI2Struct; the second is printed whatever the bit says.
constexpr uint16_t kMuteFirstCopyLine = 0x40;

// The port area's look as the last settings load gave it.
std::optional<BackgroundLook>& RememberedLook() {
  // Empty until RememberBackgroundLook first stores a look, then kept for the life of the process,
  // whichever form asks.
  static std::optional<BackgroundLook> look;
  return look;
}

// The view's callback paints the remembered look again and does nothing while none is stored. It
// holds the form by reference, so the view must not outlive the form.
WidgetBindingView ViewOf(TMainForm& form) {
  return WidgetBindingView(form, [&form] {
    if (RememberedLook()) ShowBackgroundTextColor(form, *RememberedLook());
  });
}

// Gives -1 when the window has no ToolType_RG group.
int ToolTypeIndex(TMainForm& form) {
  auto* group = form.findChild<TRadioGroup*>("ToolType_RG");
  return group ? group->ItemIndex() : -1;
}

}  // namespace

void RememberBackgroundLook(const BackgroundLook& look) { RememberedLook() = look; }

void TMainForm::UpdateUI2Struct() {
  if (!(AP_INIState.wDisableMptLog & kMuteFirstCopyLine)) MptDbgPrint("################ UpdateUI2Struct \n");
  MptDbgPrint("################ UpdateUI2Struct \n");
  WidgetBindingView view = ViewOf(*this);
  ControlsToRecords(view, BindingRecords::Live());
  FlashSelectionToRecord(*this);
}

void TMainForm::UpdateStruct2UI() {
  MptDbgPrint("################ UpdateStruct2UI \n");
  // Has to exist before the first control is set, so that a handler the copy sets off finds
  // SettingsFill::Active() true; it lasts until the flash selection is shown too.
  const SettingsFill fill;
  WidgetBindingView view = ViewOf(*this);
  RecordsToControls(view, BindingRecords::Live());
  FlashSelectionToControl(*this);
}

// Hands the list's entries and the enable rows to ApplyTestListChecks, puts the resulting check
// marks back on the list, and only then carries out the actions that came with them.
void TMainForm::FunCheckListBoxClickCheck() {
  QListWidget* list = TestFunctionList(*this);
  if (!list) return;
  WidgetBindingView view = ViewOf(*this);
  const BindingView::ListEntries entries = view.ListItems("FunCheckListBox");
  const TestListChecks result = ApplyTestListChecks(entries, std::span<uint8_t, kTestEnableRows>(AP_INIState.enTestItemIndex, kTestEnableRows),
                                                    ToolTypeIndex(*this), g_bGodMode.load() != 0);
  {
    const ListCodeChange code(list);
    // Stops at the shorter of the list and the result, so a row without a result keeps its mark.
    for (int i = 0; i < list->count() && i < static_cast<int>(result.checks.size()); ++i)
      list->item(i)->setCheckState(result.checks[static_cast<size_t>(i)] ? Qt::Checked : Qt::Unchecked);
  }
  for (TestListAction action : result.actions) {
    if (action == TestListAction::DramNotice)
      platform::Dialogs().ShowMessage(platform::MessageKind::Plain, "", kDramTestNotice);
    else
      WindowCheckBeforeExecute(*this, false);
  }
}

void TMainForm::SubPageControl() {
  auto* options = findChild<QTabWidget*>("TestItemPageControl");
  QListWidget* list = TestFunctionList(*this);
  std::vector<std::string> captions;
  if (options) {
    for (int j = 0; j < options->count(); ++j) {
      captions.push_back(options->tabText(j).toStdString());
      // Every tab is hidden first, and its caption kept in tab order, because the selection below
      // answers with tab indexes.
      options->setTabVisible(j, false);
    }
  }
  // Every group is first entered with the colour off; entries for the chosen groups are appended
  // after these, so the order of the vector matters.
  ControlChanges colours;
  for (const char* group : kTestOptionGroups) colours.push_back({group, ControlProp::InfoColour, false});
  std::string selected;
  const bool any = list && list->currentItem();
  if (any) selected = list->currentItem()->text().toLatin1().toStdString();
  // A null pointer, not an empty text, says that no row is current.
  const SubPageSelection chosen = SelectSubPage(any ? &selected : nullptr, captions);
  for (int page : chosen.shownPages) options->setTabVisible(page, true);
  for (const std::string& group : chosen.highlighted) colours.push_back({group, ControlProp::InfoColour, true});
  ApplyControlChanges(*this, colours);
}

void TMainForm::SettingPageControlChange() {
  // The earlier edition copies nothing at a change of page.
  if (settings::CurrentEdition() == settings::Edition::Earlier) return;
  // While a reload holds bUIReady at 0, or a run is on, the controls are not copied, so
  // half-filled controls cannot overwrite the records.
  if (bUIReady.load() && !bRunning) UpdateUI2Struct();
}
