// The flash access and device information windows, offscreen and by control
// name, against a simulated GDP image: confirmations, range refusals, the
// read lamp and memo, the erase read-back's mode, the pattern test's memos
// and the device window's pages.
#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTreeWidget>
#include <atomic>
#include <fstream>

#include "../run/AccessFlashFixture.h"
#include "MainFormFixture.h"
#include "forms/engineering/AccessFlashForm.h"
#include "forms/widgets/AuxWindowPort.h"
#include "forms/engineering/DeviceInfoForm.h"
#include "forms/widgets/LabeledEdit.h"
#include "forms/widgets/SettingsView.h"

namespace {

// Drives the flash access and device information windows by control name over a simulated drive,
// and judges them by their texts and lamps and by the commands that reached the drive. The shared
// fixture hooks the drive so that commands_ counts each command, while Calls() searches the
// drive's own record of vendor calls for one opcode. The flash access fixture shows its window in
// SetUp and zeroes commands_ afterwards, so a test's count starts with its own clicks. The device
// information fixture only builds its window, because its tests first arrange the drive and
// settings that FormShow will meet.
class DeviceWindowsTest : public AccessFlashPortTest {
 protected:
  void SetUp() override {
    App();
    AccessFlashPortTest::SetUp();
    drive_->SetCommandHook([this](const platform::ScsiCommand&, std::stop_token) { ++commands_; });
  }
  void TearDown() override {
    // The hook holds a pointer to this fixture, so it is replaced with an empty one before the
    // base takes its part down; nothing can then count into a fixture that is going away.
    drive_->SetCommandHook({});
    AccessFlashPortTest::TearDown();
  }

  // findChild searches the whole tree below the window, so a control is found whichever page it
  // sits on, provided that both its name and its type match. The check is an EXPECT because ASSERT
  // cannot be used in a function that returns a value.
  template <class W>
  W* Find(QWidget& form, const char* name) {
    W* w = form.findChild<W*>(name);
    EXPECT_NE(w, nullptr) << name;
    return w;
  }
  void Type(QWidget& form, const char* name, const char* text) { Find<TLabeledEdit>(form, name)->setText(text); }
  void Click(QWidget& form, const char* name) { Find<QPushButton>(form, name)->click(); }
  // Each comparison adds 1 for a match and 0 otherwise. The drive's record is separate from
  // commands_, so zeroing that counter leaves earlier calls, such as those of the window's
  // showing, in this count.
  int Calls(uint8_t opcode) {
    int n = 0;
    for (const auto& call : drive_->VendorCalls()) n += call.opcode == opcode;
    return n;
  }

  // Atomic, so the hook may count on another thread than the one that reads the total.
  std::atomic<int> commands_{0};
};

class AccessFlashWindowTest : public DeviceWindowsTest {
 protected:
  void SetUp() override {
    DeviceWindowsTest::SetUp();
    form_ = std::make_unique<TAccessFlashForm>();
    // The port must be set before FormShow, which puts it in the title. It counts from 0 here, and
    // the title shows it plus one.
    form_->bInstanceAccessFlash = kPort;
    form_->FormShow();
    commands_ = 0;  // the showing's mode question
  }
  // The lamp's colour is kept as a property on the frame, so it can be compared as a word without
  // drawing anything.
  QString Lamp(const char* name) { return Find<QFrame>(*form_, name)->property("lampColour").toString(); }
  QString Memo(const char* name) { return Find<QPlainTextEdit>(*form_, name)->toPlainText(); }
  void WriteTarget(const char* channel, const char* bank, const char* block, const char* page) {
    Type(*form_, "WriteChannel_LabEdit", channel);
    Type(*form_, "WriteBank_LabEdit", bank);
    Type(*form_, "WriteBlock_LabEdit", block);
    Type(*form_, "WritePage_LabEdit", page);
  }

