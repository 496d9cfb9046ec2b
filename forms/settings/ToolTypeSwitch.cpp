/*
 * Reacts to the tool type, the preformat mode, the select-all box and the test loop edits. A
 * change of tool type stores the mode in AP_INIState, refills the test list, sets the preformat
 * item and flags, and then updates captions, ticks and panels from that state. The order matters,
 * because the later steps read what the earlier ones stored. Changes the code makes to the list
 * are held under ListCodeChange so that they are not taken for the user's.
 */
#include "forms/settings/ToolTypeSwitch.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>

#include "base/Logger.h"
#include "forms/main/ControlChanges.h"
#include "forms/main/MainForm.h"
#include "forms/main/PanelBinding.h"
#include "forms/settings/FlashSettingPage.h"
#include "forms/settings/SettingCommands.h"
#include "forms/settings/SettingsDevicePages.h"
#include "forms/settings/SettingsPages.h"
#include "forms/widgets/GuardedSlots.h"
#include "forms/widgets/SettingsView.h"
#include "platform/DialogService.h"
#include "run/settings/BindingRows.h"
#include "run/settings/ShowRules.h"
#include "run/settings/ToolTypeSwitch.h"
#include "settings/ApIniState.h"
#include "settings/LoadPath.h"
#include "settings/RDTParam.h"
#include "tables/FileChecks.h"

namespace {

// The six edits whose exit runs the loop rule.
constexpr const char* kLoopExitEdits[] = {"SLCLoop_LabE", "TLCLoop_LabE", "SLCtProgTh_LE",
                                          "TLCtProgTh_LE", "PECycle_S_LE", "PECycle_E_LE"};

// Returns null when the window has no group of that name, so callers check the result.
TRadioGroup* ToolGroup(TMainForm& form, const char* name) { return form.findChild<TRadioGroup*>(name); }

// The guard covers the whole refill. New items start unticked whatever the enable bytes say;
// TickSwitchList has to run later to bring the ticks back.
void FillSwitchList(QListWidget* list, const std::vector<std::string>& items) {
  const ListCodeChange code(list);
  list->clear();
  for (const std::string& text : items) {
    auto* item = new QListWidgetItem(QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size())));
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Unchecked);
    list->addItem(item);
  }
}

// Steps 2 and 3 of the switch: the tool mode, the short list and the
// Preformat Mode item (whose change runs the Preformat Mode choice).
void SwitchListAndPreformat(TMainForm& form, int toolType) {
  // Stored before the list is built because ToolTypeListItems receives this state, and
  // ShowToolMode later reads the mode from it.
  AP_INIState.bToolMode = static_cast<uint8_t>(toolType);
  if (QListWidget* list = TestFunctionList(form)) FillSwitchList(list, ToolTypeListItems(toolType, AP_INIState, AP_RDT_Param));
  TRadioGroup* preformat = ToolGroup(form, "PFormatRadioGroup");
  if (!preformat) return;
  if (toolType == 0) {
    // Mode 0 shows the remembered item. The other branch remembers the present item before it
    // moves the group to item 2: with item 1 selected, it stores 1 and then shows 2.
    preformat->SetItemIndex(AP_INIState.enMPTPFormatMode);
  } else {
    AP_INIState.enMPTPFormatMode = static_cast<uint8_t>(preformat->ItemIndex());
    preformat->SetItemIndex(2);
  }
}

// Step 7: the list's ticks from the enable bytes, as code (no check handling).
void TickSwitchList(QListWidget* list) {
  WidgetBindingView view(*list->window());
  // The ticks are worked out from the items now in the list, so the list has to be filled first.
  // The loop stops at the shorter of the list and the result.
  const auto ticked = TickFromEnableBytes(view.ListItems("FunCheckListBox"),
                                          std::span<const uint8_t, kTestEnableRows>(AP_INIState.enTestItemIndex, kTestEnableRows));
  const ListCodeChange code(list);
  for (int i = 0; i < list->count() && i < static_cast<int>(ticked.size()); ++i)
    list->item(i)->setCheckState(ticked[static_cast<size_t>(i)].second ? Qt::Checked : Qt::Unchecked);
}

void ShowToolMode(TMainForm& form) {
  // Without a caption for this mode the panel keeps its present text.
  if (const auto caption = ToolTypeCaption(AP_INIState.bToolMode, AP_RDT_Param.RunSortingMode))
    if (auto* panel = form.findChild<QLabel*>("ToolBarPanel")) panel->setText(QString::fromLatin1(caption->c_str()));
  ApplyControlChanges(form, ToolModeControlChanges({AP_INIState.bToolMode, bSettingsUnlocked.load() != 0,
                                                    AP_INIState.EnDefectBB != 0, AP_INIState.EnEraseSearch != 0,
                                                    AP_INIState.bUIVarnok != 0}));
}

}  // namespace

