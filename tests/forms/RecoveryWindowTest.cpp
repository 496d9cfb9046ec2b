// The Recovery window over a simulated drive in its GDP image: what its show
// reads and fills in, the buttons it hides and shows again, and the two
// buttons' work with the boxes they end with.
#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeView>

#include "../ScriptedDialogs.h"
#include "../sim/ProcedureFixture.h"
#include "MainFormFixture.h"
#include "forms/widgets/AuxWindowPort.h"
#include "forms/engineering/RecoveryWindow.h"
#include "platform/Clock.h"
#include "platform/LocalTime.h"
#include "sim/CodeBlockPages.h"

namespace {

// Drives the window through its named child widgets and checks both what it displays and what it
// leaves on disk. Each test first plugs a simulated controller whose code blocks hold one prepared
// page, then creates and shows the window, because the read happens in show. The port is chosen
// through the global g_nCurrentPort, which SetUp sets and TearDown clears. The button test also
// replaces the clock's source and queues the expected dialogs before each click, since the handler
// runs to its end inside click.
class RecoveryWindowTest : public ProcedurePortTest {
 protected:
  void SetUp() override {
    App();
    ProcedurePortTest::SetUp();
    platform::SetClockSpeedup(20);
    // The global counts ports from one and zero means none, while AP_Instance is indexed from
    // zero: the window titled "Port: 8" works on AP_Instance[7].
    g_nCurrentPort = kPort + 1;
  }
  void TearDown() override {
    g_nCurrentPort = 0;
    ProcedurePortTest::TearDown();
  }

  // The controller is returned so that a test can add faults to its blocks after the page is
  // stored.
  std::shared_ptr<sim::PreformatController> PlugWithFirmwarePage() {
    auto controller = PlugController();
    sim::FirmwarePage page;
    page.identify = sim::IdentifyWithTexts("SER-42", "FW01", "Drive Model X");
    page.info = "SYS FW info";
    sim::StoreInCodeBlocks(controller->Nand(), map_, 54, sim::FirmwarePageBytes(page, map_, kPageBytes), 1);
    return controller;
  }
  // A missing child is reported by name with EXPECT, because ASSERT macros return without a value
  // and cannot be used in a function that returns one.
  template <class W>
  static W* Child(QWidget& window, const char* name) {
    W* w = window.findChild<W*>(name);
    EXPECT_NE(w, nullptr) << name;
    return w;
  }
  static QString Text(QWidget& window, const char* name) { return Child<QLineEdit>(window, name)->text(); }

