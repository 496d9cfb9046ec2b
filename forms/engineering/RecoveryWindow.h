#pragma once
// The Recovery window of one drive running the GDP image (the port panels'
// Recovery button opens it): the drive's identity from the firmware page of
// its code blocks, "BackUp Data" into a folder under the chosen directory
// and "Download Data" from a chosen Index.bin, optionally with the tool's
// own system firmware ("Change SYS FW"). The drive work runs on a worker
// while the window shows its progress; the steps are run/engineering/RecoveryData.
#include <QDialog>
#include <functional>
#include <string>

class QCheckBox;
class QFileSystemModel;
class QGroupBox;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTreeView;
class TLabeledEdit;

class TRDT_INISettingForm : public QDialog {
  Q_OBJECT
 public:
  explicit TRDT_INISettingForm(QWidget* parent = nullptr);

  void FormShow();
  void Button1Click();  // BackUp Data
  void Button2Click();  // Download Data

  // The directory the backup folder goes under (the program folder until
  // one is chosen in DirectoryListBox1).
  std::string ChosenDirectory() const;
  void SetChosenDirectory(const std::string& directory);

  QProgressBar* Gauge1;
  QProgressBar* Gauge2;
  QPlainTextEdit* Memo1;
  QPushButton* Button1;
  QGroupBox* DeviceInformationGroupBox;
  TLabeledEdit* ModelNumLabeledEdit;
  TLabeledEdit* FWVerLabeledEdit;
  TLabeledEdit* SerialNumLabeledEdit;
  TLabeledEdit* CapacityLabeledEdit;
  TLabeledEdit* FWInfoLabeledEdit;
  QPushButton* Button2;
  QCheckBox* ChangeFW_CB;
  QTreeView* DirectoryListBox1;

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  // Runs `work` for the window's port on a worker while the window paints
  // and takes no input, with the other ports' drive commands disabled.
  void RunDriveWork(const std::function<void()>& work);
  // A progress report from the worker, applied on the window's thread.
  void ReportProgress(QProgressBar* gauge, int percent);
  uint8_t Port() const;
  // The folder list's model, made at the first show (or choice): rooted at
  // "/" it reads and watches folders, work a start-up should not pay for.
  void SetUpDirectoryModel();

  QFileSystemModel* directories_ = nullptr;
  std::string openDialogFolder_;  // the file choice's initial directory
};

// Shows the Recovery window modally for port g_nCurrentPort.
void ShowRecoveryWindow();
