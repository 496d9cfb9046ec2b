/*
 * Keeps the flash page's combos, the settings records and the part in use in step. A pick in a
 * combo leads to FlashInfoChange, which copies the controls into the records, applies the part
 * that AP_INIState.FlashUniName names, and copies the result back to the controls. The part name
 * is the link between the two sides, so the copy into the records has to come before the part is
 * applied. Selections made by code block the combo's signals, as they would otherwise start the
 * sequence again from within itself.
 */
#include "forms/settings/FlashSettingPage.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <cstring>
#include <string>

#include "base/Logger.h"
#include "forms/settings/FlashAutoDetect.h"
#include "forms/main/MainForm.h"
#include "forms/main/MainFormRun.h"
#include "forms/main/MainFormShow.h"
#include "forms/widgets/GuardedSlots.h"
#include "forms/widgets/SettingsView.h"
#include "platform/DialogService.h"
#include "run/settings/FlashPage.h"
#include "run/settings/ShowRules.h"
#include "settings/ApIniState.h"
#include "settings/FlashPart.h"
#include "settings/FwSet.h"
#include "settings/LoadPath.h"
#include "settings/ParaIni.h"
#include "settings/TmcDram.h"
#include "tables/FileChecks.h"

int32_t tbl_FlashSelectedNum = 0;
int32_t tbl_FlashVendorIndex[kMaxFlashVendors] = {};
int32_t tbl_FlashCodeIndex[kMaxFlashVendors] = {};
char sFlashPartNumber[44] = {};
// Starts at 0, so a selection made before any choice in the detect window falls on the vendor's
// first part.
int32_t PendingFlashTypeIndex = 0;

namespace {

// Position i holds the value i + 1, matching the combo items. A value of 4 is found at index 3,
// and SelectedCount turns index 3 back into 4.
constexpr int32_t kFlashChannelChoices[] = {1, 2, 3, 4};
constexpr int32_t kFlashBankChoices[] = {1, 2, 3, 4, 5, 6, 7, 8};
constexpr int32_t kFlashPlaneChoices[] = {1, 2, 3, 4};
// The items run from "0" to "99", so an item's index is the timing type itself: 99 can be shown,
// 100 and above select nothing.
constexpr int kTmcTypeItems = 100;

QComboBox* PageCombo(QWidget& main, const char* name) { return main.findChild<QComboBox*>(name); }

// An editable combo whose text is no item has no selection.
int PageComboIndex(QComboBox* combo) {
  if (!combo) return -1;
  // Typed text does not move currentIndex, so the text is looked up instead: after typing a name
  // that is not listed the old index would still be reported. Case counts, and of several items
  // with the same text the first one is returned.
  if (combo->isEditable()) return combo->findText(combo->currentText(), Qt::MatchExactly | Qt::MatchCaseSensitive);
  return combo->currentIndex();
}

void SelectPageCombo(QWidget& main, const char* name, int index) {
  if (QComboBox* combo = PageCombo(main, name)) {
    // Keeps the combo's change handler from running. An index outside the items, such as -1 from a
    // failed lookup, clears the selection.
    const QSignalBlocker quiet(combo);
    combo->setCurrentIndex(index >= 0 && index < combo->count() ? index : -1);
  }
}

// The value of the selected item of a count combo (items "1", "2", ...).
int SelectedCount(QWidget& main, const char* name) { return PageComboIndex(PageCombo(main, name)) + 1; }

// The fields are fixed-size arrays; a name that fills one completely has no closing zero, and
// strnlen keeps the read inside the field.
std::string RecordName(const char* field, size_t size) { return std::string(field, strnlen(field, size)); }

QString FlashPageText(const std::string& text) { return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size())); }

// Joins the vendor and the row within that vendor into one index of AP_FlashInfo. This holds
// because FillPartList adds a vendor's parts in list order, without gaps. An empty result means
// that no part is selected, and callers must test for it before indexing.
std::optional<int> SelectedFlashIndex(QWidget& main) {
  return FlashListIndexOf(FlashVendorIndex(main), PageComboIndex(PageCombo(main, "FlashTypeComboBox")));
}

// The status bar's flash line; no part selected shows no name.
void SetFlashStatusLine(TMainForm& form, std::optional<int> index) {
  const std::string name = index ? RecordName(AP_FlashInfo[*index].sFullName, sizeof AP_FlashInfo[*index].sFullName) : std::string();
  StatusPanel0(form)->setText(FlashPageText(FlashStatusLine(AP_INIState.bChiprevision, name,
                                                     SelectedCount(form, "FlashChannelComboBox"),
                                                     SelectedCount(form, "FlashBankComboBox"))));
}

