#pragma once
// "Flash Auto Detect Result": the flash parts whose ID the drive reported,
// one to five of which the operator chooses. Closing makes their IDs the
// accepted ones and applies the primary part through the main window's own
// part selection. Created once at start and shown modally by the auto-detect.
#include <QDialog>

class QLabel;
class QListWidget;
class QPushButton;
class TLabeledEdit;

class TFlashDetectInfoForm : public QDialog {
  Q_OBJECT
 public:
  explicit TFlashDetectInfoForm(QWidget* parent = nullptr);

  void FormShow();
  void FlashTypeListBoxClick();
  void FormClose();
  void CloseButtonClick();

  void done(int result) override;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  QWidget* MainWindow() const;
  int CandidateCount() const;

  QLabel* FlashPartNumberLabel_ = nullptr;
  TLabeledEdit* VendorLabeledEdit_ = nullptr;
  TLabeledEdit* ChannelBankLabeledEdit_ = nullptr;
  QListWidget* FlashTypeListBox_ = nullptr;
  QLabel* Hybrid_Lab_ = nullptr;
  QPushButton* CloseButton_ = nullptr;
};

// The auto-detect's last step: shows the window modally.
void ShowFlashDetectInfo();
