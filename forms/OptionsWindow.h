#pragma once
// The options window, as far as the rescan uses it: "Auto capture port
// number" and the page "Device Mapping" with the device-number edits
// Device1LabeledEdit .. Device16LabeledEdit, and "Apply". The rest of the
// window comes with the options themselves.
#include <QDialog>
#include <array>
#include <string>

class QCheckBox;
class QPushButton;
class QTabWidget;
class TLabeledEdit;

class TOptionsForm : public QDialog {
  Q_OBJECT
 public:
  explicit TOptionsForm(QWidget* parent = nullptr);

  QCheckBox* AutoCapturePortNumCheckBox;
  QTabWidget* PageControl;
  QWidget* TabSheet2;
  std::array<TLabeledEdit*, 16> DeviceLabeledEdit{};
  QPushButton* ApplyButton;
};

// What one device-number edit shows after the capture of the 1-based
// `port`: the port when the edit has the focus; "0" when it held the port
// (no other device keeps it); else unchanged.
std::string CapturedDeviceText(bool hasFocus, const std::string& text, int port);

// The rescan's port-number capture for the active port `port` (0-based):
// with "Auto capture port number" ticked, exactly one drive connected and
// neither serial-number nor WWN barcodes on, every labeled edit placed
// directly on "Device Mapping" follows CapturedDeviceText and "Apply" is
// enabled. Does nothing without the window.
void CapturePortNumber(int port, int32_t connectedDrives);
