#pragma once
// "Test Sequence Setting": DRAM pattern files chosen from one folder into
// the selection slots, and a test mode (minutes, loops or normal); "Done"
// keeps the choice in the settings record. Created once; the boxes, slots
// and ticks persist between showings.
#include <QDialog>
#include <filesystem>
#include <vector>

#include "forms/engineering/DramPatterns.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QScrollArea;

class TDRAMTestForm : public QDialog {
  Q_OBJECT
 public:
  explicit TDRAMTestForm(QWidget* parent = nullptr);

  QLineEdit* DirectoryEdit;
  QPushButton* DirectoryButton;
  QListWidget* FileListBox1;
  QRadioButton* SetMinBtn;
  QRadioButton* SetCirdeBtn;
  QRadioButton* NormalBtn;
  QLineEdit* SetMinEdit;
  QLineEdit* SetCirdeEdit;
  QLabel* Lab01;
  QScrollArea* Check_ScrollBox;
  QScrollArea* Select_ScrollBox;
  QCheckBox* Sample_CkB_0;
  QCheckBox* Sample_CkB_1;
  QLabel* Selectpat_Lab;
  QPushButton* DreamTestCancelbtn;
  QPushButton* DreamTestDonebtn;

  // The folder the list shows; a new folder lists its files and rebuilds
  // the boxes, the folder shown already changes nothing.
  void SetDirectory(const std::filesystem::path& folder);
  const std::filesystem::path& Directory() const { return folder_; }
  const DramPatternSlots& Slots() const { return slots_; }

  void UpdateUIBox();
  void ClearUI();
  void FormShow();
  void FileListBox1Change();
  void NormalBtnClick();
  void Sample_CkB_0Click(QCheckBox* box, bool ticked);
  void DreamTestDonebtnClick();
  void DreamTestCancelbtnClick();
  void DirectoryButtonClick();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void MakeSlotLabels();
  void ShowSlots();
  void EnableForMode();
  void TakeStoredFolder();

  std::filesystem::path folder_;
  std::vector<std::string> files_;
  std::vector<QCheckBox*> boxes_;
  std::vector<QLabel*> labels_;
  DramPatternSlots slots_;
};
