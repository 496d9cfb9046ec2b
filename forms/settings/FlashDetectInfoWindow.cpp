/*
 * Lets the operator pick among the flash parts an auto-detect found and applies the pick to the
 * main window. Each programmatic show rebuilds the list from the candidate tables, which must be
 * filled before the window runs. A click on a row moves the main window's vendor combo and nothing
 * more; the part itself is applied on closing, when done() calls FormClose. That step hands the
 * primary part to the main window through the vendor combo and PendingFlashTypeIndex, runs its
 * change sequence, and then writes the chosen IDs into AP_FwSet.
 */
#include "forms/settings/FlashDetectInfoWindow.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QShowEvent>
#include <algorithm>
#include <cstring>
#include <vector>

#include "base/Logger.h"
#include "forms/settings/FlashSettingPage.h"
#include "forms/widgets/GuardedSlots.h"
#include "forms/widgets/LabeledEdit.h"
#include "forms/widgets/ProgramWindows.h"
#include "platform/DialogService.h"
#include "settings/ApIniState.h"
#include "settings/FlashChoice.h"
#include "settings/FwSet.h"

namespace {

QLabel* RedLabel(QWidget* parent, const char* name, const char* text, int pixels, QRect place) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(name);
  QFont font = label->font();
  font.setPixelSize(pixels);
  label->setFont(font);
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, Qt::red);
  label->setPalette(palette);
  label->setGeometry(place);
  return label;
}

TLabeledEdit* LabeledEdit(QWidget* parent, const char* name, const char* caption, QRect place) {
  auto* edit = new TLabeledEdit(parent);
  edit->setObjectName(name);
  edit->setGeometry(place);
  edit->SetLabelText(caption);
  return edit;
}

// Candidate i's flash list entry; a zero entry when the tables point
// outside the list.
AP_FlashInfo_t CandidateEntry(int i) {
  // A vendor's parts lie in AP_FlashInfo from VendorEndIndex[vendor] up to, but not including,
  // VendorEndIndex[vendor + 1]. With bounds 10 and 25, code index 3 gives entry 13, while code
  // index 15 gives 25, the next vendor's first part, and is refused.
  const int vendor = tbl_FlashVendorIndex[i];
  if (vendor < 0 || vendor >= FlashVendorCount) return {};
  const int index = VendorEndIndex[vendor] + tbl_FlashCodeIndex[i];
  if (tbl_FlashCodeIndex[i] < 0 || index >= VendorEndIndex[vendor + 1]) return {};
  return AP_FlashInfo[index];
}

// Entry i belongs to table row i and to list row i. A candidate that points outside the list stays
// in as a zero entry, because dropping it would shift the rows after it and a click would pick the
// wrong part.
std::vector<AP_FlashInfo_t> Candidates(int count) {
  std::vector<AP_FlashInfo_t> entries;
  for (int i = 0; i < count; ++i) entries.push_back(CandidateEntry(i));
  return entries;
}

QString VendorName(int vendor) {
  if (vendor < 0 || vendor >= kMaxFlashVendors) return {};
  // strnlen stops at the field's size, so a name that fills the field without a closing zero is
  // read no further.
  return QString::fromLatin1(FlashVendorName[vendor], static_cast<qsizetype>(strnlen(FlashVendorName[vendor], kFlashVendorNameSize)));
}

void ShowPlainMessage(const char* text) { platform::Dialogs().ShowMessage(platform::MessageKind::Plain, "", text); }

}  // namespace