// Qt selects the first item added to an empty combo, so callers set the row they want after this.
// Signals are blocked meanwhile, or the change sequence would run on a half-filled list. An
// invalid vendor leaves the list empty.
void FillPartList(QWidget& main, int vendor) {
  QComboBox* type = PageCombo(main, "FlashTypeComboBox");
  if (!type) return;
  const QSignalBlocker quiet(type);
  type->clear();
  if (vendor < 0 || vendor >= FlashVendorCount) return;
  // With vendor bounds 10 and 25 the combo gets rows 0 to 14 for list entries 10 to 24.
  for (int i = VendorEndIndex[vendor]; i < VendorEndIndex[vendor + 1] && i < kMaxFlashParts; ++i)
    type->addItem(FlashPageText(FlashPartItemText(AP_FlashInfo[i])));
}

void ShowFlashDetails(TMainForm& form) {
  const std::array<std::string, 3> lines = FlashDetailLines(AP_Flash);
  if (auto* memo = form.findChild<QPlainTextEdit*>("FlashDetailMemo")) {
    memo->clear();
    for (const std::string& line : lines) memo->appendPlainText(FlashPageText(line));
  }
  for (int i = 0; i < 3; ++i)
    if (auto* label = form.findChild<QLabel*>(QString("Flashinfo_Label%1").arg(i + 1))) label->setText(FlashPageText(lines[static_cast<size_t>(i)]));
}

void ShowInterface(TMainForm& form) {
  const std::optional<int> position = FlashInterfacePosition(AP_Flash.bNandType);
  // The part record is changed here, not just the display: an interface type without a position is
  // stored as 0 and the first item is shown.
  if (!position) AP_Flash.bNandType = 0;
  SelectPageCombo(form, "FIComboBox", position.value_or(0));
}

void ShowTmcType(TMainForm& form) {
  SelectPageCombo(form, "SelectTMCType_CB", AP_FwSet.bSet_Timingmode < kTmcTypeItems ? AP_FwSet.bSet_Timingmode : -1);
}

void ReadParaSection() {
  // The return value is dropped; what the operator learns of the read comes from the collected
  // notices.
  platform::Notices notices;
  (void)ReadParaIni(ParaIniPath, notices);
  platform::ShowNotices(notices);
}

std::string RecordUniName() { return RecordName(AP_INIState.FlashUniName, sizeof AP_INIState.FlashUniName); }

// Applies the part the records name; an unknown name keeps the part in use
// and is told only when `tell` (the check's own re-runs stay quiet, so the
// operator sees the notice once per change).
void ApplyNamedPart(TMainForm& form, bool tell) {
  const std::string name = RecordUniName();
  const int index = FindFlashIndexByName(name);
  if (index == kFlashPartNotFound) {
    // Loading the first part of the list instead would change the drive's
    // geometry behind the operator's back.
    MptDbgPrint("######### - Flash part %s is not in the flash list\n", name.c_str());
    if (tell) platform::ShowError(FormatText("The flash part \"%s\" is not in the flash list; the part in use stays.", name.c_str()));
  } else if (const FlashPartResult applied = GetGlobalParameter(static_cast<uint16_t>(index), AP_INIState); !applied) {
    // A part that was found but could not be applied is told on quiet runs too; `tell` silences
    // just the unknown name.
    platform::ShowError(applied.error);
  }
  // Reached after a failure as well, so the plane and the information lines show whatever AP_Flash
  // holds by then.
  SelectPageCombo(form, "PlaneComboBox", FindIndexInTable(kFlashPlaneChoices, 4, AP_Flash.ucPlanes));
  ShowFlashDetails(form);
}

template <class W>
W* PageNamed(W* widget, const char* name, QRect place) {
  widget->setObjectName(name);
  widget->setGeometry(place);
  return widget;
}

QComboBox* PartCombo(QWidget* parent, const char* name, QRect place) {
  auto* combo = PageNamed(new QComboBox(parent), name, place);
  combo->setEditable(true);
  // Without this Qt would add typed text as a new item on Enter, and a row would no longer stand
  // for a position in the flash list.
  combo->setInsertPolicy(QComboBox::NoInsert);
  return combo;
}

