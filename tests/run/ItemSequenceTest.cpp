// The test items of a run in their order against a simulated drive: a full
// RIR pass, the gates of the two tool modes, each item's failure with its
// code and error-log slot, the sorting-firmware polls and the download's
// error-block file.
#include <fstream>
#include <vector>

#include "WorkerFixture.h"
#include "../ScopedEdition.h"
#include "run/production/TestItems.h"
#include "settings/RDTParam.h"

namespace {

// Shared setup for the item tests. Four item procedures are replaced by lambdas that record what
// they are given, so a test enables rows, calls RunWorker and then reads the port's record, the
// panel, the log and the simulated drive.
class ItemSequenceTest : public WorkerTest {
 protected:
  // These tests read what the drives received.
  sim::KeepHistoryOfNewDrives keepHistory_;

  void SetUp() override {
    WorkerTest::SetUp();
    UseWorkerPreformatSettings(kBlocks);
    // Off by default, so that a passed Check Tables sends no model string; the test for that
    // string switches it on.
    AP_INIState.bEnKWString = 0;
    // Keeps the arguments of each download and returns downloadPasses_, which lets a test force
    // the item to fail after its arguments are captured.
    ItemProcedures().download = [this](uint8_t, uint8_t*, const DownloadArgs& args) {
      downloads_.push_back(args);
      return downloadPasses_;
    };
    // Samples the panel while the item is running. Upload and Check Tables push into the same
    // vector, so its order is the run order, and an empty vector proves that neither was called.
    ItemProcedures().upload = [this](uint8_t, uint8_t*) {
      percentsSeen_.push_back(PanelSnapshot(kPort).percent);
      return true;
    };
    ItemProcedures().checkTables = [this](uint8_t, uint8_t*) {
      percentsSeen_.push_back(PanelSnapshot(kPort).percent);
      return true;
    };
    // This procedure succeeds whatever the counters hold, so a failure in a test that sets
    // qcCounters_ comes from the counters themselves. Exactly five values are written, the size of
    // the caller's array.
    ItemProcedures().qcCheckTables = [this](uint8_t, uint8_t*, uint32_t counters[5]) {
      std::copy(qcCounters_.begin(), qcCounters_.end(), counters);
      return true;
    };
  }

  // The tests read 1 as passed, -1 as failed and 0 as not touched by the run.
  int ItemState(int row) const { return Rec().anItemStatus[row]; }
  // Copies the first n bytes of the row's error-log slot; n must not exceed ITEM_LOG_SLOT_SIZE.
  std::vector<uint8_t> SlotBytes(int row, size_t n) const { return {Slot(row), Slot(row) + n}; }