  // Entries 0 and 8 are 0x03 and the rest zero; the show test looks for the 0x03 at index 8 in
  // LdrBlkStatus.
  const std::array<uint8_t, 32> map_{0x03, 0, 0, 0, 0, 0, 0, 0, 0x03};
};

TEST_F(RecoveryWindowTest, ShowReadsTheDriveAndAFailedReadHidesTheButtonsUntilTheNextGoodOne) {
  PlugWithFirmwarePage();
  TRDT_INISettingForm window;
  // Stale text, so that the empty check after show proves the memo was cleared.
  Child<QPlainTextEdit>(window, "Memo1")->setPlainText("left over");
  window.show();
  EXPECT_EQ(window.windowTitle(), "Recovery (Port: 8)");
  // The serial number keeps its padding to 20 characters and the firmware version to 8; only the
  // model is trimmed before comparing.
  EXPECT_EQ(Text(window, "SerialNumLabeledEdit"), "SER-42              ");
  EXPECT_EQ(Text(window, "FWVerLabeledEdit"), "FW01    ");
  EXPECT_EQ(Text(window, "ModelNumLabeledEdit").trimmed(), "Drive Model X");
  EXPECT_TRUE(Text(window, "CapacityLabeledEdit").endsWith(" MB"));
  EXPECT_EQ(Text(window, "FWInfoLabeledEdit"), "SYS FW info");
  EXPECT_TRUE(Child<QPlainTextEdit>(window, "Memo1")->toPlainText().isEmpty());
  EXPECT_TRUE(Child<QPushButton>(window, "Button1")->isVisible());
  EXPECT_EQ(AP_Instance[kPort].LdrBlkStatus[8], 0x03);
  window.hide();

  auto unreadable = PlugWithFirmwarePage();
  // Faults blocks 0 to 3 on each of the four channels, 16 in all, so no copy there can be read.
  for (uint8_t ch = 0; ch < 4; ++ch)
    for (uint16_t b = 0; b < 4; ++b) unreadable->SetBlockFault(ch, 0, b, sim::ControllerModes::PageFault::StatusZero);
  window.show();
  for (const char* name : {"SerialNumLabeledEdit", "FWVerLabeledEdit", "ModelNumLabeledEdit", "CapacityLabeledEdit",
                           "FWInfoLabeledEdit"})
    EXPECT_EQ(Text(window, name), "Fail") << name;
  // isVisible is also false for a child of a hidden window, so the buttons are checked while the
  // window is shown.
  EXPECT_FALSE(Child<QPushButton>(window, "Button1")->isVisible());
  EXPECT_FALSE(Child<QPushButton>(window, "Button2")->isVisible());
  window.hide();

  // The same window is shown again, so the buttons must be brought back after having been hidden.
  PlugWithFirmwarePage();
  window.show();
  EXPECT_TRUE(Child<QPushButton>(window, "Button1")->isVisible());
  EXPECT_TRUE(Child<QPushButton>(window, "Button2")->isVisible());
  EXPECT_EQ(Text(window, "SerialNumLabeledEdit"), "SER-42              ");
}

// The folder list reads the file system only once the window is shown.
TEST_F(RecoveryWindowTest, FolderListIsFilledAtTheFirstShow) {
  PlugWithFirmwarePage();
  TRDT_INISettingForm window;
  auto* list = Child<QTreeView>(window, "DirectoryListBox1");
  EXPECT_EQ(list->model(), nullptr);
  // The chosen folder must be known even while the list has no model.
  EXPECT_EQ(window.ChosenDirectory(), platform::ProgramFolder().string());
  window.show();
  ASSERT_NE(list->model(), nullptr);
  EXPECT_EQ(window.ChosenDirectory(), platform::ProgramFolder().string());
}

TEST_F(RecoveryWindowTest, BackUpWritesTheFolderAndACancelledDownloadTellsWhatHappened) {
  PlugWithFirmwarePage();
  TRDT_INISettingForm window;
  window.show();
  window.SetChosenDirectory(folder_.path().string());
  ASSERT_EQ(window.ChosenDirectory(), folder_.path().string());
  platform::LocalTime fixed;
  // Gives the folder name 0704_090501_Port08: month and day, then the time, then the port, each
  // padded to two digits.
  fixed.month = 7, fixed.day = 4, fixed.hour = 9, fixed.minute = 5, fixed.second = 1;
  platform::SetLocalTimeSource([fixed] { return fixed; });
  {
    ScriptedDialogs dialogs;
    dialogs.ExpectMessage(platform::MessageKind::Plain, "", "Back Up Done");
    Child<QPushButton>(window, "Button1")->click();
  }
  platform::SetLocalTimeSource({});
  const auto backup = folder_ / "0704_090501_Port08";
  EXPECT_EQ(std::filesystem::file_size(backup / "Index.bin"), 32u);
  // The page was stored as 54, which is 36 in the hexadecimal file name.
  EXPECT_EQ(std::filesystem::file_size(backup / "Recovery_CB_Page36.bin"), kPageBytes);
  EXPECT_EQ(Child<QProgressBar>(window, "Gauge1")->value(), 100);
  EXPECT_TRUE(Child<QPushButton>(window, "Button1")->isEnabled());

  {
    ScriptedDialogs dialogs;
    // No value stands for a file dialog that was cancelled.
    dialogs.ExpectOpenFile(std::nullopt);
    dialogs.ExpectMessage(platform::MessageKind::Plain, "",
                          "Download Fail: no index file was chosen, nothing was written");
    Child<QPushButton>(window, "Button2")->click();
  }
  // The gauge ends full even though nothing was written.
  EXPECT_EQ(Child<QProgressBar>(window, "Gauge2")->value(), 100);
  EXPECT_EQ(AP_INIState.bRecoveryMode, 0);
}

}  // namespace
