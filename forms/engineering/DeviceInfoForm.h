#pragma once
// "Device Info": one drive's identity, capacity and firmware text, and the
// flash ID of every CE with the flash-module scan's verdict. Created once
// at start, shown modally for the port in g_nCurrentPort; the drive is read
// on a worker (run/engineering/DeviceInfo) while the window keeps painting.
#include <QDialog>
#include <array>

class QLabel;
class QPlainTextEdit;
class QTabWidget;
class QTreeWidget;
class TLabeledEdit;

class TDeviceInfoForm : public QDialog {
  Q_OBJECT
 public:
  explicit TDeviceInfoForm(QWidget* parent = nullptr);

  void FormShow();
  // Runs before the page changes, with the page being left.
  void DeviceInfoPageControlChanging(int leaving);
  void ShowSSDInfo() {}

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void ReadFlashIds();
  void ClearFlashIdViews();

  QTabWidget* DeviceInfoPageControl = nullptr;
  QWidget *TabSheet1 = nullptr, *TabSheet2 = nullptr, *TabSheet3 = nullptr, *TabSheet4 = nullptr,
          *TabSheet5 = nullptr;
  TLabeledEdit* FWInfoLabeledEdit = nullptr;
  QLabel* Label1 = nullptr;
  TLabeledEdit *ModelNumLabeledEdit = nullptr, *FWVerLabeledEdit = nullptr, *SerialNumLabeledEdit = nullptr,
               *CapacityLabeledEdit = nullptr;
  QTreeWidget* FlashIDListView = nullptr;
  std::array<QPlainTextEdit*, 4> m_CHMemo{};
  std::array<QPlainTextEdit*, 3> otherMemos_{};
  // OnChanging stands on currentChanged: the page left is the one remembered here.
  int current_ = 0;
  bool changing_ = false;
};

// Opens the window for the drive on `port` (0-based): g_nCurrentPort := port + 1.
void ShowDeviceInfoForm(int port);