// A combo the window made before the page: moved onto it, shown, disabled.
void PlaceCombo(TMainForm& form, QWidget* parent, const char* name, QRect place) {
  QComboBox* combo = PageCombo(form, name);
  if (!combo) combo = new QComboBox;
  PageNamed(combo, name, place);
  combo->setParent(parent);
  // Has to follow setParent, which hides the widget it moves.
  combo->setVisible(true);
  combo->setEnabled(false);
}

void AddCaption(QWidget* parent, const char* text, QRect place) { (new QLabel(text, parent))->setGeometry(place); }

}  // namespace

int FlashVendorIndex(QWidget& main) { return PageComboIndex(PageCombo(main, "FlashVendorComboBox")); }

void SetFlashVendorIndex(QWidget& main, int index) { SelectPageCombo(main, "FlashVendorComboBox", index); }

void UpdateFlashList(QWidget& main, const QObject* sender) {
  const int kept = PendingFlashTypeIndex;
  const int vendor = FlashVendorIndex(main);
  FillPartList(main, vendor);
  if (vendor < 0 && FlashVendorCount > 0) {
    platform::Dialogs().ShowMessage(platform::MessageKind::Plain, "", "Please select a valid Flash Vendor!");
  } else {
    // With a sender the list has just changed under the operator, so a position remembered for
    // another vendor means nothing and the first part is taken. In the other branch the list is
    // empty and there is nothing to select.
    SelectPageCombo(main, "FlashTypeComboBox", sender ? 0 : kept);
  }
  // The detect window calls without a sender and runs FlashInfoChange itself; starting it here for
  // that caller too would run the whole sequence twice.
  if (sender && sender == PageCombo(main, "FlashVendorComboBox")) FlashInfoChange(main);
}

void ChangeGlobalParameter(TMainForm& form) { ApplyNamedPart(form, true); }

FirmwareCheckResult WindowBinFileChkClick(TMainForm& form, bool showBoxes) {
  FirmwareCheckResult checked = BinFileChkClick([&form] { ApplyNamedPart(form, false); });
  // `showBoxes` decides the display alone: the messages stay in the returned report for the caller
  // either way.
  if (showBoxes) platform::ShowNotices(checked.report.messages);
  return checked;
}

void SetFIandTMC(TMainForm& form) {
  ShowInterface(form);
  ShowTmcType(form);
  // Read before the note is copied to its field below, so the field shows the text AP_FwSet holds
  // after the read.
  ReadTMCIni(TmcIniPath);
  if (auto* note = form.findChild<QLineEdit*>("TMCNote_String"))
    note->setText(FlashPageText(RecordName(AP_FwSet.TMCNote, sizeof AP_FwSet.TMCNote)));
  WindowBinFileChkClick(form);
}

void FlashInfoChange(QWidget& main) {
  // A widget that is not the main form, or a null cast, ends the sequence before any record is
  // touched.
  auto* form = qobject_cast<TMainForm*>(&main);
  if (!form) return;
  MptDbgPrint("######### - FlashInfoChange\n");
  // The line shows the counts as they were before the part is applied.
  if (const std::optional<int> index = SelectedFlashIndex(main)) {
    SetFlashStatusLine(*form, *index);
  } else if (FindFlashIndexByName(RecordUniName()) != kFlashPartNotFound) {
    // An unknown name shows no part; the part step tells that one instead.
    platform::Dialogs().ShowMessage(platform::MessageKind::Plain, "", "Please select a valid Flash Type!");
  }
  // These three steps depend on their order. The first writes the selected part's name and counts
  // into the records, the second looks that name up and applies the part, and the third shows what
  // the part set. Applying first would load the previous part again.
  form->UpdateUI2Struct();
  ChangeGlobalParameter(*form);
  form->UpdateStruct2UI();
  // Until the window is ready, the PARA section is not read here and the default ratios below are
  // not restored.
  if (bUIReady.load()) ReadParaSection();
  form->FunCheckListBoxClickCheck();
  WindowBinFileChkClick(*form);
  SetFIandTMC(*form);
  if (bUIReady.load()) form->RestoreDefaultRatioButtonClick();
  WindowCheckBeforeExecute(*form, false);
}

void ShowFlashStatusLine(TMainForm& form) { SetFlashStatusLine(form, SelectedFlashIndex(form)); }

