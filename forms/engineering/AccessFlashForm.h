#pragma once
// "Read/Write/Erase Flash": one drive's pages, blocks, RAM and flash IDs
// through its GDP image, and the interface pattern test ("Nand Sweep").
// Created once at start, shown modally for one port; the device work runs
// on a worker (run/engineering/AccessFlash) while the window keeps painting.
#include <QDialog>
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <stop_token>
#include <string>

class QCheckBox;
class QFrame;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QTableWidget;
class QTreeWidget;
class TLabeledEdit;
class TRadioGroup;

class TAccessFlashForm : public QDialog {
  Q_OBJECT
 public:
  explicit TAccessFlashForm(QWidget* parent = nullptr);

  uint8_t bInstanceAccessFlash = 0;  // 0-based port
  uint8_t m_bLDPCmode = 0;
  uint8_t m_bScramble = 0;
  uint8_t m_bFlashType = 0;

  void Grid_Init();
  // Target 0-3 the channel grids, 4 the write grid, 5 the erase grid.
  void ShowData(const uint8_t* data, size_t length, int target);

  void FormShow();
  void Read_BtnClick();
  void Write_BtnClick();
  void Erase_BtnClick();
  void EraseAll_BtnClick();
  void ReadSRAM_BtnClick();
  void GetID_btnClick();
  void ClearReaddata_btnClick();
  void ClearWritedata_btnClick();
  void ClearErasedata_btnClick();
  void Sweep_loadpattern_BtnClick();
  void Sweep_start_BtnClick();
  void Stop_BtnClick();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void SetLamp(QFrame* lamp, const char* colour);
  bool Number(TLabeledEdit* edit, int64_t& value);
  bool Confirm(const std::string& what);
  void Work(bool stoppable, const std::function<void(std::stop_token)>& work);

  QTabWidget* pages_ = nullptr;
  std::array<QTableWidget*, 6> grids_{};
  QFrame* Shape1 = nullptr;
  QFrame* Shape2 = nullptr;
  QFrame* Shape3 = nullptr;
  TLabeledEdit *ReadBank_ = nullptr, *ReadBlock_ = nullptr, *ReadPage_ = nullptr;
  TRadioGroup *Channel_RG = nullptr, *Read_RG = nullptr, *Read_FlashType_RG = nullptr;
  QCheckBox* ReadScramble_CBox = nullptr;
  QPlainTextEdit* Memo1 = nullptr;
  TLabeledEdit *WriteChannel_ = nullptr, *WriteBank_ = nullptr, *WriteBlock_ = nullptr, *WritePage_ = nullptr;
  TLabeledEdit* Writepattern_ = nullptr;
  TRadioGroup *Write_RG = nullptr, *Write_FlashType_ = nullptr;
  QCheckBox* WriteScramble_CBox = nullptr;
  TLabeledEdit *EraseChannel_ = nullptr, *EraseBank_ = nullptr, *EraseBlock_ = nullptr;
  QTreeWidget* FlashID_View = nullptr;
  TLabeledEdit *Sweep_blk_LE = nullptr, *Sweep_pg_LE = nullptr, *Sweep_Loop_LE = nullptr;
  TRadioGroup* Sweep_RG = nullptr;
  QPlainTextEdit* Memo2 = nullptr;
  QPlainTextEdit* Memo3 = nullptr;
  QPushButton* Stop_Btn = nullptr;
  std::stop_source stop_;
  // The window's own pattern choice: no other window's path reaches it.
  std::string patternPath_;
  bool loadPattern_ = false;
};

// Opens the window for the drive on `port` (0-based), modally.
void ShowAccessFlashForm(int port);
