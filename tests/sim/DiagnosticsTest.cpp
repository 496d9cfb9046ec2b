// The hardware test items end to end against a simulated GDP image: a
// healthy module passes all four; each injected fault fails its own item.
#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>

#include "../TempFolder.h"
#include "DiagFixture.h"
#include "QVLib/channel/AccessLog.h"
#include "QVLib/procedures/Diagnostics.h"
#include "QVLib/procedures/GdpErrorLog.h"
#include "QVLib/channel/VendorCmd.h"
#include "platform/ProgramFolder.h"

namespace {

// The results of one pass over the four test items, with the error code that the flash interface
// test reports.
struct Outcome {
  bool module, bus, flashInterface, dram;
  uint8_t interfaceError;
};

class DiagnosticsTest : public DiagPortTest {
 protected:
  // These tests read what the drives received.
  sim::KeepHistoryOfNewDrives keepHistory_;

  void SetUp() override {
    DiagPortTest::SetUp();
    // The pattern file is looked up below the program folder, so that folder is pointed at the
    // temporary one. TearDown resets it before the base class cleans up.
    platform::SetProgramFolder(folder_.path());
    block_.assign(PORT_TABLE_BUF_SIZE, 0);
  }
  void TearDown() override {
    platform::SetProgramFolder({});
    DiagPortTest::TearDown();
  }

  // Needed by tests that switch bEnNandSweep on and expect a pass; without the file the flash
  // interface test fails while loading its pattern.
  void WritePattern() {
    std::filesystem::create_directories(folder_ / "DAT");
    std::ofstream(folder_ / "DAT" / "Pattern.bin", std::ios::binary) << std::string(16384, '\x5A');
  }

  // Runs the four items in order and does not stop at a failure, so a caller can tell a fault that
  // hits one item from one that spreads. The module records are cleared first. dramError starts at
  // 0xEE to prove that the DRAM test writes it, and 0 is expected even when that test fails.
  Outcome RunAll() {
    Outcome o{};
    std::fill(block_.begin(), block_.end(), 0);
    o.module = VP_PROC_CheckFlashModule(kPort, block_.data(), block_.size());
    std::vector<uint8_t> work(TST_BUFFER_BYTES);
    o.bus = VP_PROC_BusInterfaceTest(kPort, work.data());
    std::vector<uint8_t> result(FIT_RESULT_BUFFER);
    uint8_t errCB = 0;
    o.flashInterface = VP_PROC_FlashInterfaceTest(kPort, result.data(), &o.interfaceError, &errCB);
    uint8_t dramError = 0xEE;
    o.dram = VP_PROC_DramInterfaceTest(kPort, result.data(), &dramError);
    EXPECT_EQ(dramError, 0);
    return o;
  }

  // Start of the 32-byte failure record i. The pointer reads straight from block_, so it shows the
  // latest check and is invalid once block_ is reallocated.
  const uint8_t* Record(int i) const { return block_.data() + MODULE_RECORDS_OFFSET + 32 * i; }