void AutoGetFlashClick(TMainForm& form) {
  MptDbgPrint("Auto GetFlashClick\n");
  const int kept = PendingFlashTypeIndex;
  // Fills and selects directly instead of through UpdateFlashList, so a missing vendor brings up
  // no message and FlashInfoChange is not started.
  FillPartList(form, FlashVendorIndex(form));
  SelectPageCombo(form, "FlashTypeComboBox", kept);
  // With no part selected the status line keeps its old text, unlike ShowFlashStatusLine, which
  // would show it without a name.
  if (const std::optional<int> index = SelectedFlashIndex(form)) SetFlashStatusLine(form, *index);
  form.UpdateUI2Struct();
  ChangeGlobalParameter(form);
  form.UpdateStruct2UI();
  // Taken after the part is applied and the controls are refreshed, so the capacity is the one
  // these steps left in the record.
  const float binary = AP_INIState.fIDEMACapacity;
  MptDbgPrint("1024 CapacityGB=  %4.2f \n", static_cast<double>(binary));
  MptDbgPrint("1000 CapacityGB=  %4.2f \n", static_cast<double>(TestButtonDecimalCapacity(binary)));
  MptDbgPrint("Ch =  %d Bank = %d\n", AP_Flash.bMPChannel, AP_Flash.bMPBank);
  const CapacityTexts capacity = TestButtonCapacityTexts(binary, AP_Flash.bMPChannel, AP_Flash.bMPBank);
  for (const auto& [name, text] : {std::pair{"Capacity1024LabeledEdit", capacity.capacity1024},
                                   std::pair{"SLC_Capacity_Edit", capacity.slc},
                                   std::pair{"Capacity1000LabeledEdit", capacity.capacity1000}})
    if (auto* edit = form.findChild<QLineEdit*>(name)) edit->setText(FlashPageText(text));
  SetFIandTMC(form);
  form.RestoreDefaultRatioButtonClick();
}

void FlashSelectionToRecord(TMainForm& form) {
  // No vendor or part selected keeps the part in use.
  if (const std::optional<int> index = SelectedFlashIndex(form))
    CopyNameToField(FlashUniNameOf(AP_FlashInfo[*index]), AP_INIState.FlashUniName, sizeof AP_INIState.FlashUniName);
  // A missing combo counts as 0 in SelectedCount. Leaving here when the channel combo does not
  // exist keeps the stored channel, bank and plane counts from being overwritten with 0.
  if (!PageCombo(form, "FlashChannelComboBox")) return;
  // Item index 3 stores 4; a combo without a selection stores 0. Channel and bank go to
  // AP_INIState, whereas the plane count goes straight into AP_Flash.
  AP_INIState.Channel = static_cast<uint8_t>(SelectedCount(form, "FlashChannelComboBox"));
  AP_INIState.Bank = static_cast<uint8_t>(SelectedCount(form, "FlashBankComboBox"));
  AP_Flash.ucPlanes = static_cast<uint8_t>(SelectedCount(form, "PlaneComboBox"));
  // The timing type goes with the page's other rows: no item (a stored type
  // of 100 or more shows none, or a typed text names no item) stores 255.
  if (QComboBox* tmc = PageCombo(form, "SelectTMCType_CB")) {
    const int index = PageComboIndex(tmc);
    AP_FwSet.bSet_Timingmode = static_cast<uint8_t>(index < 0 ? 0xFF : index);
  }
}

void FlashSelectionToControl(TMainForm& form) {
  QComboBox* vendors = PageCombo(form, "FlashVendorComboBox");
  if (!vendors) return;
  {
    // The block ends the signal blocking right after the refill; the selections below block
    // signals on their own.
    const QSignalBlocker quiet(vendors);
    vendors->clear();
    for (int v = 0; v < FlashVendorCount; ++v) vendors->addItem(FlashPageText(RecordName(FlashVendorName[v], kFlashVendorNameSize)));
  }
  const int found = FindFlashIndexByName(RecordUniName());
  // An unknown name falls back to entry 0 just to have a vendor and a part list to show. For a
  // known name at index 13, with its vendor starting at 10, row 3 is selected.
  const int index = found == kFlashPartNotFound ? 0 : found;
  const int vendor = VendorOfFlashIndex(index);
  SelectPageCombo(form, "FlashVendorComboBox", vendor);
  FillPartList(form, vendor);
  // A name the list lacks selects no part, so the next copy keeps it.
  SelectPageCombo(form, "FlashTypeComboBox", found == kFlashPartNotFound ? -1 : index - VendorEndIndex[vendor]);
  // Channel and bank are shown from AP_Flash, the part in use, and not from the AP_INIState fields
  // that FlashSelectionToRecord writes.
  SelectPageCombo(form, "FlashChannelComboBox", FindIndexInTable(kFlashChannelChoices, 4, AP_Flash.bMPChannel));
  SelectPageCombo(form, "FlashBankComboBox", FindIndexInTable(kFlashBankChoices, 8, AP_Flash.bMPBank));
  SelectPageCombo(form, "PlaneComboBox", FindIndexInTable(kFlashPlaneChoices, 4, AP_Flash.ucPlanes));
  ShowInterface(form);
  ShowTmcType(form);
}

