#pragma once
// The barcode window: asks for one barcode (serial number, WWN, PPID or
// PSID, by nBarcodeInputType) of port m_SelectedPort and stores what was
// scanned; Cancel stores nothing. Shown modally by the rescan.
#include <QDialog>

#include "run/Barcodes.h"

class QLabel;
class QLineEdit;
class QPushButton;

class TBarcodeInputBoxForm : public QDialog {
  Q_OBJECT
 public:
  explicit TBarcodeInputBoxForm(QWidget* parent = nullptr);

  int32_t m_SelectedPort = 0;    // 1-based
  int32_t m_SelectedDevice = 0;  // the device number (other input modes)

  QLineEdit* BarcodeEdit() const { return edit_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void OKButtonClick();

  QLabel* label_;
  QLineEdit* edit_;
  BarcodeKind kind_ = BarcodeKind::SerialNumber;
};

// The rescan's question for `port` (0-based): shows the window modally.
// Without the window nothing is asked (logged); the text stays empty.
void ShowBarcodeWindow(int port, BarcodeKind kind);