  std::vector<DownloadArgs> downloads_;
  bool downloadPasses_ = true;
  std::vector<int32_t> percentsSeen_;
  std::array<uint32_t, 5> qcCounters_{};
};

TEST_F(ItemSequenceTest, FullRirPass) {
  auto controller = PlugProduction();
  const std::initializer_list<int> rows = {ROW_FLASH_MODULE, ROW_BUS_INTERFACE, ROW_FLASH_INTERFACE, ROW_DRAM,
                                           ROW_PREFORMAT,    ROW_DOWNLOAD,      ROW_UPLOAD,          ROW_RW_TEST,
                                           ROW_CHECK_TABLES, ROW_CLEAR_SMART,   ROW_SET_MAX_LBA,     ROW_MODIFY_DEVICE_INFO};
  Enable(rows);
  RunWorker();
  for (int row : rows) EXPECT_EQ(ItemState(row), 1) << tbl_TestItem[row].szItemName;
  EXPECT_EQ(Rec().nExecuteStatus, STATUS_PASS);
  EXPECT_EQ(Rec().nErrorCode, 0);
  ASSERT_EQ(downloads_.size(), 1u);
  EXPECT_EQ(downloads_[0].serial, "SN0000000001");
  EXPECT_EQ(downloads_[0].wwn, "123456789");
  EXPECT_EQ(std::string(AP_Instance[kPort].sDriveSN), "SN0000000001");
  // The drive reports its last address, not its size: 0x10000 addresses end at 0xFFFF.
  EXPECT_EQ(drive_->MaxAddress(), 0x10000u - 1);
  // The device information: serial number at 0 and model at 28, pairs swapped.
  std::vector<uint8_t> info;
  // Each matching call overwrites info, so the last one sent is checked. The first four bytes of
  // the block are skipped, and bytes 4 to 79 give the 76 bytes asserted below. That assertion also
  // stops the test before the iterators run past an empty vector.
  for (const auto& call : drive_->VendorCalls())
    if (call.opcode == 0x33) info.assign(call.block.begin() + 4, call.block.begin() + 80);
  ASSERT_EQ(info.size(), 76u);
  // Swapping each pair turns SN 00 00 00 00 01 into NS 00 00 00 00 10. The model below follows the
  // same rule: "uQ", "ra", " n", "QR" read back as "Quarn RQ".
  EXPECT_EQ(std::string(info.begin(), info.begin() + 12), "NS0000000010");
  EXPECT_EQ(std::string(info.begin() + 28, info.begin() + 36), "uQra nQR");
}

TEST_F(ItemSequenceTest, PercentStepsOfThreeItems) {
  PlugProduction();
  Enable({ROW_UPLOAD, ROW_CHECK_TABLES, ROW_SET_MAX_LBA});
  ItemProcedures().upload = [this](uint8_t, uint8_t*) {
    percentsSeen_.push_back(PanelSnapshot(kPort).percent);
    return true;
  };
  RunWorker();
  // The gauge as seen from inside Upload and then Check Tables. It moves by 33 between them, which
  // is 100 / 3 in whole numbers for three enabled items.
  EXPECT_EQ(percentsSeen_, (std::vector<int32_t>{15, 48}));
  EXPECT_EQ(Rec().nExecuteStatus, STATUS_PASS);
  EXPECT_EQ(PanelSnapshot(kPort).percent, 100);
  EXPECT_NE(Log().find("GO CT"), std::string::npos);
}

TEST_F(ItemSequenceTest, BusInterfaceFailureEndsAtTheLoaderBlockStep) {
  auto controller = PlugProduction();
  controller->CorruptTestBufferWord(600);
  Enable({ROW_BUS_INTERFACE, ROW_PREFORMAT});
  RunWorker();
  EXPECT_EQ(ItemState(ROW_BUS_INTERFACE), -1);
  EXPECT_EQ(Rec().nErrorCode, ROW_BUS_INTERFACE);
  EXPECT_EQ(Rec().nFailItem, ROW_BUS_INTERFACE);
  EXPECT_EQ(ItemState(ROW_PREFORMAT), 0) << "the dispatcher's state stays";
  EXPECT_EQ(Rec().nExecuteStatus, STATUS_FAIL);
  // The caption remains that of the step at which the run stopped, so it shows how far the item
  // got.
  EXPECT_EQ(PanelSnapshot(kPort).stateText, "Get Loader Block");
}

TEST_F(ItemSequenceTest, FlashModuleFailureEndsTheRunAtOnce) {
  auto controller = PlugProduction();
  controller->RemoveChipEnable(1, 0);
  Enable({ROW_FLASH_MODULE, ROW_BUS_INTERFACE});
  RunWorker();
  EXPECT_EQ(ItemState(ROW_FLASH_MODULE), -1);
  EXPECT_EQ(Rec().nErrorCode, ROW_FLASH_MODULE);
  // A state of 0 shows that the next enabled item was neither run nor marked as failed, unlike
  // Check Tables after a read/write failure.
  EXPECT_EQ(ItemState(ROW_BUS_INTERFACE), 0);
  EXPECT_NE(Slot(ROW_FLASH_MODULE)[0], 1) << "the slot keeps the module test's failure record";
}

TEST_F(ItemSequenceTest, RwFailureLeavesAZeroSlotAndSkipsCheckTables) {
  auto controller = PlugProduction();
  controller->SetRegister(0xF0200044, 4);  // the link reports an error: the test fails
  // Fills the slot with a non-zero pattern first; otherwise zeros left from before would pass the
  // check below without the run having cleared anything.
  std::memset(gItemLogSlot[0][kPort][ROW_RW_TEST], 0x5A, ITEM_LOG_SLOT_SIZE);
  Enable({ROW_RW_TEST, ROW_CHECK_TABLES});
  RunWorker();
  EXPECT_EQ(ItemState(ROW_RW_TEST), -1);
  // Check Tables is marked failed although its procedure is not called, while the error code stays
  // that of the item that really failed.
  EXPECT_EQ(ItemState(ROW_CHECK_TABLES), -1);
  EXPECT_EQ(Rec().nErrorCode, ROW_RW_TEST);
  EXPECT_EQ(SlotBytes(ROW_RW_TEST, ITEM_LOG_SLOT_SIZE), std::vector<uint8_t>(ITEM_LOG_SLOT_SIZE, 0));
  EXPECT_TRUE(percentsSeen_.empty()) << "check tables did not run";
}

TEST_F(ItemSequenceTest, CheckTablesCountersGiveBadBlockOver) {
  PlugProduction();
  // One non-zero counter, at index 2, is enough to fail the item even though its procedure returns
  // true.
  qcCounters_ = {0, 0, 3, 0, 0};
  Enable({ROW_CHECK_TABLES});
  RunWorker();
  EXPECT_EQ(Rec().nErrorCode, ROW_BAD_BLOCK_OVER);
  EXPECT_EQ(Rec().nFailItem, ROW_BAD_BLOCK_OVER);
  // The failure is split over two rows: the state belongs to Check Tables, while the error code,
  // fail item and log slot use ROW_BAD_BLOCK_OVER.
  EXPECT_EQ(ItemState(ROW_CHECK_TABLES), -1);
  // The slot holds a 0xBB mark and then the counters as four-byte values, low byte first. Counter
  // 2 therefore starts at 1 + 2 * 4 = 9, where the 3 is found.
  EXPECT_EQ(SlotBytes(ROW_BAD_BLOCK_OVER, 13),
            (std::vector<uint8_t>{0xBB, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0}));
}

// A passed Check Tables sends the model string in the current edition only.
// The earlier edition's item names stay the panel's caption to the end (no
// "Pass") and its gauge is not moved.
TEST_F(ItemSequenceTest, CheckTablesPassSendsTheModelString) {
  struct Case {
    settings::Edition edition;
    int sent;
    const char* finalText;
    int32_t finalPercent;
  };
  for (const Case c : {Case{settings::Edition::Current, 1, "Pass", 100}, Case{settings::Edition::Earlier, 0, "Check Tables", 0}}) {
    const ScopedEdition edition(c.edition);
    PlugProduction();
    // Empties the panel entry, because the first case ends at "Pass" and 100 and the second
    // expects a gauge that has stayed at 0.
    SetPanelEntry(kPort, {});
    AP_INIState.bEnKWString = 1;
    std::snprintf(AP_INIState.KW_String, sizeof AP_INIState.KW_String, "%s", "ZERURO14000");
    Enable({ROW_CHECK_TABLES});
    RunWorker();
    EXPECT_EQ(ItemState(ROW_CHECK_TABLES), 1);
    int sent = 0;
    for (const auto& call : drive_->VendorCalls())
      if (call.opcode == 0x46 && call.data.size() >= 20) {
        ++sent;
        // The string travels in a 20-byte field filled up with blanks: 11 characters and 9 spaces.
        EXPECT_EQ(std::string(call.data.begin(), call.data.begin() + 20), "ZERURO14000         ");
      }
    EXPECT_EQ(sent, c.sent) << EditionName(c.edition);
    EXPECT_EQ(PanelSnapshot(kPort).stateText, c.finalText) << EditionName(c.edition);
    EXPECT_EQ(PanelSnapshot(kPort).percent, c.finalPercent) << EditionName(c.edition);
  }
}

TEST_F(ItemSequenceTest, SortModeNeverRunsTheRirItems) {
  auto controller = PlugProduction(sim::Mode::Rdt);
  AP_INIState.bToolMode = 1;
  Enable({ROW_RW_TEST, ROW_CHECK_TABLES, ROW_CLEAR_SMART, ROW_PREFORMAT});
  RunWorker();
  for (int row : {ROW_RW_TEST, ROW_CHECK_TABLES, ROW_CLEAR_SMART, ROW_PREFORMAT}) EXPECT_EQ(ItemState(row), 0) << row;
  EXPECT_TRUE(percentsSeen_.empty());
  // The run still ends as passed when the tool mode keeps every enabled item from executing.
  EXPECT_EQ(Rec().nExecuteStatus, STATUS_PASS);
}

TEST_F(ItemSequenceTest, SortingSataLinkPollsUntilLoaded) {
  struct Case {
    uint8_t rdtStop;
    int32_t sortState, sortStatus;
  };
  // With RDTStop set, the port becomes sorted and keeps its old status 9; with it clear, the port
  // is sorting and takes the polled status 1.
  for (const Case c : {Case{1, STATUS_SORTED, 9}, Case{0, STATUS_SORTING, 1}}) {
    auto controller = PlugProduction(sim::Mode::Rdt);
    // Two readings of 0 keep the poll going and the 1 ends it, which is why three reads are
    // expected below.
    controller->QueueSortStatus({0, 0, 1});
    AP_INIState.bToolMode = 1;
    AP_RDT_Param.RDTStop = c.rdtStop;
    // 9 is a marker that differs from the queued readings, so an untouched status can be told from
    // a written one.
    PortDevInfo[kPort].nSortStatus = 9;
    PortDevInfo[kPort].nSortState = 0;
    Enable({ROW_SORTING_SATA_LINK});
    RunWorker();
    EXPECT_EQ(ItemState(ROW_SORTING_SATA_LINK), 1);
    EXPECT_EQ(Rec().nSortState, c.sortState);
    EXPECT_EQ(Rec().nSortStatus, c.sortStatus);
    EXPECT_EQ(controller->SortStatusReads(), 3u);
  }
}

TEST_F(ItemSequenceTest, CheckRdtFwFailures) {
  struct Case {
    const char* what;
    std::function<void(sim::ProductionController&)> drive;
    bool slotKept;
  };
  const Case cases[] = {
      {"pattern load fails", [](sim::ProductionController& c) { c.QueueSortStatus({0, 7}); }, true},
      {"still initialising after eleven polls", [](sim::ProductionController& c) { c.QueueSortStatus({0}); }, true},
      {"no status mark", [](sim::ProductionController& c) { c.QueueSortStatus({8}, false); }, true},
      {"vendor channel refused",
       [](sim::ProductionController& c) {
         // Reading 8 gets past the pattern load, as in the passing test below, so the refused
         // channel is what fails this case.
         c.QueueSortStatus({8});
         c.RefuseChannelEnableIn(sim::Mode::Rdt);
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto controller = PlugProduction(sim::Mode::Rdt);
    c.drive(*controller);
    AP_INIState.bToolMode = 1;
    // The cases share one port record, so the status left by the previous failure has to be
    // cleared before the next run.
    PortDevInfo[kPort].nExecuteStatus = STATUS_NONE;
    Enable({ROW_CHECK_RDT_FW});
    RunWorker();
    EXPECT_EQ(ItemState(ROW_CHECK_RDT_FW), -1);
    EXPECT_EQ(Rec().nErrorCode, ROW_CHECK_RDT_FW);
    EXPECT_EQ(Rec().nExecuteStatus, STATUS_FAIL);
  }
  // The log gathers the output of all the cases. The poll number starts at 0, so eleven polls end
  // at 10 and an 11 would mean one poll too many.
  EXPECT_NE(Log().find("RDT FW Init! 10"), std::string::npos);
  EXPECT_EQ(Log().find("RDT FW Init! 11"), std::string::npos);
}

TEST_F(ItemSequenceTest, CheckRdtFwPassesOncePatternLoaded) {
  auto controller = PlugProduction(sim::Mode::Rdt);
  // Neither 0 nor 3 ends the wait; 8 reports the pattern as loaded. A 7 in its place is a failure,
  // as the cases above show.
  controller->QueueSortStatus({0, 3, 8});
  AP_INIState.bToolMode = 1;
  Enable({ROW_CHECK_RDT_FW});
  RunWorker();
  EXPECT_EQ(ItemState(ROW_CHECK_RDT_FW), 1);
  EXPECT_EQ(Rec().nExecuteStatus, STATUS_PASS);
  EXPECT_NE(Log().find("Port(8)-Load pattern Pass!"), std::string::npos);
}

TEST_F(ItemSequenceTest, EraseResultBlocksErasesThisDrivesTable) {
  auto controller = PlugProduction();
  // Entries are two bytes wide, low byte first, so offset 2 is the next bank slot of channel 0.
  std::vector<uint8_t> table(512, 0);
  table[0] = 0x20;  // entry [channel 0][bank 0]: block 0x20
  table[2] = 0x21;  // bank slot 1 lies beyond the part's one bank: not erased
  controller->SetReply(0x48, table);
  AP_INIState.bToolMode = 1;
  Enable({ROW_ERASE_RESULT_BLOCKS});
  RunWorker();
  EXPECT_EQ(ItemState(ROW_ERASE_RESULT_BLOCKS), 1);
  EXPECT_EQ(SortResultBlocksFor(kPort)[0][0], 0x20);
  int erases = 0;
  for (const auto& call : drive_->VendorCalls())
    if (call.opcode == 0x8B) {
      ++erases;
      // Parameter 6 of the erase command carries the block number. Together with the count of one
      // below, this proves that block 0x21 was left alone.
      EXPECT_EQ(call.Param(6), 0x20);
    }
  EXPECT_EQ(erases, 1);
  EXPECT_NE(Log().find("Erase Result pass"), std::string::npos);
}

TEST_F(ItemSequenceTest, DownloadNamesTheFirstFreeErrorBlockFile) {
  PlugProduction();
  // Takes the plain name and the first numbered one, so the search has to move on to
  // "S(1)_EB.txt". Each temporary stream closes at the end of its statement, so the files exist
  // before the run.
  for (const char* name : {"S_EB.txt", "S(0)_EB.txt"}) std::ofstream(folder_.path() / "log" / name) << "x";
  std::strcpy(PortDevInfo[kPort].sSN, "S");
  Enable({ROW_DOWNLOAD});
  RunWorker();
  ASSERT_EQ(downloads_.size(), 1u);
  EXPECT_EQ(downloads_[0].errorBlockFile, ui_.logFolder + "S(1)_EB.txt");

  PlugProduction();
  // Drops the first run's entry so that the size check below counts the second run alone.
  downloads_.clear();
  downloadPasses_ = false;
  std::strcpy(PortDevInfo[kPort].sSN, "../..\\x");  // a barcode never names a folder
  PortDevInfo[kPort].nExecuteStatus = STATUS_NONE;
  // Enable is not called again: the download row is still enabled from the first half.
  RunWorker();
  ASSERT_EQ(downloads_.size(), 1u);
  // Compares folders rather than names: a separator or ".." surviving from the serial number would
  // change the parent path.
  EXPECT_EQ(std::filesystem::path(downloads_[0].errorBlockFile).parent_path(),
            std::filesystem::path(ui_.logFolder).parent_path());
  EXPECT_EQ(Rec().nErrorCode, ROW_DOWNLOAD);
  EXPECT_EQ(ItemState(ROW_DOWNLOAD), -1);
}

}  // namespace

namespace {

// The whole RIR sequence with the real download: the drive afterwards boots
// the system firmware from its loader blocks for the items that need it.
class RirRunTest : public DownloadWorkerTest {
 protected:
  void SetUp() override {
    DownloadWorkerTest::SetUp();
    UseWorkerPreformatSettings(kBlocks);
    AP_INIState.bEnWriteDummyBin = AP_INIState.bEnWrite8KpageDummyBin = 0;
  }
};

TEST_F(RirRunTest, FullRirPassWithTheDownload) {
  auto controller = PlugProduction(sim::Mode::System, true);
  // Gives the real download a factory-bad block to cope with, so the pass does not rest on
  // flawless flash.
  controller->Nand().MarkFactoryBad(1, 0, 20);
  const std::initializer_list<int> rows = {ROW_FLASH_MODULE, ROW_BUS_INTERFACE, ROW_FLASH_INTERFACE, ROW_DRAM,
                                           ROW_PREFORMAT,    ROW_DOWNLOAD,      ROW_UPLOAD,          ROW_RW_TEST,
                                           ROW_CLEAR_SMART,  ROW_SET_MAX_LBA,   ROW_MODIFY_DEVICE_INFO};
  Enable(rows);
  RunWorker();
  for (int row : rows) EXPECT_EQ(Rec().anItemStatus[row], 1) << tbl_TestItem[row].szItemName;
  EXPECT_EQ(Rec().nExecuteStatus, STATUS_PASS);
  EXPECT_EQ(Rec().nErrorCode, 0);
  // The drive must end the sequence running its system firmware, after the download and the items
  // that follow it.
  EXPECT_EQ(controller->CurrentMode(), sim::Mode::System);
  EXPECT_EQ(drive_->MaxAddress(), 0x10000u - 1);
  EXPECT_EQ(PanelSnapshot(kPort).stateText, "Pass");
}

}  // namespace