  std::unique_ptr<TAccessFlashForm> form_;
};

// The count of 0x87 calls covers the showing too, since Calls() reads the drive's full record and
// not the counter that SetUp cleared.
TEST_F(AccessFlashWindowTest, ShowingNamesThePortAndLoadsNothingUnderGdp) {
  EXPECT_EQ(form_->windowTitle(), QString("Access Flash (Port: %1)").arg(kPort + 1));
  EXPECT_EQ(Lamp("Shape1"), "silver");
  EXPECT_EQ(Calls(0x87), 0);  // no image written to RAM
}

// The three questions are scripted in the order of the clicks and each is answered no. The total
// of all commands is checked, not just erases and writes, so even a harmless query sent before the
// answer would fail the test.
TEST_F(AccessFlashWindowTest, NoToAConfirmationSendsNothing) {
  ScriptedDialogs dialogs;
  dialogs.ExpectQuestion("erase block 5 (channel 1, bank 0)", false)
      .ExpectQuestion("erase every block", false)
      .ExpectQuestion("write page 2 of block 5 (channel 1, bank 0)", false);
  Type(*form_, "EraseChannel_LabEdit", "1");
  Type(*form_, "EraseBank_LabEdit", "0");
  Type(*form_, "EraseBlock_LabEdit", "5");
  Click(*form_, "Erase_Btn");
  Click(*form_, "EraseAll_Btn");
  WriteTarget("1", "0", "5", "2");
  Click(*form_, "Write_Btn");
  EXPECT_EQ(commands_, 0);
}

// The errors are scripted in click order, one for each click. Every refusal must come before the
// first command, and must leave the memo and the lamp as they were.
TEST_F(AccessFlashWindowTest, OutOfRangeOrNoNumberIsRefusedUnsent) {
  ScriptedDialogs dialogs;
  dialogs.ExpectError("Channel 5 is outside the part's 4 channels.")
      .ExpectError("Page 128 is outside the page table (0 to 127).")
      .ExpectError("Block 64 is outside the part's 64 blocks.")
      .ExpectError("'0x' is not a valid integer value");
  WriteTarget("5", "0", "1", "0");
  Click(*form_, "Write_Btn");
  // Only the channel and the page change; bank 0 and block 1 stay from WriteTarget. With the
  // channel now in range, the check gets as far as page 128, one past the last page, 127.
  Type(*form_, "WriteChannel_LabEdit", "0");
  Type(*form_, "WritePage_LabEdit", "128");
  Click(*form_, "Write_Btn");
  Type(*form_, "ReadBank_LabEdit", "0");
  // Hexadecimal text is accepted: 0x40 is 64, the first number past blocks 0 to 63.
  Type(*form_, "ReadBlock_LabEdit", "0x40");
  Type(*form_, "ReadPage_LabEdit", "0");
  Click(*form_, "Read_Btn");
  Click(*form_, "Sweep_start_Btn");  // the default "0x" texts
  EXPECT_EQ(commands_, 0);
  EXPECT_TRUE(Memo("Memo2").isEmpty());
  EXPECT_EQ(Lamp("Shape1"), "silver");
}

// With bMPChannel at 2, one click reads two channels. The planted fault leaves its line in Memo1,
// yet the lamp ends green because the last read's outcome replaces the one before.
TEST_F(AccessFlashWindowTest, ReadAllOnTwoChannelsLeavesTheLastLampAndTheOtherGrids) {
  AP_Flash.bMPChannel = 2;
  diag_->SetPageFault(0, 0, 3, sim::ControllerModes::PageFault::ReadCommandFails);
  Type(*form_, "ReadBank_LabEdit", "0");
  Type(*form_, "ReadBlock_LabEdit", "2");
  Type(*form_, "ReadPage_LabEdit", "3");
  Click(*form_, "Read_Btn");
  EXPECT_EQ(Lamp("Shape1"), "green");
  EXPECT_EQ(Memo("Memo1"),
            "Fail!!! Access Flash Read_BtnClick ch = 4,bk0 = 0,blk0 = 2,pg0 = 3,m_bLDPCmode = 0 ");
  auto* ch1 = Find<QTableWidget>(*form_, "CH1_StringGrid");
  // 16 * 512 is 8192 bytes; at 16 bytes a row that makes 512 rows, and the heading row brings it
  // to 513.
  EXPECT_EQ(ch1->rowCount(), 16 * 512 / 16 + 1);
  EXPECT_EQ(ch1->item(0, 0)->text(), "Offset (h)");
  auto* ch2 = Find<QTableWidget>(*form_, "CH2_StringGrid");
  // This grid belongs to a channel outside the two that were read, so it keeps its 33 rows: the
  // heading and 32 more. Row 1 stands for offset 0, so row 2 starts at 0x10.
  EXPECT_EQ(ch2->rowCount(), 33);
  EXPECT_EQ(ch2->item(2, 0)->text(), "0x00000010");
  EXPECT_EQ(Calls(0x89), 2);
}

TEST_F(AccessFlashWindowTest, WriteShowsTheReadBackAndEraseReadsWithoutTheTlcBit) {
  ScriptedDialogs dialogs;
  dialogs.ExpectQuestion("write page 4", true).ExpectQuestion("erase block 6", true);
  Find<TRadioGroup>(*form_, "Write_FlashType_")->SetItemIndex(1);  // TLC, data rate: 0x11
  WriteTarget("2", "0", "6", "4");
  Click(*form_, "Write_Btn");
  EXPECT_EQ(Lamp("Shape2"), "green");
  // Row 0 is the heading and column 0 the offset, so item (1, 1) is the first byte read back.
  EXPECT_EQ(Find<QTableWidget>(*form_, "Write_StringGrid")->item(1, 1)->text(), "55");

  // Both read groups go to their second choice, so a TLC bit carried into the erase's read-back
  // would show there as 0x11 instead of the expected 1.
  Find<TRadioGroup>(*form_, "Read_FlashType_RG")->SetItemIndex(1);
  Find<TRadioGroup>(*form_, "Read_RG")->SetItemIndex(1);
  Type(*form_, "EraseChannel_LabEdit", "2");
  Type(*form_, "EraseBank_LabEdit", "0");
  Type(*form_, "EraseBlock_LabEdit", "6");
  Click(*form_, "Erase_Btn");
  const auto calls = drive_->VendorCalls();
  // The record also holds the calls of the write above, so a 0x89 is judged only after the 0x8B
  // has been met. readBack proves that such a read was found; without it, a missing read-back
  // would pass unnoticed.
  bool afterErase = false, readBack = false;
  for (const auto& call : calls) {
    if (call.opcode == 0x8B) afterErase = true;
    if (afterErase && call.opcode == 0x89) {
      EXPECT_EQ(call.Param(9), 1);  // the read tab's rate, no 0x10
      // The two parameters form one 16-bit number, high byte first, so both bytes must be zero.
      EXPECT_EQ(call.Param(7) << 8 | call.Param(8), 0);
      readBack = true;
    }
  }
  EXPECT_TRUE(readBack);
  EXPECT_EQ(Find<QTableWidget>(*form_, "Erase_StringGrid")->rowCount(), 16 * 512 / 16 + 1);
}

TEST_F(AccessFlashWindowTest, EraseAllReportsItsFailedErases) {
  AP_INIState.bMaxChNum = 4;  // the broadcast address reaches every channel and bank
  AP_INIState.bMaxCENum = 2;
  AP_INIState.werasedelaySec = 0;
  // One planted failure must come out as a count of exactly 1 in the closing message.
  diag_->Nand().FailErase(1, 0, 4);
  ScriptedDialogs dialogs;
  dialogs.ExpectQuestion("erase every block", true)
      .ExpectMessage(platform::MessageKind::Information, "", "Erase All Block: 1 erases failed.");
  Click(*form_, "EraseAll_Btn");
}

TEST_F(AccessFlashWindowTest, AutoTestModeWritesNothingAndSaysSo) {
  AP_INIState.EnAutoTestMode = 1;
  ScriptedDialogs dialogs;
  // Only this message is scripted, with no question before it: in this mode the click goes
  // straight to the notice.
  dialogs.ExpectMessage(platform::MessageKind::Information, "", "AutoTestMode is on: Write Page wrote nothing.");
  WriteTarget("0", "0", "1", "0");
  Click(*form_, "Write_Btn");
  EXPECT_EQ(commands_, 0);
}

// The RAM view takes 4096 / 16 = 256 rows plus the heading. In the ID list the fourth entry is
// numbered 4 in its first column, which counts from 1, while its third column holds 3.
TEST_F(AccessFlashWindowTest, RamViewAndIdListAndClear) {
  Click(*form_, "ReadSRAM_Btn");
  EXPECT_EQ(Find<QTableWidget>(*form_, "CH0_StringGrid")->rowCount(), 4096 / 16 + 1);
  Click(*form_, "GetID_btn");
  auto* ids = Find<QTreeWidget>(*form_, "FlashID_View");
  ASSERT_EQ(ids->topLevelItemCount(), 4);
  EXPECT_EQ(ids->topLevelItem(3)->text(0), "4");
  EXPECT_EQ(ids->topLevelItem(3)->text(2), "3");
  EXPECT_EQ(ids->topLevelItem(3)->text(3), "0x2C");
  // Puts text in the memo first, so that the clear has something to remove.
  Find<QPlainTextEdit>(*form_, "Memo1")->setPlainText("left");
  Click(*form_, "ClearWritedata_btn");
  EXPECT_TRUE(Memo("Memo1").isEmpty());
}

TEST_F(AccessFlashWindowTest, SweepWithAChosenPatternFillsBothMemos) {
  // The unnamed stream is destroyed at the end of this statement, which writes out and closes the
  // file before the window loads it.
  std::ofstream(folder_ / "mine.bin", std::ios::binary) << std::string(4096, '\x3C');
  diag_->SetJobBusyPolls(2);
  diag_->SetPatternErrors(1, 0, 17, 3);
  ScriptedDialogs dialogs;
  dialogs.ExpectOpenFile((folder_ / "mine.bin").string());
  Click(*form_, "Sweep_loadpattern_Btn");
  Type(*form_, "Sweep_blk_LE", "3");
  Type(*form_, "Sweep_pg_LE", "0x0");
  Type(*form_, "Sweep_Loop_LE", "100");
  Click(*form_, "Sweep_start_Btn");
  const QStringList lines = Memo("Memo2").split('\n');
  ASSERT_EQ(lines.size(), 1 + 4 + 2);
  // The planted numbers come back here: errors in 3 of the 100 loops, 17 bits in total. With no
  // other errors planted, Memo3's total is 17 as well.
  EXPECT_EQ(lines[2], "ErrorBitCnt[1][0] = (3/100)|(17) ");
  EXPECT_EQ(Memo("Memo3"), "TotalErrorBit = 17 ");
  for (const auto& call : drive_->VendorCalls())
    if (call.opcode == 0x4E) {
      // The file fills bytes 0 to 4095 of the data sent; the byte after its end must be zero, not
      // a repeat of the pattern.
      EXPECT_EQ(call.data[4095], 0x3C);
      EXPECT_EQ(call.data[4096], 0x00);
    }
}

// A reply without its mark must end the test with an error box and leave Memo2 empty, so that no
// figures appear for a run that gave none.
TEST_F(AccessFlashWindowTest, SweepThatEndsWithoutAResultSaysWhy) {
  diag_->SetJobBusyPolls(1);
  diag_->DropStatusMark(2);
  ScriptedDialogs dialogs;
  dialogs.ExpectError("The drive's reply lacked its mark: the pattern test gave no result.");
  Type(*form_, "Sweep_blk_LE", "1");
  Type(*form_, "Sweep_pg_LE", "0");
  Type(*form_, "Sweep_Loop_LE", "1");
  Click(*form_, "Sweep_start_Btn");
  EXPECT_TRUE(Memo("Memo2").isEmpty());
}

// ---- device information ----

class DeviceInfoWindowTest : public DeviceWindowsTest {
 protected:
  void SetUp() override {
    DeviceWindowsTest::SetUp();
    // This global counts ports from 1, unlike bInstanceAccessFlash. It outlives the test, so
    // TearDown puts it back to 0.
    g_nCurrentPort = kPort + 1;
    form_ = std::make_unique<TDeviceInfoForm>();
  }
  void TearDown() override {
    g_nCurrentPort = 0;
    DeviceWindowsTest::TearDown();
  }
  QString Text(const char* name) { return Find<TLabeledEdit>(*form_, name)->text(); }
  QTabWidget* Tabs() { return Find<QTabWidget>(*form_, "DeviceInfoPageControl"); }
  // indexOf gives -1 for a page that is not in the tab widget, and isTabVisible answers false for
  // that, so a removed page and a hidden one both count as not shown.
  bool TabShown(const char* name) { return Tabs()->isTabVisible(Tabs()->indexOf(Find<QWidget>(*form_, name))); }
  void Open(const char* name) { Tabs()->setCurrentWidget(Find<QWidget>(*form_, name)); }
  int Rows() { return Find<QTreeWidget>(*form_, "FlashIDListView")->topLevelItemCount(); }