void ToolType_RGClick(TMainForm& form) {
  // Until the window is ready the click is logged and dropped, so setting the group during
  // start-up changes no state.
  if (!bUIReady.load()) {
    MptDbgPrint("######### - ToolType_RGClick - g_InitDome\n");
    return;
  }
  MptDbgPrint("######### - ToolType_RGClick\n");
  TRadioGroup* toolType = ToolGroup(form, "ToolType_RG");
  const int item = toolType ? toolType->ItemIndex() : -1;
  // Another index, including -1 for a missing group or no selection, leaves mode and list alone,
  // but the steps below still run with the stored mode.
  if (item == 0 || item == 1) SwitchListAndPreformat(form, item);
  TRadioGroup* preformat = ToolGroup(form, "PFormatRadioGroup");
  // Reads the group again because the switch above may have moved it; a missing group counts as
  // -1.
  SetPreformatFlags(AP_INIState, preformat ? preformat->ItemIndex() : -1);
  QListWidget* list = TestFunctionList(form);
  if (list) {
    // The inner block ends the guard right after the row is selected.
    const ListCodeChange code(list);
    list->setCurrentRow(0);
  }
  ShowToolMode(form);
  if (list) TickSwitchList(list);
  UpdateDrawPanel(form, form.bRunning != 0);
  WindowBinFileChkClick(form);
  MptDbgPrint("ToolType = %d\n", AP_INIState.bToolMode);
}

void PFormatRadioGroupClick(TMainForm& form) {
  // The refresh sets the item from the flags it is loading.
  if (SettingsFill::Active()) return;
  TRadioGroup* preformat = ToolGroup(form, "PFormatRadioGroup");
  SetPreformatFlags(AP_INIState, preformat ? preformat->ItemIndex() : -1);
  // Called after the flags are stored, so the refresh shows the new choice. When the refresh sets
  // the group, the check at the top ends that nested call.
  form.UpdateStruct2UI();
}

void SelectAllCheckBoxClick(TMainForm& form) {
  auto* box = form.findChild<QCheckBox*>("SelectAllCheckBox");
  // A missing box counts as unticked, which clears the whole list.
  const bool all = box && box->isChecked();
  MptDbgPrint(all ? "######### - SelectAllCheckBoxClick - Select all!\n" : "######### - SelectAllCheckBoxClick - Unselect all!\n");
  QListWidget* list = TestFunctionList(form);
  if (!list) return;
  const ListCodeChange code(list);
  for (int i = 0; i < list->count(); ++i) list->item(i)->setCheckState(all ? Qt::Checked : Qt::Unchecked);
}

void SLCLoop_LabEExit(TMainForm& form) {
  auto* nonSlc = form.findChild<QLineEdit*>("TLCLoop_LabE");
  auto* slc = form.findChild<QLineEdit*>("SLCLoop_LabE");
  // Both loop edits are needed for the calculation; the total is optional and is skipped when its
  // edit is missing.
  if (!nonSlc || !slc) return;
  const NandLoopEdits loops = LoopEditsOnExit(nonSlc->text().toStdString(), slc->text().toStdString());
  // Writes back the texts the rule returns, which may differ from what was typed. setText does not
  // emit editingFinished, so this does not start the handler again.
  nonSlc->setText(QString::fromStdString(loops.nonSlc));
  slc->setText(QString::fromStdString(loops.slc));
  if (auto* total = form.findChild<QLineEdit*>("Download_OBJ_NANDTestLoopTEdit")) total->setText(QString::fromStdString(loops.total));
}

// Run this once, after the controls are made: a missing control is skipped, and a second run would
// connect the handlers again.
void WireTestItemHandlers(TMainForm& form) {
  if (TRadioGroup* toolType = ToolGroup(form, "ToolType_RG")) OnGroupClick(toolType, [&form] { ToolType_RGClick(form); });
  if (TRadioGroup* preformat = ToolGroup(form, "PFormatRadioGroup"))
    OnGroupClick(preformat, [&form] { PFormatRadioGroupClick(form); });
  if (auto* all = form.findChild<QCheckBox*>("SelectAllCheckBox")) OnCheckClick(all, [&form] { SelectAllCheckBoxClick(form); });
  for (const char* name : kLoopExitEdits)
    if (auto* edit = form.findChild<QLineEdit*>(name))
      ConnectGuarded(edit, &QLineEdit::editingFinished, edit, [&form] { SLCLoop_LabEExit(form); });
}
