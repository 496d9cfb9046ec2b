// The keep and inherit stage against a simulated drive that was produced
// before: the mark page and what it keeps (serial number, WWN, model, SMART
// and erase counts), the panel texts, and the checks of inherited sorting
// results in both branches.
#include <filesystem>

#include "WorkerFixture.h"
#include "../ScopedEdition.h"
#include "QVLib/procedures/SortResultCheck.h"
#include "run/production/TestItems.h"
#include "settings/RDTParam.h"

namespace {

// The mark pages and the kept pages are all stored with this one value.
constexpr uint8_t kDataEcc = 1;

// Each test plants pages on the simulated drive, sets the switches in AP_INIState, enables rows
// and calls RunWorker, then reads the port's record, its AP_Instance entry, the panel and the log.
// The drive has to be plugged before a page can be planted, and planted before the run that looks
// for it.
class KeepInheritTest : public WorkerTest {
 protected:
  // The base fixture goes first, so the values here stand on top of its own. 4 channels x 1 bank x
  // 1 die leave one bank position per channel, and the keep switches are off until a test turns
  // them on. The download procedure is replaced by one that just reports success, so ROW_DOWNLOAD
  // can be enabled without a real download.
  void SetUp() override {
    WorkerTest::SetUp();
    AP_Flash.bMPChannel = 4;
    AP_Flash.bMPBank = 1;
    AP_Flash.ucDiePerCE = 1;
    AP_INIState.enKeepSmartInfo = AP_INIState.enKeepEraseCount = 0;
    AP_INIState.bInheritIdentify = 0;
    std::snprintf(AP_INIState.OUI, sizeof AP_INIState.OUI, "%s", "00A0B1");
    ItemProcedures().download = [](uint8_t, uint8_t*, const DownloadArgs&) { return true; };
  }

