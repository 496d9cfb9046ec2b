// The worker's frame against a simulated drive: preset states, the
// pre-checks and the end states, each failure path ending with its state
// and code, and a kill that stays final.
#include "WorkerFixture.h"

#include <condition_variable>
#include <mutex>

#include "../ScopedEdition.h"
#include "../ScriptedDialogs.h"
#include "run/production/TestItems.h"
#include "settings/RDTParam.h"
#include "tables/FileChecks.h"

namespace {

using platform::MessageKind;

// Saves the two globals that these tests change, the firmware version and the efuse switch, and
// puts them back so that later tests in the same process are unaffected.
class ExecuteThreadTest : public WorkerTest {
 protected:
  // These tests read what the drives received.
  sim::KeepHistoryOfNewDrives keepHistory_;

  void SetUp() override {
    WorkerTest::SetUp();
    savedVersion_ = gFwVersion;
    savedEfuse_ = EnCheckefuse.load();
    // The efuse check is off unless a test turns it on, so its message box cannot stop runs that
    // are about something else.
    EnCheckefuse = 0;
  }
  void TearDown() override {
    gFwVersion = savedVersion_;
    EnCheckefuse = savedEfuse_;
    WorkerTest::TearDown();
  }
  // The pattern of a run that fails outside the test items: result -1 and the gauge at 100, but no
  // error code and no failed item, because no item is to blame.
  void ExpectFailedWithoutCode(int32_t state) {
    EXPECT_EQ(Rec().nExecuteStatus, state);
    EXPECT_EQ(Rec().nResult, -1);
    EXPECT_EQ(Rec().nErrorCode, 0);
    EXPECT_EQ(Rec().nFailItem, 0);
    EXPECT_EQ(PanelSnapshot(kPort).percent, 100);
  }

