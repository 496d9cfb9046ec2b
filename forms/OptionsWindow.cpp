/*
 * Builds the options dialog and lets the rescan write a port number into its device edits.
 * CapturePortNumber checks the conditions and walks the edits, while CapturedDeviceText decides
 * each new text without touching a widget. The user picks the target edit by leaving the focus in
 * it.
 */
#include "forms/OptionsWindow.h"

#include <QCheckBox>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include "forms/LabeledEdit.h"
#include "forms/ProgramWindows.h"
#include "settings/ApIniState.h"

TOptionsForm::TOptionsForm(QWidget* parent) : QDialog(parent) {
  setObjectName("OptionsForm");
  setWindowTitle("Options");
  auto* layout = new QVBoxLayout(this);
  AutoCapturePortNumCheckBox = new QCheckBox("Auto capture port number", this);
  AutoCapturePortNumCheckBox->setObjectName("AutoCapturePortNumCheckBox");
  layout->addWidget(AutoCapturePortNumCheckBox);
  PageControl = new QTabWidget(this);
  PageControl->setObjectName("PageControl");
  // Created without a parent because addTab hands the page to the tab widget.
  TabSheet2 = new QWidget;
  TabSheet2->setObjectName("TabSheet2");
  PageControl->addTab(TabSheet2, "Device Mapping");
  PageControl->tabBar()->setVisible(false);  // the page shows without its tab
  for (int d = 0; d < 16; ++d) {
    auto* edit = new TLabeledEdit(TabSheet2);
    edit->setObjectName(QString("Device%1LabeledEdit").arg(d + 1));
    edit->SetLabelText(QString("Device %1").arg(d + 1));
    // Two columns of eight: d = 9 falls in column 1, row 1, at x 240 and y 36. The 80 pixels on
    // the left leave room for the caption.
    edit->setGeometry(80 + (d / 8) * 160, 8 + (d % 8) * 28, 60, 22);
    edit->setText("0");
    DeviceLabeledEdit[static_cast<size_t>(d)] = edit;
  }
  layout->addWidget(PageControl);
  ApplyButton = new QPushButton("Apply", this);
  ApplyButton->setObjectName("ApplyButton");
  ApplyButton->setEnabled(false);
  layout->addWidget(ApplyButton);
  resize(400, 340);
}

// For port 2 the number is "3": the focused edit takes it, another edit holding "3" falls back to
// "0", and one holding "5" keeps it.
std::string CapturedDeviceText(bool hasFocus, const std::string& text, int port) {
  const std::string number = std::to_string(port + 1);
  if (hasFocus) return number;
  if (text == number) return "0";
  return text;
}

void CapturePortNumber(int port, int32_t connectedDrives) {
  auto* options = ProgramWindow<TOptionsForm>("OptionsForm");
  if (!options || !options->AutoCapturePortNumCheckBox->isChecked()) return;
  if (connectedDrives != 1 || AP_INIState.EnBarCode || AP_INIState.EnBarCodeWWN) return;
  // The labeled edits placed directly on the page, whichever they are.
  for (auto* edit : options->TabSheet2->findChildren<TLabeledEdit*>(Qt::FindDirectChildrenOnly)) {
    // focusWidget() is null when no widget of the program has the focus; then no edit takes the
    // number, but one already holding it is still reset to "0".
    const bool focused = QApplication::focusWidget() == edit;
    edit->setText(QString::fromStdString(CapturedDeviceText(focused, edit->text().toStdString(), port)));
    options->ApplyButton->setEnabled(true);
  }
}