  TempFolder folder_;
  std::vector<uint8_t> block_;
};

TEST_F(DiagnosticsTest, HealthyDrivePassesEveryItem) {
  auto diag = PlugDiag();
  const Outcome o = RunAll();
  EXPECT_TRUE(o.module);
  // Byte 0 starts at 1 and grows with the failures, so 1 means pass, 2 one failure and so on.
  EXPECT_EQ(block_[0], 1);
  EXPECT_TRUE(o.bus);
  EXPECT_TRUE(o.flashInterface);
  EXPECT_EQ(o.interfaceError, FIT_OK);
  EXPECT_TRUE(o.dram);
  EXPECT_NE(Log().find("Dram Diagnostic OK!"), std::string::npos);
  // The LDPC step passes on the first parameter: one even value from 256 on.
  const auto ldpc = diag->DiagnosticParameters(DIAG_LDPC_ENGINE);
  ASSERT_EQ(ldpc.size(), 1u);
  EXPECT_EQ(ldpc[0] % 2, 0);
  EXPECT_GE(ldpc[0], 256);
  EXPECT_LE(ldpc[0], 1790);
  const auto init = diag->LastDramInit();
  // The last field read below is the 4-byte word at 21, so the reply must have at least 25 bytes.
  ASSERT_GE(init.size(), 25u);
  EXPECT_EQ(init[0], 3);  // profile
  EXPECT_EQ(init[4], 2);  // DM ratio
  EXPECT_EQ(GetLE32(init.data() + 17), 800u);
  EXPECT_EQ(GetLE32(init.data() + 21), 400u);
}

// The error code of a pass: the first item that failed, 0 when none did.
int ErrorCode(const Outcome& o) {
  if (!o.module) return ITEM_FLASH_MODULE_TEST;
  if (!o.bus) return ITEM_BUS_INTERFACE_TEST;
  if (!o.flashInterface) return ITEM_FLASH_INTERFACE_TEST;
  if (!o.dram) return ITEM_DRAM_TEST;
  return 0;
}

// One injected fault and its expected outcome. The injection runs on a newly plugged drive, before
// any test item.
struct FaultCase {
  const char* name;
  std::function<void(sim::DiagController&)> inject;
  int code;
  uint8_t interfaceError;
};

TEST_F(DiagnosticsTest, EachFaultFailsItsOwnItem) {
  const std::vector<FaultCase> cases = {
      {"wrong flash ID", [](sim::DiagController& d) { d.SetFlashIdOf(2, 0, {0x98, 0x3C, 0, 0, 0, 0, 0, 0}); },
       ITEM_FLASH_MODULE_TEST, FIT_OK},
      {"missing chip enable", [](sim::DiagController& d) { d.RemoveChipEnable(1, 0); }, ITEM_FLASH_MODULE_TEST,
       FIT_OK},
      {"bad test buffer word", [](sim::DiagController& d) { d.CorruptTestBufferWord(600); },
       ITEM_BUS_INTERFACE_TEST, FIT_OK},
      {"sector buffer", [](sim::DiagController& d) { d.FailDiagnostic(DIAG_SECTOR_BUFFER, 0x12); },
       ITEM_FLASH_INTERFACE_TEST, FIT_SECTOR_BUFFER},
      {"NAND reset", [](sim::DiagController& d) { d.FailDiagnostic(DIAG_NAND_RESET, 0x01); },
       ITEM_FLASH_INTERFACE_TEST, FIT_NAND_RESET},
      {"data path", [](sim::DiagController& d) { d.FailDiagnostic(DIAG_DATA_PATH, 0x02); },
       ITEM_FLASH_INTERFACE_TEST, FIT_DATA_PATH},
      {"failing ECC", [](sim::DiagController& d) { d.FailDiagnostic(DIAG_LDPC_ENGINE, 0x03); },
       ITEM_FLASH_INTERFACE_TEST, FIT_LDPC_ENGINE},
      {"diagnostic command", [](sim::DiagController& d) { d.FailDiagnosticCommand(DIAG_NAND_RESET); },
       ITEM_FLASH_INTERFACE_TEST, FIT_COMMAND_FAILED},
      {"DRAM", [](sim::DiagController& d) { d.FailDramDiagnostic(); }, ITEM_DRAM_TEST, FIT_OK},
  };
  for (const FaultCase& c : cases) {
    // A new drive for each case keeps the fault of one case out of the next.
    auto diag = PlugDiag();
    c.inject(*diag);
    const Outcome o = RunAll();
    EXPECT_EQ(ErrorCode(o), c.code) << c.name;
    // The four flags add up as integers. Together with the matching error code, a sum of 3 proves
    // that the named item is the one that failed.
    EXPECT_EQ(o.module + o.bus + o.flashInterface + o.dram, 3) << c.name << ": the other items pass";
    EXPECT_EQ(o.interfaceError, c.interfaceError) << c.name;
  }
}

// A failed diagnostic leaves the image's error log in the result buffer:
// its report names the failure and the finer error code.
TEST_F(DiagnosticsTest, FailedDiagnosticHandsOverTheImagesErrorLog) {
  auto diag = PlugDiag();
  diag->FailDiagnostic(DIAG_SECTOR_BUFFER, 0x14);
  std::vector<uint8_t> log(33, 0);
  // 0x14 stands both in the log and in the injected failure, so errCB and the parsed report must
  // agree.
  log[0] = 1;
  log[1] = 0x14;
  diag->SetErrorLog(log);
  std::vector<uint8_t> result(FIT_RESULT_BUFFER);
  uint8_t error = 0, errCB = 0;
  EXPECT_FALSE(VP_PROC_FlashInterfaceTest(kPort, result.data(), &error, &errCB));
  EXPECT_EQ(errCB, 0x14);
  std::string text;
  int code = -1;
  // The log is read from the result buffer of the failed call, so parse it before that buffer is
  // used again. The finer code comes back through the last argument.
  ParseGDPErrorLogSlot(result.data(), ITEM_LOG_SLOT_SIZE, kPort, text, &code);
  EXPECT_EQ(text, "Test SRAM Memory Fail\r\n");
  EXPECT_EQ(code, ERR_CODE_SRAM);
}

TEST_F(DiagnosticsTest, ModuleFailuresLeaveTheirRecords) {
  auto diag = PlugDiag();
  diag->SetFlashIdOf(2, 0, {0x98, 0x3C, 0x11, 0x22, 0x33, 0x44, 0, 0});
  EXPECT_FALSE(VP_PROC_CheckFlashModule(kPort, block_.data(), block_.size()));
  EXPECT_EQ(block_[0], 2);
  EXPECT_EQ(block_[1], MODULE_CHECK_FLASH_ID);
  // Byte 0 of a record is its type, here 0x83 for a flash ID mismatch, and byte 1 the channel. The
  // six ID bytes read from the flash follow at 8 to 13, so 0x44, the sixth, is at 13.
  EXPECT_EQ(Record(0)[0], 0x83);
  EXPECT_EQ(Record(0)[1], 2);
  EXPECT_EQ(Record(0)[8], 0x98);
  EXPECT_EQ(Record(0)[13], 0x44);
  EXPECT_NE(Log().find("[Fail] EID_FLASH_ID_SCAN_RESULT"), std::string::npos);

  // A CE whose flash is gone: the module lists it as absent, the power map
  // expects flash there. Its record, and one more for the check.
  diag = PlugDiag();
  diag->RemoveChipEnable(1, 0);
  std::fill(block_.begin(), block_.end(), 0);
  EXPECT_FALSE(VP_PROC_CheckFlashModule(kPort, block_.data(), block_.size()));
  // 1 to start with, plus one for the record and one for the check itself. The flash ID mismatch
  // above adds only one.
  EXPECT_EQ(block_[0], 3);
  EXPECT_EQ(Record(0)[0], 0x87);
  EXPECT_EQ(Record(0)[1], 1);
  EXPECT_EQ(Record(0)[2], 0);
  EXPECT_EQ(Record(0)[3], 0xFF);
  // The module's answer is compared with the power map. 255 against 4 is a contradiction and
  // fails, while 255 on both sides agrees that the CE is empty and passes.
  EXPECT_NE(Log().find("[Fail] EID_FLASH_CEMAP CH1/CE0 = 255, Power = 4"), std::string::npos);
  EXPECT_NE(Log().find("[Pass2] EID_FLASH_CEMAP CH1/CE1 = 255, Power = 255"), std::string::npos);
}

TEST_F(DiagnosticsTest, FlashIdRowsAndMask) {
  const std::array<uint8_t, 8> other = {0x2C, 0x84, 0x99, 0x99, 0x99, 0x99, 0, 0};
  struct Case {
    uint8_t mask;
    bool secondRowMatches;
    bool passes;
  };
  // Each mask bit selects one ID byte to compare. 0x3F compares six bytes, and 0x03 just the first
  // two, which match the part in the list, so the other bytes may differ. The last case passes
  // because one matching row is enough.
  for (const Case& c : {Case{0x3F, false, false}, Case{0x03, false, true}, Case{0x3F, true, true}}) {
    auto diag = PlugDiag();
    for (uint8_t ch = 0; ch < 4; ++ch) diag->SetFlashIdOf(ch, 0, other);
    AP_INIState.CheckFlashMask = c.mask;
    AP_FwSet.bFlashIDNum = c.secondRowMatches ? 2 : 1;
    // Row 1 is filled in each round but counts only when bFlashIDNum is 2.
    std::memcpy(AP_FwSet.FlashIDList[1], other.data(), 6);
    std::fill(block_.begin(), block_.end(), 0);
    EXPECT_EQ(VP_PROC_CheckFlashModule(kPort, block_.data(), block_.size()), c.passes) << int(c.mask);
  }
  EXPECT_NE(Log().find("ChNo0,BankNo0,bBuff[0]2c,bBuff[1]84,bBuff[2]99"), std::string::npos)
      << "the first row's mismatch is logged before the second row matches";
}

TEST_F(DiagnosticsTest, UnmappedDieSlotIsNotRead) {
  auto diag = PlugDiag();
  // 0xFF marks a die slot without flash. Channel 3 answers with a zero ID that would fail the
  // check if it were read, and the count of 0x88 commands confirms that just the other three dies
  // were asked.
  AP_INIState.b_die_2_cech_GDP[3] = 0xFF;
  diag->SetFlashIdOf(3, 0, {0, 0, 0, 0, 0, 0, 0, 0});
  EXPECT_TRUE(VP_PROC_CheckFlashModule(kPort, block_.data(), block_.size()));
  int idReads = 0;
  for (const auto& call : drive_->VendorCalls())
    if (call.opcode == 0x88) ++idReads;
  EXPECT_EQ(idReads, 3);
}

TEST_F(DiagnosticsTest, VendorIdThresholdsAndTheReportOfTheFailingCe) {
  AP_Flash.bFlashVendor = 0;
  AP_INIState.bCheckVID = 1;
  // The thresholds are minimums, compared byte by byte: a value equal to its threshold passes, and
  // 0x0D against 0x0E fails.
  const uint8_t thresholds[5] = {2, 2, 0x0E, 8, 0};
  std::memcpy(AP_INIState.bCheckVIDThreshold, thresholds, 5);
  auto diag = PlugDiag();
  diag->SetVendorIdOf(0, 0, {2, 2, 0x0E, 8, 0});  // equal to every threshold: passes
  diag->SetVendorIdOf(3, 0, {2, 2, 0x0D, 8, 0});  // one below: fails
  EXPECT_FALSE(VP_PROC_CheckFlashModule(kPort, block_.data(), block_.size()));
  EXPECT_EQ(block_[1], MODULE_CHECK_VID);
  EXPECT_EQ(Record(0)[0], 0x8B);
  // The per-die flag marks the failing CE alone, so the passing die on channel 0 keeps 0.
  EXPECT_EQ(AP_Instance[kPort].bDieCheckFlag[3][0], 0xFF);
  EXPECT_EQ(AP_Instance[kPort].bDieCheckFlag[0][0], 0);
  std::string text;
  // The parser rebuilds the full text from the one record, so the record must hold the channel,
  // the bank and all five ID bytes.
  ParseGDPErrorLog(1, Record(0), 32, kPort, text, nullptr);
  EXPECT_EQ(text, "[CHECK VID] Fail\r\nCH3 BK0 CHECK VID Fail! VID: 0x02 0x02 0x0D 0x08 0x00\r\n");
}

// UNIC without the CE-map check reads the module reply for itself; a CE the
// power map calls empty but which has flash answers 1 instead of 0xFF.
TEST_F(DiagnosticsTest, UnicCheckAgainstThePowerMap) {
  AP_Flash.bFlashVendor = 4;
  AP_INIState.bCheckUNIC = 1;
  AP_INIState.bCheckCHCE = 0;
  sim::DiagModuleConfig module;
  // Adds flash on channel 0, CE 1, where the power map says 0xFF. With the CE-map check off, this
  // contradiction can only be reported by the UNIC check.
  module.populated.insert({0, 1});
  PlugDiag(module);
  EXPECT_FALSE(VP_PROC_CheckFlashModule(kPort, block_.data(), block_.size()));
  EXPECT_EQ(block_[0], 3) << "one record and one for the check";
  EXPECT_EQ(block_[1], MODULE_CHECK_UNIC);
  EXPECT_EQ(Record(0)[0], 0x8D);
  EXPECT_EQ(Record(0)[1], 0);
  EXPECT_EQ(Record(0)[2], 1);
  EXPECT_NE(Log().find("[Fail2] CHECK UNIC CH0/CE1 = 1, Power = 255"), std::string::npos);

  AP_Flash.bFlashVendor = 1;  // not a UNIC family: no check
  PlugDiag(module);
  std::fill(block_.begin(), block_.end(), 0);
  EXPECT_TRUE(VP_PROC_CheckFlashModule(kPort, block_.data(), block_.size()));
}

TEST_F(DiagnosticsTest, M26N28TypeAndCommandFailure) {
  AP_INIState.bToolMode = 1;
  AP_INIState.bCheckM26N28 = 1;
  AP_INIState.wCheckM26N28AssignBLK = 0x21;
  struct Case {
    uint8_t select, type;
    bool refuse;
    bool passes;
    uint8_t recordCh, recordValue;
  };
  // The check passes when the type the drive reports equals bSelectM26N28. In the last case the
  // types would match, but the refused 0x52 command fails the check, and the record carries 0xEE
  // in place of a type.
  for (const Case& c : {Case{1, 1, false, true, 0, 0}, Case{1, 0, false, false, 0, 0}, Case{0, 0, true, false, 0, 0xEE}}) {
    AP_INIState.bSelectM26N28 = c.select;
    sim::DiagModuleConfig module;
    module.m26n28Type = c.type;
    auto diag = PlugDiag(module);
    if (c.refuse) diag->RefuseOpcode(0x52);
    std::fill(block_.begin(), block_.end(), 0);
    EXPECT_EQ(VP_PROC_CheckFlashModule(kPort, block_.data(), block_.size()), c.passes) << int(c.type);
    if (c.passes) continue;
    EXPECT_EQ(block_[1], MODULE_CHECK_M26N28);
    EXPECT_EQ(Record(0)[0], 0x8C);
    EXPECT_EQ(Record(0)[1], c.recordCh);
    EXPECT_EQ(Record(0)[3], kPort);
    // The assigned block is stored little-endian at 4, and the type that was read at 8.
    EXPECT_EQ(GetLE16(Record(0) + 4), 0x21);
    EXPECT_EQ(Record(0)[8], c.recordValue);
  }
}

// The counter byte saturates: 256 slow blocks must not read as the passing 1.
TEST_F(DiagnosticsTest, ManyFailuresNeverWrapTheCounterIntoAPass) {
  AP_INIState.bToolMode = 1;
  AP_INIState.enTestItemIndex[8] = 1;
  AP_INIState.bChecktProg = 1;
  // Four channels with eight banks are 32 CEs, and eight slow blocks on each make 256 failures.
  // Added to the starting 1 they would give 257, which in a byte wraps back to 1, the pass value.
  AP_Flash.bMPBank = 8;
  // With no die mapped and the CE-map check off, the slow blocks are the failures left to count.
  std::memset(AP_INIState.b_die_2_cech_GDP, 0xFF, sizeof AP_INIState.b_die_2_cech_GDP);
  AP_INIState.bCheckCHCE = 0;
  AP_RDT_Param.ChecktproCount = 7;  // eight slow blocks on every CE: one too many
  AP_RDT_Param.TproBlock[8] = AP_RDT_Param.TproBlock[9] = 0xFFFF;
  sim::DiagModuleConfig slow;
  slow.programTime = 300;
  PlugDiag(slow)->SetJobBusyPolls(0);
  EXPECT_FALSE(VP_PROC_CheckFlashModule(kPort, block_.data(), block_.size()));
  EXPECT_EQ(block_[0], 255);
  // The counter stops at 255, but the records go on: this is the 256th.
  EXPECT_EQ(Record(255)[0], 0x89);
}

TEST_F(DiagnosticsTest, SlowBlocksWithinTheToleranceStillPass) {
  AP_INIState.bToolMode = 1;
  AP_INIState.enTestItemIndex[8] = 1;
  AP_INIState.bChecktProg = 1;
  AP_INIState.bCheckCHCE = 0;
  AP_RDT_Param.ChecktproCount = 2;
  struct Case {
    int slowBlocks;
    uint16_t time;
    bool passes;
  };
  // The limit is 200, and a block at exactly 200 is not slow. With a tolerance of 2, two blocks at
  // 201 still pass and a third fails the check.
  for (const Case& c : {Case{1, 200, true}, Case{2, 201, true}, Case{3, 201, false}}) {
    auto diag = PlugDiag();
    for (int i = 0; i < c.slowBlocks; ++i) diag->SetProgramTimeOf(1, 0, static_cast<uint16_t>(10 + i), c.time);
    std::fill(block_.begin(), block_.end(), 0);
    EXPECT_EQ(VP_PROC_CheckFlashModule(kPort, block_.data(), block_.size()), c.passes) << c.slowBlocks;
    // Slow blocks are recorded even when their number is within the tolerance, so a passing run
    // can leave records behind.
    const int records = c.time > 200 ? c.slowBlocks : 0;
    for (int i = 0; i < records; ++i) {
      EXPECT_EQ(Record(i)[0], 0x89);
      EXPECT_EQ(Record(i)[1], 1);
      EXPECT_EQ(Record(i)[3], kPort);
      // A slow-block record holds the block at 4 and its time at 6, both little-endian, and at 8
      // the running number of the slow block on that CE.
      EXPECT_EQ(GetLE16(Record(i) + 4), 10 + i);
      EXPECT_EQ(GetLE16(Record(i) + 6), c.time);
      EXPECT_EQ(Record(i)[8], i);
    }
    EXPECT_EQ(Record(records)[0], 0) << "no record past the slow blocks";
    EXPECT_EQ(AP_Instance[kPort].adwProgTime[1][0][0], c.time);
  }
}

TEST_F(DiagnosticsTest, OneBlockFormFailsOnASlowBlock) {
  AP_INIState.bToolMode = 1;
  AP_INIState.enTestItemIndex[8] = 1;
  AP_INIState.bChecktProg = 1;
  // Selects the form that times one assigned block. Block 30 at 250 is over the limit of 200, and
  // this single slow block fails the check.
  AP_INIState.wAssignBLK = 30;
  auto diag = PlugDiag();
  diag->SetProgramTimeOf(2, 0, 30, 250);
  EXPECT_FALSE(VP_PROC_CheckFlashModule(kPort, block_.data(), block_.size()));
  EXPECT_EQ(Record(0)[0], 0x89);
  EXPECT_EQ(Record(0)[8], 0);
}

TEST_F(DiagnosticsTest, BusTestComparesFromWord512On) {
  auto diag = PlugDiag();
  // Word 511 lies just before the compared range, so the damage goes unnoticed; word 512 is the
  // first one that counts.
  diag->CorruptTestBufferWord(511);
  std::vector<uint8_t> work(TST_BUFFER_BYTES);
  EXPECT_TRUE(VP_PROC_BusInterfaceTest(kPort, work.data()));
  diag->CorruptTestBufferWord(512);
  EXPECT_FALSE(VP_PROC_BusInterfaceTest(kPort, work.data()));
}

TEST_F(DiagnosticsTest, PatternLoopThresholdAndSummary) {
  WritePattern();
  AP_INIState.bEnNandSweep = 1;
  struct Case {
    uint32_t bits;
    bool passes;
  };
  // A single error bit already fails the pattern loop. error starts at 0xEE, so both outcomes
  // prove that it is written.
  for (const Case& c : {Case{0, true}, Case{1, false}}) {
    auto diag = PlugDiag();
    diag->SetPatternErrors(2, 0, c.bits, c.bits ? 7 : 0);
    std::vector<uint8_t> result(FIT_RESULT_BUFFER);
    uint8_t error = 0xEE, errCB = 0;
    EXPECT_EQ(VP_PROC_FlashInterfaceTest(kPort, result.data(), &error, &errCB), c.passes) << c.bits;
    EXPECT_EQ(error, c.passes ? FIT_OK : FIT_PATTERN_LOOP);
    if (!c.passes) {
      // On a failure the result buffer holds a summary. The two counts injected above come back at
      // bytes 260 and 264. The fields from 270 on use plain byte offsets, not word positions, and
      // name the failing place: channel 2, CE 0.
      EXPECT_EQ(GetLE32(result.data()), 1000u);
      EXPECT_EQ(GetLE32(result.data() + 4 * 65), 1u);
      EXPECT_EQ(GetLE32(result.data() + 4 * 66), 7u);
      EXPECT_EQ(GetLE32(result.data() + 270), 1u);
      EXPECT_EQ(result[274], 2);
      EXPECT_EQ(result[275], 0);
    }
  }
}

TEST_F(DiagnosticsTest, MissingPatternFileFailsTheCacheStep) {
  // The sweep needs the pattern file, and WritePattern is left out here on purpose.
  AP_INIState.bEnNandSweep = 1;
  PlugDiag();
  std::vector<uint8_t> result(FIT_RESULT_BUFFER);
  uint8_t error = 0, errCB = 0;
  EXPECT_FALSE(VP_PROC_FlashInterfaceTest(kPort, result.data(), &error, &errCB));
  EXPECT_NE(Log().find("Read File fail"), std::string::npos);
}

TEST_F(DiagnosticsTest, DqsSweepSetsOnlyThisPortsDelays) {
  WritePattern();
  AP_INIState.bEnNandSweep = AP_INIState.bEnNandSweepMP = 1;
  AP_INIState.bToolMode = 1;
  for (int c = 0; c < 4; ++c) AP_FwSet.timing_setting_after_setfeature.dnphy_io_delay[c] = 0x08080008;
  // Drops what an earlier sweep may have stored for this port, so the run starts from the TMC
  // values set just above.
  ResetPortDqsDelays(kPort);
  auto diag = PlugDiag();
  std::vector<uint8_t> result(FIT_RESULT_BUFFER);
  uint8_t error = 0, errCB = 0;
  EXPECT_TRUE(VP_PROC_FlashInterfaceTest(kPort, result.data(), &error, &errCB));
  // The sweep changes the top byte from 0x08 to 0x22 and the low byte from 0x08 to 0x12, and keeps
  // the two in between. The result goes to the port's own copy, because ports share the values in
  // AP_FwSet.
  EXPECT_EQ(PortDqsDelays(kPort)[2], 0x22080012u);
  EXPECT_EQ(PortDqsDelays(kPort + 1)[2], 0x08080008u) << "another port keeps the TMC value";
  EXPECT_EQ(AP_FwSet.timing_setting_after_setfeature.dnphy_io_delay[2], 0x08080008u);

  // A safe DQSI window 0x20 ~ 0x27 is too narrow: fails with error byte 0.
  sim::DiagModuleConfig narrow;
  narrow.dqsResult[9] = 0x20;
  narrow.dqsResult[10] = 0x27;
  diag->SetDqsResult(narrow.dqsResult);
  error = 0xEE;
  EXPECT_FALSE(VP_PROC_FlashInterfaceTest(kPort, result.data(), &error, &errCB));
  // This failure leaves the error byte at FIT_OK, so callers must go by the return value and not
  // by the error byte.
  EXPECT_EQ(error, FIT_OK);
  // The port's delays outlive the drive, so they are reset for the tests that follow.
  ResetPortDqsDelays(kPort);
}

TEST_F(DiagnosticsTest, DramRatioZeroIsRefusedBeforeAnyCommand) {
  auto diag = PlugDiag();
  // A ratio of zero fails the test before the DRAM is initialised. The error byte is 0 here as
  // well, so only the return value shows the refusal.
  AP_INIState.bDRAM_DM_RATIO = 0;
  std::vector<uint8_t> result(SECTOR_SIZE);
  uint8_t error = 0xEE;
  EXPECT_FALSE(VP_PROC_DramInterfaceTest(kPort, result.data(), &error));
  EXPECT_EQ(error, 0);
  EXPECT_TRUE(diag->LastDramInit().empty());
}

TEST(CodeblockYield, BitOfTheBlockOnItsDie) {
  // The status has one byte per die, at channel * 8 + bank, here 1 * 8 + 2 = 10, and one bit per
  // block. 0x05 sets bits 0 and 2, so blocks 0 and 2 yield.
  AP_Instance[3].RawLdrBlkStatus[1 * 8 + 2] = 0x05;
  struct Case {
    uint8_t ch, bank;
    uint16_t block;
    bool yields;
  };
  // The last two cases go out of range: block 8 has no bit in the byte, and channel 9 with bank 9
  // has no entry. Both answer false.
  for (const Case& c : {Case{1, 2, 0, true}, Case{1, 2, 1, false}, Case{1, 2, 2, true}, Case{1, 3, 0, false},
                        Case{1, 2, 8, false}, Case{9, 9, 0, false}})
    EXPECT_EQ(VP_PROC_CheckCodeblockYield(3, c.ch, c.bank, c.block), c.yields) << int(c.ch) << int(c.block);
  // No fixture restores the globals in this test, so the status byte is cleared by hand.
  AP_Instance[3].RawLdrBlkStatus[1 * 8 + 2] = 0;
}

}  // namespace
