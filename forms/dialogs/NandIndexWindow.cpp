/*
 * Asks for one short text per flash channel and stores the texts in the RDT parameters when OK is
 * pressed. Every opening starts from empty edits, with only the channels of the current flash
 * setup enabled. OK stores before it clears, while Cancel clears and leaves the stored texts
 * alone. The button installed on the main window opens the one window that exists, found by its
 * object name.
 */
#include "forms/dialogs/NandIndexWindow.h"

#include <QPushButton>
#include <cstring>

#include "base/Logger.h"
#include "forms/widgets/GuardedSlots.h"
#include "forms/widgets/LabeledEdit.h"
#include "forms/main/MainForm.h"
#include "forms/widgets/ProgramWindows.h"
#include "forms/sorting/SortResultButtons.h"
#include "run/engineering/NandIndexText.h"
#include "settings/FlashPart.h"
#include "settings/RDTParam.h"

namespace {

// The edits start at 16, 104, 192 and 280; the last ends at 353, inside the window's width of 368.
constexpr int kEditLeft = 16, kEditStep = 88, kEditTop = 24, kEditWidth = 73, kIndexEditHeight = 21;
constexpr int kButtonTop = 64, kButtonWidth = 75, kButtonHeight = 25;

}  // namespace

TPatternForm::TPatternForm(QWidget* parent) : QDialog(parent) {
  setObjectName("PatternForm");
  setWindowTitle("Please input Nand index ");
  // Naming the buttons one by one leaves the window without a maximize button, which suits its
  // fixed size.
  setWindowFlags(Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
  setFixedSize(368, 108);
  for (int n = 0; n < kNandIndexFields; ++n) {
    auto* edit = new TLabeledEdit(this);
    NamedAt(edit, QString("NandIndex%1_LabEdit").arg(n).toLatin1().constData(),
            {kEditLeft + n * kEditStep, kEditTop, kEditWidth, kIndexEditHeight});
    edit->SetLabelText(QString("No.%1").arg(n));
    edit->SetLabelAbove(true);
    edit->setMaxLength(4);
    NandIndexEdit[n] = edit;
  }
  OK_Button = NamedAt(new QPushButton("OK", this), "OK_Button", {kEditLeft, kButtonTop, kButtonWidth, kButtonHeight});
  Clear_Button = NamedAt(new QPushButton("Clear", this), "Clear_Button", {112, kButtonTop, kButtonWidth, kButtonHeight});
  Cancel_Button = NamedAt(new QPushButton("Cancel", this), "Cancel_Button", {277, kButtonTop, kButtonWidth, kButtonHeight});
  OK_Button->setAutoDefault(false);
  ConnectGuarded(OK_Button, &QPushButton::clicked, this, &TPatternForm::OK_ButtonClick);
  ConnectGuarded(Clear_Button, &QPushButton::clicked, this, &TPatternForm::Clear_ButtonClick);
  ConnectGuarded(Cancel_Button, &QPushButton::clicked, this, &TPatternForm::Cancel_ButtonClick);
  Clear_ButtonClick();
  // The texts start empty; only OK writes them afterwards.
  std::memset(AP_RDT_Param.sNandIndex, 0, sizeof AP_RDT_Param.sNandIndex);
}

void TPatternForm::showEvent(QShowEvent* event) {
  FormShow();
  QDialog::showEvent(event);
}

// With two enabled edits, No.0 and No.1 take text while No.2 and No.3 stay empty and greyed.
void TPatternForm::FormShow() {
  Clear_ButtonClick();
  const int enabled = EnabledNandIndexEdits(AP_Flash.bMPChannel);
  for (int n = 0; n < kNandIndexFields; ++n) NandIndexEdit[n]->setEnabled(n < enabled);
}

// All the edits are read, the disabled ones too; those are empty because FormShow cleared them and
// they take no typing.
void TPatternForm::OK_ButtonClick() {
  std::string texts[kNandIndexFields];
  for (int n = 0; n < kNandIndexFields; ++n) {
    // Latin-1 gives one byte per character, so the limit of four characters is also a limit of
    // four bytes.
    const QByteArray latin1 = NandIndexEdit[n]->text().toLatin1();
    texts[n] = std::string(latin1.constData(), static_cast<size_t>(latin1.size()));
  }
  StoreNandIndexTexts(texts);
  // Only after the texts were copied and stored, since this empties the edits.
  Clear_ButtonClick();
  accept();
}

void TPatternForm::Clear_ButtonClick() {
  for (TLabeledEdit* edit : NandIndexEdit) edit->setText("");
}

// Stores nothing: the texts of the last OK stay in force.
void TPatternForm::Cancel_ButtonClick() {
  Clear_ButtonClick();
  reject();
}

// The result of exec() is not passed on, so the caller can't tell OK from Cancel.
void OpenNandIndexWindow(TMainForm&) {
  auto* window = ProgramWindow<TPatternForm>("PatternForm");
  if (!window) {
    MptDbgPrint("NAND index window (Port: %d) is missing\n", g_nCurrentPort);
    return;
  }
  window->exec();
}

void InstallNandIndexButton(TMainForm& form) {
  auto* button = form.findChild<QPushButton*>("RDTPatternBn");
  if (!button) {
    QWidget* page = form.findChild<QWidget*>("TabSheet6");
    // Without the page the button goes onto the main window's central widget, at the same
    // coordinates.
    button = NamedAt(new QPushButton("Die Remap", page ? page : form.centralWidget()), "RDTPatternBn", {520, 304, 90, 25});
    // It stands right of the fail counts' group: Tab comes to it from there.
    if (auto* before = form.findChild<QWidget*>("Sort_FullCapacity_DieFail_LE")) QWidget::setTabOrder(before, button);
  }
  ConnectGuarded(button, &QPushButton::clicked, &form, [&form] { OpenNandIndexWindow(form); });
}