  FwVersionRecord savedVersion_;
  uint8_t savedEfuse_ = 0;
};

TEST_F(ExecuteThreadTest, PresetStatesEndAtOnceWithoutTouchingTheDrive) {
  for (int32_t preset : {STATUS_SATA_TIMEOUT, STATUS_SN_FAIL}) {
    PlugProduction();
    // The state is set before the worker starts. The worker has to keep it, and the empty vendor
    // call list shows that it ended before sending the drive any of those commands.
    PortDevInfo[kPort].nExecuteStatus = preset;
    RunWorker();
    EXPECT_EQ(exitCode_, THREAD_EXIT_FINISHED);
    ExpectFailedWithoutCode(preset);
    EXPECT_TRUE(drive_->VendorCalls().empty());
  }
}

TEST_F(ExecuteThreadTest, PassWithoutItemsClearsTheLastRunsCode) {
  auto controller = PlugProduction();
  controller->SetThermal(0x1234, 1, 2, 3);
  // A leftover from an earlier run, which a pass has to clear to 0.
  PortDevInfo[kPort].nFailItem = 12;
  RunWorker();
  EXPECT_EQ(Rec().nExecuteStatus, STATUS_PASS);
  EXPECT_EQ(Rec().nResult, 1);
  EXPECT_EQ(Rec().nFailItem, 0);
  EXPECT_EQ(AP_Instance[kPort].wThermalReadingBase, 0x1234);
  const PanelEntry panel = PanelSnapshot(kPort);
  EXPECT_EQ(panel.stateText, "Pass");
  EXPECT_EQ(panel.percent, 100);
  // The watchdog timer must be gone once the worker ends, or it could still fire for a port that
  // has finished.
  EXPECT_FALSE(timers_.Pending(controller_.WatchdogId(kPort)));
}

// Straps 16 = 1, 15 = 0, 7 = 1, 6 = 1 (bGpio 11) against the part's GPIO: as
// text in the current edition; the earlier one compares them as a number
// with the part's GPIO value, and its worker fills no panel entry (no gauge,
// no "Pass").
TEST_F(ExecuteThreadTest, SortingBoardStrapsAgainstThePartsGpioText) {
  using settings::Edition;
  struct Case {
    Edition edition;
    const char* partGpio;
    int32_t state;
    const char* logged;
  };
  // "GPIO11" separates the two editions: as text it differs from "1011", as a number it is 11 and
  // matches. "1011" does the reverse, because read as decimal it is 0x3f3.
  const Case cases[] = {
      {Edition::Current, "1011", STATUS_PASS, "bGpio - 1011 ,AP_Flash.GPIO - 1011"},
      {Edition::Current, "1111", STATUS_GPIO_FAIL, "bGpio - 1011 ,AP_Flash.GPIO - 1111"},
      {Edition::Current, "GPIO11", STATUS_GPIO_FAIL, "bGpio - 1011 ,AP_Flash.GPIO - GPIO11"},
      {Edition::Earlier, "GPIO11", STATUS_PASS, "bGpio - b ,AP_Flash.GPIO - b"},
      {Edition::Earlier, "0x0B", STATUS_PASS, "bGpio - b ,AP_Flash.GPIO - b"},
      {Edition::Earlier, "1011", STATUS_GPIO_FAIL, "bGpio - b ,AP_Flash.GPIO - 3f3"},
      {Edition::Earlier, "GPIO", STATUS_GPIO_FAIL, "bGpio - b ,AP_Flash.GPIO - 0"},
  };
  for (const Case& c : cases) {
    const ScopedEdition edition(c.edition);
    auto controller = PlugProduction();
    // The arguments follow GPIO 16, 15, 7, 6 from the highest bit down: 1, 0, 1, 1 is 8 + 2 + 1 =
    // 11, logged as 1011 or as b in hex.
    controller->SetStraps(true, false, true, true);
    AP_INIState.bToolMode = 1;
    AP_INIState.CheckGPIO = 1;
    AP_RDT_Param.RunSortingMode = 6;
    std::snprintf(AP_Flash.GPIO, sizeof AP_Flash.GPIO, "%s", c.partGpio);
    // The earlier edition's worker leaves the panel alone, so without this reset the 100 and
    // "Pass" of a previous row would remain and fail the check below.
    SetPanelEntry(kPort, {});
    RunWorker();
    const std::string what = std::string(EditionName(c.edition)) + " " + c.partGpio;
    EXPECT_EQ(Rec().nExecuteStatus, c.state) << what;
    EXPECT_NE(Log().find("bGpio=11 - GPIO 16:1, GPIO 15:0, GPIO 7:1, GPIO 6:1"), std::string::npos);
    EXPECT_NE(Log().find(c.logged), std::string::npos) << what;
    const bool earlier = c.edition == Edition::Earlier;
    if (c.state == STATUS_GPIO_FAIL) {
      EXPECT_EQ(Rec().nErrorCode, 0) << what;
      // The helper also expects the gauge at 100, which holds only for the current edition.
      if (!earlier) ExpectFailedWithoutCode(STATUS_GPIO_FAIL);
    }
    const PanelEntry panel = PanelSnapshot(kPort);
    EXPECT_EQ(panel.percent, earlier ? 0 : 100) << what;
    EXPECT_EQ(panel.stateText, !earlier && c.state == STATUS_PASS ? "Pass" : "") << what;
  }
}

TEST(PartGpioValue, TheNumberOfThePartsText) {
  struct Case {
    const char* text;
    std::optional<uint16_t> value;
  };
  // An empty value means that the text is no number, which is not the same as 0. Leading zeros do
  // not make it octal ("GPIO011" is 11), and 65536 is refused because it needs more than 16 bits.
  const Case cases[] = {
      {"11", 11},          {"GPIO11", 11},  {"GPIO011", 11}, {"0x0B", 11},          {"0XFFFF", 0xFFFF},
      {"65535", 0xFFFF},   {"65536", {}},   {"GPIO", {}},    {"", {}},              {"11a", {}},
      {"0x", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(PartGpioValue(c.text), c.value) << c.text;
}

TEST_F(ExecuteThreadTest, SteppingA0WithBicPartAndNewFirmwareStopsTheRun) {
  gFwVersion.sysVersion = "123456789012345678";
  std::snprintf(AP_INIState.FlashUniName, sizeof AP_INIState.FlashUniName, "%s", "BICS5");
  // The same stepping and flash name run twice, and only the major version differs: 6 stops the
  // run with a message, 5 passes. This pins the limit at above 5.
  for (int major : {6, 5}) {
    auto controller = PlugProduction();
    controller->SetStepping({0xFC, 0x05, 0xCA, 0x80});
    gFwVersion.SVN_MajorVersion = major;
    ScriptedDialogs dialogs;
    if (major > 5)
      dialogs.ExpectMessage(MessageKind::Plain, "", "Please change Port(8) Chip(0) or FW version( (1.23.456.789.01234.56.78))!");
    RunWorker();
    if (major > 5) ExpectFailedWithoutCode(STATUS_FAIL);
    else EXPECT_EQ(Rec().nExecuteStatus, STATUS_PASS);
  }
}

TEST_F(ExecuteThreadTest, SteppingIsKeptPerPortUntilTheMerge) {
  auto controller = PlugProduction();
  controller->SetStepping({0x48, 0x54, 0x0E, 0x45});
  RunWorker();
  EXPECT_EQ(Rec().nExecuteStatus, STATUS_PASS);
  // The worker stores what it learned from the stepping under its own port, so ports running at
  // the same time do not overwrite each other's revision in the shared settings.
  const PortRunValues mine = PortRunValuesOf(kPort);
  ASSERT_TRUE(mine.chipRevision);
  EXPECT_EQ(*mine.chipRevision, 3);
  EXPECT_TRUE(mine.dummyBinsOff);
  // Readers that ask by port get the new values before the merge: revision 3 and no dummy bins,
  // while the shared record still has 1 and 1.
  EXPECT_EQ(ChipRevisionFor(kPort), 3);
  EXPECT_FALSE(WriteDummyBinFor(kPort));
  EXPECT_EQ(AP_INIState.bChiprevision, 1) << "the shared record waits for the run's end";
  EXPECT_EQ(AP_INIState.bEnWriteDummyBin, 1);
  // The merge moves the port's values into the shared settings. The single dummyBinsOff flag
  // clears both dummy bin switches.
  MergePortRunValues(MAX_PORT_NUM);
  EXPECT_EQ(AP_INIState.bChiprevision, 3);
  EXPECT_EQ(AP_INIState.bEnWriteDummyBin, 0);
  EXPECT_EQ(AP_INIState.bEnWrite8KpageDummyBin, 0);
}

TEST_F(ExecuteThreadTest, UnknownSteppingKeepsTheRevision) {
  auto controller = PlugProduction();
  controller->SetStepping({1, 2, 3, 4});
  RunWorker();
  // An unknown stepping leaves the port's revision empty, so the lookup by port falls back to the
  // 1 in the shared settings.
  EXPECT_FALSE(PortRunValuesOf(kPort).chipRevision);
  EXPECT_EQ(ChipRevisionFor(kPort), 1);
  EXPECT_NE(Log().find("Port(8) is A1"), std::string::npos);
}

TEST_F(ExecuteThreadTest, EfuseOfTheOtherFamilyStopsTheRun) {
  EnCheckefuse = 1;
  auto controller = PlugProduction();
  controller->SetRegister(sim::kEfuseRegister, 0x03);
  ScriptedDialogs dialogs;
  dialogs.ExpectMessage(MessageKind::Plain, "", "Please Use TZ RIR!,Port(8)Err(0x01)");
  RunWorker();
  ExpectFailedWithoutCode(STATUS_FAIL);
}

// A box the operator leaves open until the test closes it.
class OpenBoxDialogs final : public platform::DialogService {
 public:
  // Serves as the process's dialog service for as long as the object lives, so a worker's message
  // box ends up in ShowMessage below.
  OpenBoxDialogs() { platform::SetDialogService(this); }
  // The order matters: close the box, wait until ShowMessage is done with the members, then
  // unregister. Destroying the mutex and condition variable while a thread still waits on them
  // would be undefined behaviour.
  ~OpenBoxDialogs() override {
    Close();
    while (showing_) platform::SleepMs(1);
    platform::SetDialogService(nullptr);
  }
  void ShowMessage(MessageKind, const std::string&, const std::string&) override {
    showing_ = true;
    {
      std::unique_lock lock(mutex_);
      // Checking the flag covers spurious wakeups and a Close that came before the wait began. The
      // flag is never reset, so a box opened after Close returns at once.
      closed_.wait(lock, [this] { return isClosed_; });
    }
    showing_ = false;  // only once the lock is given back: the owner may go right after
  }
  void Close() {
    std::lock_guard lock(mutex_);
    isClosed_ = true;
    closed_.notify_all();
  }
  // The remaining dialogs answer immediately with no or Cancel, so only a message box can block.
  bool AskYesNo(const std::string&, const std::string&) override { return false; }
  std::optional<std::string> AskText(const std::string&, const std::string&, const std::string&, bool) override {
    return {};
  }
  std::optional<std::string> AskOpenFile(const std::string&, const std::string&, const std::string&) override {
    return {};
  }
  std::optional<std::string> AskSaveFile(const std::string&, const std::string&, const std::string&) override {
    return {};
  }
  std::optional<unsigned> AskColour(const std::string&, unsigned) override { return {}; }
  // Atomic because the test polls it without the mutex while another thread shows the box.
  std::atomic<bool> showing_{false};

 private:
  std::mutex mutex_;
  std::condition_variable closed_;
  bool isClosed_ = false;
};

TEST_F(ExecuteThreadTest, OpenBoxGivesWayToTheStop) {
  EnCheckefuse = 1;
  auto controller = PlugProduction();
  controller->SetRegister(sim::kEfuseRegister, 0x01);
  // Ports count from 0, so the total must be kPort + 1 to include this one. It is a global and is
  // set back to 0 at the end.
  g_TotalPortCount = kPort + 1;
  OpenBoxDialogs dialogs;
  StartWorker();
  while (!dialogs.showing_) platform::SleepMs(5);
  // The stop comes while the box is surely open, and nothing closes the box before the destructor
  // runs. The worker must therefore end without waiting for an answer.
  EXPECT_EQ(controller_.StopAll(), 1);
  WaitForEnd();
  EXPECT_EQ(controller_.ExitCode(kPort), THREAD_EXIT_KILLED);
  EXPECT_TRUE(dialogs.showing_) << "the worker ended while the box stayed open";
  EXPECT_EQ(Rec().nExecuteStatus, STATUS_FAIL);
  g_TotalPortCount = 0;
}

TEST_F(ExecuteThreadTest, PreCheckFailuresRecordNoCode) {
  struct Case {
    const char* what;
    std::function<void(sim::ProductionController&)> fault;
  };
  const Case cases[] = {
      {"GDP init refused", [](sim::ProductionController& c) { c.RefuseOpcode(0x11); }},
      {"thermal read refused", [](sim::ProductionController& c) { c.RefuseOpcode(0x45); }},
  };
  for (const Case& c : cases) {
    auto controller = PlugProduction();
    c.fault(*controller);
    // An enabled item proves the order: its status is still 0 afterwards, so the failing pre-check
    // ended the run before the first item.
    Enable({ROW_BUS_INTERFACE});
    PortDevInfo[kPort].nFailItem = 3;
    RunWorker();
    SCOPED_TRACE(c.what);
    ExpectFailedWithoutCode(STATUS_FAIL);
    EXPECT_EQ(Rec().anItemStatus[ROW_BUS_INTERFACE], 0);
  }
}

TEST_F(ExecuteThreadTest, BarcodesShorterThanTheirLengthsFailWithTheirStates) {
  PlugProduction();
  AP_INIState.EnBarCode = 1;
  // The required length of 20 is more than the barcode has, so the run fails on the serial number.
  AP_INIState.iSNLength = 20;
  RunWorker();
  ExpectFailedWithoutCode(STATUS_SN_FAIL);

  PlugProduction();
  PortDevInfo[kPort].nExecuteStatus = STATUS_NONE;  // as the dispatcher leaves a port it starts
  // A length of 12 lets the serial number through, though its check is still on, and the run gets
  // as far as the WWN check. That one then fails on its own required length of 16.
  AP_INIState.iSNLength = 12;
  AP_INIState.EnBarCodeWWN = 1;
  AP_INIState.WWNBarCodeLength = 16;
  RunWorker();
  ExpectFailedWithoutCode(STATUS_WWN_FAIL);
}

TEST_F(ExecuteThreadTest, KilledDuringAnItemKeepsTheKilledState) {
  PlugProduction();
  g_TotalPortCount = kPort + 1;
  // Two items are enabled so that the second can show that nothing starts after the kill.
  Enable({ROW_UPLOAD, ROW_SET_MAX_LBA});
  // An upload that never ends by itself; once stopped it reports a failure.
  ItemProcedures().upload = [](uint8_t port, uint8_t*) { return PortSleepMs(port, 3600000); };
  StartWorker();
  while (PanelSnapshot(kPort).stateText != "Upload") platform::SleepMs(5);
  EXPECT_EQ(controller_.StopAll(), 1);
  WaitForEnd();
  EXPECT_EQ(controller_.ExitCode(kPort), THREAD_EXIT_KILLED);
  EXPECT_EQ(Rec().nExecuteStatus, STATUS_FAIL);
  EXPECT_EQ(Rec().nResult, -1);
  EXPECT_EQ(Rec().nErrorCode, 0) << "the failed upload after the kill records nothing";
  // The upload keeps the value 2 and does not turn to -1, the mark of a failed item, even though
  // its procedure reported a failure after the stop.
  EXPECT_EQ(Rec().anItemStatus[ROW_UPLOAD], 2);
  EXPECT_EQ(Rec().anItemStatus[ROW_SET_MAX_LBA], 0);
  const PanelEntry panel = PanelSnapshot(kPort);
  // A killed worker does not draw an end state, so the panel still names the item it was in and
  // the gauge has not jumped to 100.
  EXPECT_EQ(panel.stateText, "Upload");
  EXPECT_NE(panel.percent, 100);
  g_TotalPortCount = 0;
}

// The fault matrix's case of noise from the drive while Clear/Set SMART
// runs: the item's own commands read nothing back, so only the jump's
// IDENTIFY can tell; the drive ends failed with the item's code.
TEST_F(ExecuteThreadTest, NoiseFromTheDriveDuringClearSetSmartFailsWithItsCode) {
  PlugProduction();
  g_TotalPortCount = kPort + 1;
  AP_INIState.EnResetSmart = AP_INIState.EnSetSmart = 1;
  Enable({ROW_CLEAR_SMART});
  std::atomic<bool> started{false};
  drive_->SetCommandHook([this, &started](const platform::ScsiCommand&, std::stop_token) {
    // Noise starts only once the item is running, so the pre-checks before it get proper answers.
    // The flag keeps later commands from injecting the fault again.
    if (started || PortDevInfo[kPort].anItemStatus[ROW_CLEAR_SMART] != STATUS_RUNNING) return;
    started = true;
    // The large count lets the fault outlast the item's own commands and still be active at the
    // IDENTIFY that detects it.
    drive_->InjectFault(sim::Fault::GarbageDataIn, 1000000);
  });
  RunWorker();
  // The hook holds a reference to the local flag, so it is removed before that flag goes out of
  // scope.
  drive_->SetCommandHook({});
  // Without this check, a run that failed before reaching the item could not be told from one
  // where the noise was never injected.
  ASSERT_TRUE(started) << "the item never ran";
  EXPECT_EQ(Rec().nExecuteStatus, STATUS_FAIL);
  EXPECT_EQ(Rec().nErrorCode, ROW_CLEAR_SMART);
  EXPECT_EQ(Rec().nFailItem, ROW_CLEAR_SMART);
  EXPECT_EQ(Rec().anItemStatus[ROW_CLEAR_SMART], -1);
  g_TotalPortCount = 0;
  AP_INIState.EnResetSmart = AP_INIState.EnSetSmart = 0;
}

}  // namespace