  std::unique_ptr<TDeviceInfoForm> form_;
};

TEST_F(DeviceInfoWindowTest, GdpDriveShowsTheWarningInsteadOfTheFirmwareText) {
  form_->FormShow();
  EXPECT_EQ(form_->windowTitle(), QString("Device Info (Port: %1)").arg(kPort + 1));
  EXPECT_TRUE(Text("ModelNumLabeledEdit").startsWith("Corvenal GDP"));
  EXPECT_TRUE(Text("CapacityLabeledEdit").endsWith(" MB"));
  auto* label = Find<QLabel>(*form_, "Label1");
  // isHidden reads the label's own state; isVisible would also depend on the window being on
  // screen.
  EXPECT_FALSE(label->isHidden());
  EXPECT_EQ(label->text(), "Device is in Loader/GDP/RDT Mode!");
  EXPECT_TRUE(Find<TLabeledEdit>(*form_, "FWInfoLabeledEdit")->isHidden());
  EXPECT_FALSE(TabShown("TabSheet3"));
  EXPECT_FALSE(TabShown("TabSheet4"));
}

// When the identify fails, all four fields say so, and neither the mode warning nor the firmware
// text appears, since nothing was learned about the drive's mode.
TEST_F(DeviceInfoWindowTest, FailedIdentifyShowsFourFails) {
  PlugDiag({}, {}, UsbDrive());
  form_->FormShow();
  for (const char* name : {"ModelNumLabeledEdit", "FWVerLabeledEdit", "SerialNumLabeledEdit", "CapacityLabeledEdit"})
    EXPECT_EQ(Text(name), "Fail") << name;
  EXPECT_TRUE(Find<QLabel>(*form_, "Label1")->isHidden());
  EXPECT_TRUE(Text("FWInfoLabeledEdit").isEmpty());
}

// Changing the page is what reads or clears the IDs. Opening TabSheet2 fills the list and the
// channel memos, and going back to TabSheet1 empties both.
TEST_F(DeviceInfoWindowTest, LeavingInfoReadsTheIdsAndLeavingThemClears) {
  AP_INIState.IDPageType = 0;
  diag_->SetModuleFailurePairs({{2, 1}});
  form_->FormShow();
  EXPECT_TRUE(TabShown("TabSheet2"));
  EXPECT_FALSE(TabShown("TabSheet5"));
  const QString caption = form_->windowTitle();
  Open("TabSheet2");
  ASSERT_EQ(Rows(), 32);
  auto* row10 = Find<QTreeWidget>(*form_, "FlashIDListView")->topLevelItem(9);
  EXPECT_EQ(row10->text(1), "Fail");
  EXPECT_TRUE(row10->text(2).isEmpty());
  EXPECT_EQ(form_->windowTitle(), caption);
  EXPECT_TRUE(TabShown("TabSheet1"));
  EXPECT_EQ(Find<QPlainTextEdit>(*form_, "CH0_Memo")->toPlainText().split('\n').size(), 8);
  Open("TabSheet1");
  EXPECT_EQ(Rows(), 0);
  EXPECT_TRUE(Find<QPlainTextEdit>(*form_, "CH0_Memo")->toPlainText().isEmpty());
  Open("TabSheet2");
  EXPECT_EQ(Rows(), 32);
  // Two openings of the ID page make two calls: the second reads the drive again instead of
  // showing kept results, and leaving the page sends none.
  EXPECT_EQ(Calls(0x05), 2);
}

TEST_F(DeviceInfoWindowTest, MemoPageWhenIdPageTypeIsSet) {
  AP_INIState.IDPageType = 1;
  form_->FormShow();
  // The two ID pages exclude each other: IDPageType 0 offers TabSheet2, as the test above checks,
  // and 1 offers TabSheet5 in its place.
  EXPECT_FALSE(TabShown("TabSheet2"));
  EXPECT_TRUE(TabShown("TabSheet5"));
  Open("TabSheet5");
  // The default module lists its 28 CEs without flash as failed: one line each.
  const QString ch3 = Find<QPlainTextEdit>(*form_, "CH3_Memo")->toPlainText();
  EXPECT_EQ(ch3, "CE0: 0x2C,0x84,0x64,0x54,0xA9,0x00");
  EXPECT_EQ(Rows(), 32);  // both views are filled
}

}  // namespace