void BuildFlashSettingPage(TMainForm& form) {
  QWidget* page = form.findChild<QWidget*>("TabSheet2");
  if (!page) page = form.centralWidget();
  auto* detect = PageNamed(new QGroupBox("Auto Detect", page), "AutoDetect_GB", {8, 4, 420, 150});
  AddCaption(detect, "Vendor", {10, 24, 60, 20});
  auto* vendor = PartCombo(detect, "FlashVendorComboBox", {80, 22, 320, 22});
  AddCaption(detect, "Type", {10, 52, 60, 20});
  auto* type = PartCombo(detect, "FlashTypeComboBox", {80, 50, 320, 22});
  AddCaption(detect, "Channel", {10, 80, 60, 20});
  PlaceCombo(form, detect, "FlashChannelComboBox", {80, 78, 60, 22});
  AddCaption(detect, "Bank", {150, 80, 40, 20});
  PlaceCombo(form, detect, "FlashBankComboBox", {190, 78, 60, 22});
  AddCaption(detect, "Plane", {260, 80, 40, 20});
  PlaceCombo(form, detect, "PlaneComboBox", {300, 78, 60, 22});
  AddCaption(detect, "Interface", {10, 108, 60, 20});
  PlaceCombo(form, detect, "FIComboBox", {80, 106, 170, 22});

  auto* timing = PageNamed(new QGroupBox("TMC", page), "TMC_GB", {436, 4, 300, 80});
  // A combo the window has already is left where it is, with its own items; the items 0 to 99 are
  // added to a new one alone.
  if (!PageCombo(form, "SelectTMCType_CB")) {
    auto* tmc = PageNamed(new QComboBox(timing), "SelectTMCType_CB", {10, 22, 60, 22});
    for (int i = 0; i < kTmcTypeItems; ++i) tmc->addItem(QString::number(i));
  }
  if (!form.findChild<QLineEdit*>("TMCNote_String")) PageNamed(new QLineEdit(timing), "TMCNote_String", {80, 22, 210, 22})->setEnabled(false);

  auto* info = PageNamed(new QGroupBox("Flash Infornation", page), "FlashInfo_GB", {8, 158, 420, 90});
  // The labels carry the lines; the memo beneath them keeps a copy, unseen.
  auto* memo = PageNamed(new QPlainTextEdit(info), "FlashDetailMemo", {6, 18, 408, 66});
  memo->setEnabled(false);
  memo->setVisible(false);
  for (int i = 0; i < 3; ++i) {
    auto* label = new QLabel(info);
    label->setObjectName(QString("Flashinfo_Label%1").arg(i + 1));
    label->setGeometry(10, 20 + i * 20, 400, 18);
    label->setAutoFillBackground(true);
  }
  auto* test = PageNamed(new QPushButton("test", page), "Button1", {436, 90, 60, 24});
  test->setVisible(false);

  // The combo passes itself as the sender, which makes UpdateFlashList select the new vendor's
  // first part and then run the change sequence. The handlers are bound after the combos are
  // built, so building them starts nothing.
  OnComboChange(vendor, [&form, vendor] { UpdateFlashList(form, vendor); });
  OnComboChange(type, [&form] { FlashInfoChange(form); });
  for (const char* name : {"FlashChannelComboBox", "FlashBankComboBox"})
    OnComboChange(PageCombo(form, name), [&form] { FlashInfoChange(form); });
  // The button is hidden, so this runs when code clicks it, not the mouse.
  ConnectGuarded(test, &QPushButton::clicked, &form, [&form] { AutoGetFlashClick(form); });
  InstallFlashAutoDetect(form);
}
