/*
 * ShowBarcodeWindow finds the window by name, gives it the port and blocks in exec() until OK or
 * Cancel. The barcode kind comes from the global nBarcodeInputType, which must be set before the
 * window is shown. showEvent prepares the label and edit for that kind, and OKButtonClick stores
 * the text under it.
 */
#include "forms/BarcodeWindow.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "base/Logger.h"
#include "base/Secrets.h"
#include "forms/ProgramWindows.h"

TBarcodeInputBoxForm::TBarcodeInputBoxForm(QWidget* parent) : QDialog(parent) {
  setObjectName("BarcodeInputBoxForm");
  setWindowTitle("Barcode");
  setModal(true);
  auto* layout = new QVBoxLayout(this);
  label_ = new QLabel(this);
  label_->setObjectName("BarcodeLabel");
  edit_ = new QLineEdit(this);
  edit_->setObjectName("BarcodeEdit");
  layout->addWidget(label_);
  layout->addWidget(edit_);
  auto* buttons = new QHBoxLayout;
  auto* ok = new QPushButton("OK", this);
  ok->setObjectName("OKButton");
  ok->setDefault(true);  // a scanner ends its text with Enter
  auto* cancel = new QPushButton("Cancel", this);
  cancel->setObjectName("CancelButton");
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  layout->addLayout(buttons);
  connect(ok, &QPushButton::clicked, this, &TBarcodeInputBoxForm::OKButtonClick);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TBarcodeInputBoxForm::showEvent(QShowEvent* event) {
  // Taken once per showing, so the label, the length limit and the stored kind agree even if the
  // global changes while the window is open.
  kind_ = nBarcodeInputType;
  label_->setText(QString("Port %1  %2").arg(m_SelectedPort).arg(BarcodeLabel(kind_)));
  // The same window serves every port, so the previous port's text would otherwise still be there.
  edit_->clear();
  edit_->setMaxLength(static_cast<int>(BarcodeMaxLength(kind_)));
  edit_->setFocus();
  QDialog::showEvent(event);
}

void TBarcodeInputBoxForm::OKButtonClick() {
  const std::string text = edit_->text().toStdString();
  // A PSID goes to the log only in masked form; StoreBarcode gets the full text.
  const std::string shown = kind_ == BarcodeKind::Psid ? MaskedSecret(text) : text;
  MptDbgPrint("######### - Port %d %s barcode: %s\n", m_SelectedPort, BarcodeLabel(kind_), shown.c_str());
  // The window counts ports from 1 and the store from 0: Port 3 on the label is index 2 here.
  StoreBarcode(m_SelectedPort - 1, kind_, text);
  accept();
}

void ShowBarcodeWindow(int port, BarcodeKind kind) {
  auto* window = ProgramWindow<TBarcodeInputBoxForm>("BarcodeInputBoxForm");
  if (!window) {
    MptDbgPrint("######### - Port %d: no barcode window for the %s\n", port + 1, BarcodeLabel(kind));
    return;
  }
  window->m_SelectedPort = port + 1;
  window->exec();
}