TFlashDetectInfoForm::TFlashDetectInfoForm(QWidget* parent) : QDialog(parent) {
  setObjectName("FlashDetectInfoForm");
  setWindowTitle("Flash Auto Detect Result");
  setFixedSize(541, 289);
  QFont font("Arial");
  font.setPointSize(8);
  setFont(font);
  FlashPartNumberLabel_ = RedLabel(this, "FlashPartNumberLabel", "", 15, {48, 8, 485, 20});
  FlashPartNumberLabel_->setVisible(false);
  VendorLabeledEdit_ = LabeledEdit(this, "VendorLabeledEdit", "Vendor", {100, 36, 150, 21});
  VendorLabeledEdit_->setReadOnly(true);
  ChannelBankLabeledEdit_ = LabeledEdit(this, "ChannelBankLabeledEdit", "Channel / Bank", {400, 36, 100, 21});
  auto* type = new QLabel("Type", this);
  type->setObjectName("FlashTypeLabel");
  type->setGeometry(12, 84, 32, 16);
  auto* columns = new QLabel("UniName / Full Name (CE)(PairPage)(FlashInterface)(Plane)(Lun)(ID)", this);
  columns->setObjectName("Label1");
  columns->setGeometry(48, 66, 485, 16);
  FlashTypeListBox_ = new QListWidget(this);
  FlashTypeListBox_->setObjectName("FlashTypeListBox");
  FlashTypeListBox_->setGeometry(48, 84, 485, 160);
  // As high as the Close button beside it: room for a face a little taller.
  Hybrid_Lab_ = RedLabel(this, "Hybrid_Lab", "[Note] Multi select : Shift + one click", 16, {48, 254, 340, 25});
  CloseButton_ = new QPushButton("Close", this);
  CloseButton_->setObjectName("CloseButton");
  CloseButton_->setGeometry(448, 254, 85, 25);
  // clicked comes from the mouse alone: moving through the list with the arrow keys leaves the
  // vendor field as it was until the window closes, when FormClose sets the vendor from the
  // primary part.
  ConnectGuarded(FlashTypeListBox_, &QListWidget::clicked, this, [this] { FlashTypeListBoxClick(); });
  ConnectGuarded(CloseButton_, &QPushButton::clicked, this, [this] { CloseButtonClick(); });
}

QWidget* TFlashDetectInfoForm::MainWindow() const { return ProgramWindow<QWidget>("MainForm"); }

// The count indexes the candidate tables and the list rows, so it is held to the tables' size: -1
// becomes 0, and a count above kMaxFlashVendors becomes kMaxFlashVendors.
int TFlashDetectInfoForm::CandidateCount() const { return std::clamp(tbl_FlashSelectedNum, 0, kMaxFlashVendors); }

void TFlashDetectInfoForm::FormShow() {
  QWidget* main = MainWindow();
  VendorLabeledEdit_->setText(main ? VendorName(FlashVendorIndex(*main)) : QString());
  ChannelBankLabeledEdit_->setText(QString("%1 / %2").arg(AP_INIState.Channel).arg(AP_INIState.Bank));
  const std::string detected(sFlashPartNumber, strnlen(sFlashPartNumber, 20));
  FlashPartNumberLabel_->setText(QString::fromLatin1(detected.c_str()));
  FlashPartNumberLabel_->setVisible(true);

  FlashTypeListBox_->setCurrentRow(-1);
  FlashTypeListBox_->clear();
  // Set on each show because FormClose puts the list back to single selection when it ends
  // normally.
  FlashTypeListBox_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  Hybrid_Lab_->setVisible(true);
  const int count = CandidateCount();
  const std::vector<AP_FlashInfo_t> entries = Candidates(count);
  for (const AP_FlashInfo_t& entry : entries) FlashTypeListBox_->addItem(QString::fromLatin1(FlashCandidateLine(entry).c_str()));
  // Used as a row below only when count is above 0; with an empty list item() would return null
  // and the call on it would crash.
  const int preselected = PreselectedCandidate(entries, detected);
  if (count > 0) {
    FlashTypeListBox_->setCurrentRow(preselected);
    FlashTypeListBox_->item(preselected)->setSelected(true);
  }
  MptDbgPrint("tbl_FlashSelectedNum = %d ,tbl_FlashNum = %d\n", count, preselected);
  // The value logged here is 1 when the preselected row is selected and 0 when it is not; the row
  // number is in the line before.
  MptDbgPrint("FlashTypeListBox->ItemIndex = %d\n",
              count > 0 && FlashTypeListBox_->item(preselected)->isSelected() ? 1 : 0);
  // The list takes the focus once the window is up; the modal loop paints it.
  FlashTypeListBox_->setFocus();
}

