/*
 * Builds the eight threshold edits from one table and sends their values to the board over HID.
 * The table's order runs through everything: the edits, their names in error texts and the texts
 * passed to ReadThresholds share one index, with 0 to 3 in the stable group and 4 to 7 in the
 * sorting group. The library is loaded before the window opens and again at each show, and Set
 * sends only when ReadThresholds yields values.
 */
#include "forms/engineering/SetCurrentThresholdWindow.h"

#include <QGroupBox>
#include <QLabel>
#include <QLocale>
#include <QPushButton>

#include "base/Logger.h"
#include "forms/widgets/GuardedSlots.h"
#include "forms/widgets/LabeledEdit.h"
#include "forms/widgets/ProgramWindows.h"
#include "platform/DialogService.h"

namespace {

struct EditRow {
  const char* name;
  const char* label;
  const char* text;
};
// Reordering rows changes which value goes into which place; the first four must stay the stable
// ones, as the constructor and SetButtonClick split at index 4.
constexpr EditRow kEdits[kThresholdCount] = {
    {"Stable_UM1_NVCCLabeledEdit", "UM1_NVCC:", "500.0"},   {"Stable_UM2_NVCCLabeledEdit", "UM2_NVCC:", "500.0"},
    {"Stable_UM1_NVCCQLabeledEdit", "UM1_NVCCQ:", "200.0"}, {"Stable_UM2_NVCCQLabeledEdit", "UM2_NVCCQ:", "200.0"},
    {"Sorting_UM1_NVCCLabeledEdit", "UM1_NVCC:", "500.0"},  {"Sorting_UM2_NVCCLabeledEdit", "UM2_NVCC:", "500.0"},
    {"Sorting_UM1_NVCCQLabeledEdit", "UM1_NVCCQ:", "200.0"}, {"Sorting_UM2_NVCCQLabeledEdit", "UM2_NVCCQ:", "200.0"},
};

void Box(const std::string& text) { platform::Dialogs().ShowMessage(platform::MessageKind::Plain, "", text); }

}  // namespace

TSetCurrentThresholdForm::TSetCurrentThresholdForm(QWidget* parent)
    : QDialog(parent), hid_(platform::NewSystemHidDevice()) {
  setObjectName("SetCurrentThresholdForm");
  setWindowTitle("Set Current Threshold");
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint |
                 Qt::WindowCloseButtonHint);
  setFixedSize(544, 272);
  StableStatusGroupBox = NamedAt(new QGroupBox("Stable Status", this), "StableStatusGroupBox", {12, 12, 254, 196});
  SortingGroupBox = NamedAt(new QGroupBox("Storting Status", this), "SortingGroupBox", {278, 12, 254, 196});
  for (int i = 0; i < kThresholdCount; ++i) {
    QGroupBox* group = i < 4 ? StableStatusGroupBox : SortingGroupBox;
    // Rows restart in the second group: index 5 is its second row, at 30 + 1 * 40 = 70.
    const int top = 30 + (i % 4) * 40;
    auto* edit = NamedAt(new TLabeledEdit(group), kEdits[i].name, {110, top, 96, 24});
    edit->SetLabelText(kEdits[i].label);
    edit->setText(kEdits[i].text);
    ThresholdEdits[static_cast<size_t>(i)] = edit;
    mALabels[static_cast<size_t>(i)] =
        NamedAt(new QLabel("mA", group), QString("mALabel%1").arg(i + 1).toLatin1().constData(), {212, top + 4, 30, 16});
  }
  SetButton = NamedAt(new QPushButton("Set", this), "SetButton", {432, 224, 100, 32});
  QFont bold = SetButton->font();
  bold.setBold(true);
  SetButton->setFont(bold);
  // Dialog buttons are auto-default otherwise, and Enter in an edit would press Set and send the
  // values.
  SetButton->setAutoDefault(false);
  ConnectGuarded(SetButton, &QPushButton::clicked, this, &TSetCurrentThresholdForm::SetButtonClick);
  CentreOnScreen(*this);
}

void TSetCurrentThresholdForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  FormShow();
}

void TSetCurrentThresholdForm::FormShow() {
  // Load() returns an error text; empty means the library is there.
  if (!hid_->Load().empty()) {
    Box("You must have hidapi.dll installed to use this component");
    return;
  }
  MptDbgPrint("Load hidapi.dll success!\n");
}

void TSetCurrentThresholdForm::SetButtonClick() {
  std::array<std::string, kThresholdCount> texts, names;
  for (size_t i = 0; i < texts.size(); ++i) {
    texts[i] = ThresholdEdits[i]->text().toStdString();
    // The group title tells apart edits with equal labels, and chopped(1) drops the colon: "Stable
    // Status UM1_NVCC".
    names[i] = (i < 4 ? StableStatusGroupBox : SortingGroupBox)->title().toStdString() + " " +
               ThresholdEdits[i]->EditLabel()->text().chopped(1).toStdString();
  }
  const QString separator = QLocale().decimalPoint();
  // Only a one-character ASCII separator is taken from the locale, such as a comma; a longer or
  // non-ASCII one falls back to the point.
  const char decimal = separator.size() == 1 && separator[0].unicode() < 0x80 ? static_cast<char>(separator[0].unicode()) : '.';
  const ThresholdReading reading = ReadThresholds(texts, names, decimal);
  if (!reading.values) {
    platform::ShowError(reading.error);
    return;
  }
  const ThresholdSendResult sent = SendThresholds(*hid_, *reading.values);
  Box(sent.text);
  // The write's line follows the operator's dismissal of the box.
  if (sent.outcome == ThresholdSend::WriteFailed || sent.outcome == ThresholdSend::Written)
    MptDbgPrint("%s\n", sent.text.c_str());
}

void SetCurrentThresholdClick() {
  auto* form = ProgramWindow<TSetCurrentThresholdForm>("SetCurrentThresholdForm");
  if (!form) return;
  if (!form->Hid().Load().empty()) {
    Box("Can't find hidapi.dll!");
    return;
  }
  form->exec();
}