  // A mark goes to page 54 of its block, while recordOffset moves the record inside that page: 96
  // in the first test, 0 in the others.
  void PutMark(sim::NandStore& nand, uint8_t ch, uint16_t block, sim::MarkKind kind, const sim::MarkRecord& record,
               size_t recordOffset) {
    PutPage(nand, ch, block, 54, sim::MarkPage(kPageBytes, kind, record, recordOffset), kDataEcc);
  }
  static std::vector<uint8_t> Filled(uint8_t value) { return std::vector<uint8_t>(kPageBytes, value); }
  std::string SnText() const { return std::string(FieldText(Rec().sSN)); }
  std::string WwnText() const { return std::string(FieldText(Rec().sWWN)); }
};

TEST_F(KeepInheritTest, SerialNumberInheritedFromTheFirstMarkPage) {
  auto controller = PlugProduction();
  sim::MarkRecord record;
  record.serial = "INHERITED0000000SN20";
  // The mark to be taken has the lower channel but the higher block (1/2 against 2/0), so the test
  // also pins that the channel decides before the block does.
  PutMark(controller->Nand(), 1, 2, sim::MarkKind::System, record, 96);
  record.serial = "LATER-MARK-NOT-TAKEN";
  PutMark(controller->Nand(), 2, 0, sim::MarkKind::System, record, 96);
  AP_INIState.bSNInherit = 1;
  Enable({ROW_DOWNLOAD});
  RunWorker();
  EXPECT_EQ(SnText(), "INHERITED0000000SN20");
  // The port's inherited copy is compared over 22 characters: the 20 of the serial number and two
  // blanks.
  EXPECT_EQ(std::string(AP_Instance[kPort].sInheritSN, 22), "INHERITED0000000SN20  ");
  EXPECT_EQ(PanelSnapshot(kPort).snText, "INHERITED0000000SN20");
  EXPECT_NE(Log().find("FW is SYS"), std::string::npos);
  EXPECT_EQ(Rec().nExecuteStatus, STATUS_PASS);
}

TEST_F(KeepInheritTest, SortingFirmwareSerialAndWwnKept) {
  auto controller = PlugProduction();
  sim::MarkRecord record;
  record.rdtSerial = "RDTSERIAL";
  // The bytes come out swapped in pairs: 05 50 is read as 5005, 0A B1 as B10A, 23 45 as 4523 and
  // 67 89 as 8967.
  record.rdtWwn = {0x05, 0x50, 0x0A, 0xB1, 0x23, 0x45, 0x67, 0x89};
  PutMark(controller->Nand(), 0, 1, sim::MarkKind::Sorting, record, 0);
  AP_INIState.EnKeepRDTSN = AP_INIState.EnKeepRDTWWN = 1;
  Enable({ROW_DOWNLOAD});
  RunWorker();
  EXPECT_EQ(SnText(), "RDTSERIAL           ") << "the firmware's blank-filled ATA string";
  EXPECT_EQ(WwnText(), "5005B10A45238967");
  EXPECT_NE(Log().find("FW is RDT"), std::string::npos);
}

// The earlier edition's worker leaves the panel's serial-number and WWN
// entries alone (the redraw after the run shows the record's).
TEST_F(KeepInheritTest, NineCharacterWwnShownWithTheOui) {
  struct Case {
    settings::Edition edition;
    const char* wwnText;
    const char* snText;
  };
  // The expected WWN is the digit 5, the six digits of the OUI from SetUp (00A0B1) and nine more:
  // 5 + 00A0B1 + 123456789 makes 16. The log line is the same in both editions; the panel entry
  // alone differs.
  for (const Case c : {Case{settings::Edition::Current, "500A0B1123456789", "SN0000000001"},
                       Case{settings::Edition::Earlier, "", ""}}) {
    const ScopedEdition edition(c.edition);
    PlugProduction();
    // The entry is emptied before each run. Otherwise the second case would find the texts left by
    // the first and could not show that the earlier edition writes none.
    SetPanelEntry(kPort, {});
    RunWorker();
    EXPECT_EQ(PanelSnapshot(kPort).wwnText, c.wwnText) << EditionName(c.edition);
    EXPECT_EQ(PanelSnapshot(kPort).snText, c.snText) << EditionName(c.edition);
    EXPECT_NE(Log().find(" ######### - Port 8, SN = SN0000000001\t, WWN = 500A0B1123456789\t"), std::string::npos);
  }
}

TEST_F(KeepInheritTest, InheritedModelIsThePortsOwnUntilTheMerge) {
  auto controller = PlugProduction();
  sim::MarkRecord record;
  record.model = "Inherited Model X";
  record.wwn = {0x05, 0x50, 0x0A, 0xB1, 0x23, 0x45, 0x67, 0x89};
  PutMark(controller->Nand(), 0, 0, sim::MarkKind::System, record, 0);
  AP_INIState.EnKeepRDTSN = 1;
  AP_INIState.bInheritIdentify = 1;
  Enable({ROW_DOWNLOAD});
  RunWorker();
  // 17 characters and 23 blanks fill the model field to 40.
  const std::string model = "Inherited Model X" + std::string(23, ' ');
  EXPECT_EQ(ModelNumFor(kPort), model);
  // Before the merge the shared setting must still hold the configured model, and the inherited
  // one is reached through ModelNumFor alone. The checks have to stay on their own sides of
  // MergePortRunValues, which overwrites the shared value.
  EXPECT_EQ(std::string(FieldText(AP_INIState.ModelNum)), "Quarn RQ47V0x SSD");
  EXPECT_EQ(WwnText(), "5005B10A45238967");
  MergePortRunValues(MAX_PORT_NUM);
  EXPECT_EQ(std::string(FieldText(AP_INIState.ModelNum)), model);
}

TEST_F(KeepInheritTest, SmartAndEraseCountPagesKeptFromTheSystemFirmware) {
  auto controller = PlugProduction();
  // An empty record is enough here: the mark just tells which block holds the system firmware, and
  // the kept pages are looked for in that same block.
  PutMark(controller->Nand(), 3, 1, sim::MarkKind::System, {}, 0);
  // Each page is filled with its own page number written as hex digits, so a byte in a buffer
  // tells which page it came from.
  PutPage(controller->Nand(), 3, 1, 23, Filled(0x23), kDataEcc);
  PutPage(controller->Nand(), 3, 1, 24, Filled(0x24), kDataEcc);
  PutPage(controller->Nand(), 3, 1, 25, Filled(0x25), kDataEcc);
  AP_INIState.enKeepSmartInfo = AP_INIState.enKeepEraseCount = 1;
  Enable({ROW_DOWNLOAD});
  RunWorker();
  const AP_Instance_t& inst = AP_Instance[kPort];
  EXPECT_EQ(inst.bSmartInfoKept, 1);
  EXPECT_EQ(inst.bEraseCountKept, 1);
  EXPECT_EQ(inst.pSmartBuf[511], 0x23);
  EXPECT_EQ(inst.pEraseCountBuf[0], 0x24);
  // The erase counts take two pages laid end to end, so index kPageBytes is the first byte of page
  // 25.
  EXPECT_EQ(inst.pEraseCountBuf[kPageBytes], 0x25);
  EXPECT_NE(Log().find("Keep EC"), std::string::npos);
}

TEST_F(KeepInheritTest, MissingKeptPagesFailBeforeAnyItem) {
  struct Case {
    bool smart, eraseCount;
    int32_t code;
  };
  // No mark is planted, so there is nothing to keep. With both switches on the SMART code is
  // reported, which shows that SMART is looked at first; the erase-count code needs SMART off.
  for (const Case c : {Case{true, true, ROW_GET_SMART_INFO}, Case{false, true, ROW_CHECK_ERASE_COUNT}}) {
    PlugProduction();
    // Cleared so that the failure of the first case cannot pass for that of the second.
    PortDevInfo[kPort].nExecuteStatus = STATUS_NONE;
    AP_INIState.enKeepSmartInfo = c.smart;
    AP_INIState.enKeepEraseCount = c.eraseCount;
    AP_Instance[kPort].bSmartInfoKept = AP_Instance[kPort].bEraseCountKept = 1;  // the last run's
    Enable({ROW_DOWNLOAD, ROW_PREFORMAT});
    RunWorker();
    EXPECT_EQ(Rec().nErrorCode, c.code);
    EXPECT_EQ(Rec().nFailItem, c.code);
    EXPECT_EQ(Rec().nExecuteStatus, STATUS_FAIL);
    EXPECT_EQ(Rec().anItemStatus[ROW_PREFORMAT], 0);
    EXPECT_NE(PanelSnapshot(kPort).stateText, "Get Loader Block");
  }
}

class InheritBranchTest : public KeepInheritTest {
 protected:
  // A result-block table answered by the drive's scan: entry [ch][bank].
  using Entries = std::vector<std::tuple<int, int, uint16_t>>;
  // Each channel has 16 entries of two bytes, low byte first. Channel 3, bank 7 with block 0x11F
  // goes to (3 * 16 + 7) * 2 = 110: 0x1F there and 0x01 at 111. Positions not listed stay 0, which
  // the tests use as "no result block".
  void AnswerTable(sim::ProductionController& c, const Entries& entries) {
    std::vector<uint8_t> sector(512, 0);
    for (auto [ch, bank, block] : entries) {
      sector[(ch * 16 + bank) * 2] = static_cast<uint8_t>(block);
      sector[(ch * 16 + bank) * 2 + 1] = static_cast<uint8_t>(block >> 8);
    }
    c.SetReply(0x48, sector);
  }
  // The first four bytes of the row's slot hold the record code, the channel, the bank and a 0.
  // bInheritRDTBB must stay 0, so a failed check never counts as inherited.
  void ExpectSortingFailure(int32_t code, uint8_t record, uint8_t ch, uint8_t bank) {
    EXPECT_EQ(Rec().nErrorCode, code);
    EXPECT_EQ(Rec().nExecuteStatus, STATUS_FAIL);
    EXPECT_EQ(std::vector<uint8_t>(Slot(ROW_SORTING_RESULT), Slot(ROW_SORTING_RESULT) + 4),
              (std::vector<uint8_t>{record, ch, bank, 0}));
    EXPECT_EQ(AP_Instance[kPort].bInheritRDTBB, 0);
  }
};

TEST_F(InheritBranchTest, SortingBranchPassesOverPositionsWithoutADie) {
  auto controller = PlugProduction();
  AP_Flash.bMPBank = 2;
  AP_Flash.ucDiePerCE = 4;  // eight bank positions per channel
  std::memset(AP_INIState.b_die_2_cech_GDP, 0, sizeof AP_INIState.b_die_2_cech_GDP);
  // The index is the channel plus four times the bank position, here 1 + 4 * 5 = 21, and 0xFF says
  // that no die is there.
  AP_INIState.b_die_2_cech_GDP[1 + 4 * 5] = 0xFF;
  // The position without a die gets no entry, so its block reads as 0 and would fail the check if
  // it were not passed over. The others get different blocks, so a mixed-up position shows:
  // channel 3, bank 7 has 0x100 + 3 * 8 + 7 = 0x11F.
  Entries entries;
  for (int ch = 0; ch < 4; ++ch)
    for (int bank = 0; bank < 8; ++bank)
      if (!(ch == 1 && bank == 5)) entries.emplace_back(ch, bank, static_cast<uint16_t>(0x100 + ch * 8 + bank));
  AnswerTable(*controller, entries);
  AP_INIState.enInheritSORTING = 1;
  Enable({ROW_PREFORMAT});
  RunWorker();
  // Only the sorting check is judged; how the rest of the run ends is left open.
  EXPECT_NE(Rec().nErrorCode, ROW_SORTING_RESULT);
  EXPECT_NE(Log().find("Found BB C:3,B:7, BLK:0x011F"), std::string::npos);
  EXPECT_EQ(AP_RDT_Param.wRsltBlk[kPort][3][7], 0x11F) << "published for the readers";
  EXPECT_EQ(AP_Instance[kPort].bInheritRDTBB, 1);
}

TEST_F(InheritBranchTest, ZeroEntryFailsWithNoResultBlockRecord) {
  auto controller = PlugProduction();
  // Channel 2 is left out, so its entry is 0 and the failure must name channel 2, bank 0.
  AnswerTable(*controller, {{0, 0, 0x40}, {1, 0, 0x40}, {3, 0, 0x40}});
  AP_INIState.enAutoInherit = 1;
  Enable({ROW_PREFORMAT});
  RunWorker();
  ExpectSortingFailure(ROW_SORTING_RESULT, 0xE0, 2, 0);
}

TEST_F(InheritBranchTest, RdtBranchRecordsTheResultInfoCode) {
  auto controller = PlugProduction();
  // With a block for every channel the zero check passes and the run gets as far as reading the
  // result block, where the first position already fails.
  AnswerTable(*controller, {{0, 0, 0x40}, {1, 0, 0x40}, {2, 0, 0x40}, {3, 0, 0x40}});
  AP_INIState.enInheritRDT = 1;
  Enable({ROW_PREFORMAT});
  RunWorker();
  ExpectSortingFailure(RDT_CODE_CHECK_FAIL, 0xE1, 0, 0);  // no "SORT" mark on the result block
}

TEST_F(InheritBranchTest, FailedResultBlockScanFails) {
  auto controller = PlugProduction();
  controller->RefuseOpcode(0x47);
  AP_INIState.enInheritRDT = 1;
  Enable({ROW_PREFORMAT});
  RunWorker();
  EXPECT_EQ(Rec().nErrorCode, ROW_SORTING_RESULT);
  EXPECT_NE(Log().find("- 1 - Check sorting result fail!"), std::string::npos);
}

TEST_F(InheritBranchTest, OndrelDumpWrittenEvenWithoutResult) {
  PlugProduction();
  AP_INIState.EnReadOndrelSortingResult = 1;
  std::memset(AP_Flash.abFwBankSet, 0, sizeof AP_Flash.abFwBankSet);
  Enable({ROW_PREFORMAT});
  RunWorker();
  // One file per channel, named after the serial number, the channel and bank 0, is expected
  // although the log reports no result.
  for (int ch = 0; ch < 4; ++ch) {
    const auto file = folder_.path() / "log" / ("SN0000000001_" + std::to_string(ch) + "_0.raw");
    ASSERT_TRUE(std::filesystem::exists(file)) << file;
    EXPECT_EQ(std::filesystem::file_size(file), 65536u);
  }
  EXPECT_NE(Log().find("No Ondrel sorting result!"), std::string::npos);
}

}  // namespace