void TFlashDetectInfoForm::FlashTypeListBoxClick() {
  MptDbgPrint("FlashTypeListBoxClick\n");
  const int line = FlashTypeListBox_->currentRow();
  QWidget* main = MainWindow();
  if (line < 0 || line >= CandidateCount() || !main) return;
  // The vendor combo's signals are blocked during this call, so the main window's change sequence
  // does not run and its part list is not refilled yet.
  SetFlashVendorIndex(*main, tbl_FlashVendorIndex[line]);
  VendorLabeledEdit_->setText(VendorName(tbl_FlashVendorIndex[line]));
}

// Reached from done(), which closes the window whichever return is taken here. The early returns
// apply no part and leave the accepted IDs alone.
void TFlashDetectInfoForm::FormClose() {
  const int count = CandidateCount();
  if (count < 1) {
    FlashTypeListBox_->setSelectionMode(QAbstractItemView::SingleSelection);
    return;
  }
  if (FlashTypeListBox_->currentRow() < 0) {
    ShowPlainMessage("Please choose one flash type");
    return;
  }
  MptDbgPrint("FlashSelectedNum. %d\n", count);
  std::vector<bool> selected(count);
  for (int i = 0; i < count; ++i) selected[i] = FlashTypeListBox_->item(i)->isSelected();
  const FlashChoiceScan scan = ScanChosenCandidates(Candidates(count), selected, FlashTypeListBox_->currentRow());
  if (scan.overLimit) {
    ShowPlainMessage("FlashSelectedNum over 5");
    return;
  }
  const int p = scan.primary;
  // NoUpdate makes the primary row current without touching the selection; a plain setCurrentRow
  // would drop the other chosen rows.
  FlashTypeListBox_->setCurrentRow(p, QItemSelectionModel::NoUpdate);
  MptDbgPrint("SelectIDNum %d\n", static_cast<int>(scan.ids.size()));
  MptDbgPrint("1. %d\n", p);
  MptDbgPrint("2. %d\n", tbl_FlashVendorIndex[p]);
  MptDbgPrint("3. %d\n", tbl_FlashCodeIndex[p]);
  if (QWidget* main = MainWindow()) {
    // The order matters: UpdateFlashList fills the part combo from the vendor combo and then
    // selects PendingFlashTypeIndex, so both must be set first. Called without a sender it does
    // not start the change sequence, hence the explicit FlashInfoChange, which reads the part from
    // the combos.
    SetFlashVendorIndex(*main, tbl_FlashVendorIndex[p]);
    PendingFlashTypeIndex = tbl_FlashCodeIndex[p];
    UpdateFlashList(*main);
    FlashInfoChange(*main);
  }
  // Applying the part left only its own ID accepted: every chosen part's
  // goes back, so the Flash Module Test accepts each of them.
  if (!scan.ids.empty()) {
    // Rows beyond the chosen IDs keep their old bytes; the count stored below covers just the rows
    // copied here.
    for (size_t row = 0; row < scan.ids.size(); ++row)
      std::memcpy(AP_FwSet.FlashIDList[row], scan.ids[row].data(), scan.ids[row].size());
    AP_FwSet.bFlashIDNum = static_cast<uint8_t>(scan.ids.size());
  }
  FlashTypeListBox_->setSelectionMode(QAbstractItemView::SingleSelection);
}

void TFlashDetectInfoForm::CloseButtonClick() { close(); }

void TFlashDetectInfoForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // A spontaneous show comes from the window system, such as a restore after minimising. Refilling
  // the list then would throw away the operator's selection.
  if (!event->spontaneous()) FormShow();
}

// The Close button, the title bar and Esc all end here, since QDialog turns a close into reject()
// and that into done(). FormClose runs before the base call, while the dialog is still up and its
// messages have a window behind them.
void TFlashDetectInfoForm::done(int result) {
  FormClose();
  QDialog::done(result);
}

void ShowFlashDetectInfo() {
  if (auto* form = ProgramWindow<TFlashDetectInfoForm>("FlashDetectInfoForm")) form->exec();
}
