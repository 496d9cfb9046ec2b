// The preformat end to end against the simulated drive: the defect scan of a
// fresh drive, the tables generated from it, written to the loader blocks
// and parsed back from the flash; a second preformat that inherits them;
// and each failure code provoked through a fault of the simulator.
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "ProcedureFixture.h"
#include "QVLib/procedures/Inherit.h"
#include "QVLib/procedures/Preformat.h"
#include "QVLib/procedures/TablePagesIo.h"
#include "QVLib/ports/PortRunValues.h"
#include "base/Logger.h"
#include "platform/LocalTime.h"
#include "settings/Edition.h"
#include "settings/RDTParam.h"
#include "sim/SortResultBlocks.h"
#include "tables/RemapProcess.h"
#include "tables/TablePages.h"
#include "tables/TableParsers.h"
#include "tables/TableSettingsAdapter.h"

namespace {

using tables::GdpDefectRec;

// Fixture for runs of the whole preformat. PreformatAndWrite goes from choosing the loader blocks
// to writing the tables, and DefectRecordsOnFlash parses the stored pages again, so the tests
// compare what reached the simulated flash and not what the tool still holds in memory.
class PreformatTest : public ProcedurePortTest {
 protected:
  void SetUp() override {
    ProcedurePortTest::SetUp();
    // Has to follow the base SetUp, which clears enTestItemIndex; in the other order the Preformat
    // item switched on here would be lost.
    UsePreformatSettings();
    result_.assign(kPreformatResultBytes, 0);
  }

  // Chooses the loader blocks, runs the preformat and writes its tables.
  bool PreformatAndWrite(uint8_t eraseCodeBlocks, uint8_t laterToEarly, uint8_t* code) {
    // The order matters: the loader blocks are chosen before the preformat uses them, and the
    // tables are fetched after its scan and before they are written. The first failing step ends
    // the chain. Only the preformat receives code, so a failure of another step does not show in
    // it.
    if (!PROC_GetLoaderBlock(kPort, buffer_.data(), buffer_.size())) return false;
    std::fill(result_.begin(), result_.end(), 0);
    if (!VP_PROC_Preformat(kPort, result_, eraseCodeBlocks, laterToEarly, 0, 0, code)) return false;
    std::vector<uint8_t> stream(TableStreamBytes());
    if (!VP_GetTables(kPort, buffer_, stream)) return false;
    return VP_WriteTables(kPort, buffer_, stream, "PSID-SECRET-0123456789ABCDEFGHIJ", "SN000001", "WWN");
  }

  // The defect pages (3-6) as stored on loader block `block` of the first
  // die, parsed into bad-block records.
  std::set<uint32_t> DefectRecordsOnFlash(sim::NandStore& nand, uint16_t block) {
    const tables::TableSettings s = tables::TableSettingsOfSelectedPart();
    std::vector<uint8_t> pages(4 * kPageBytes, 0);
    for (int c = 0; c < 4; ++c) {
      const auto* stored = nand.Page(0, 0, block, static_cast<uint16_t>(3 + c));
      // A page that was never programmed gives an empty set, so the caller's lookups fail instead
      // of zeros being parsed as a table without defects.
      if (!stored) return {};
      EXPECT_EQ(stored->ecc, 1);
      std::memcpy(pages.data() + c * kPageBytes, stored->data.data(), kPageBytes);
    }
    tables::RemapContext ctx(s);
    std::vector<uint32_t> list(4096, 0);
    uint16_t badPlanes = 0;
    tables::ParseEarlyBadTable(pages, list, ctx, badPlanes);
    std::set<uint32_t> places;
    // Zero entries are slots the parser did not fill. The mask clears bits 20 to 23 of a record,
    // which Place() leaves at 0, so that the two can be compared as plain numbers.
    for (uint32_t r : list)
      if (r) places.insert(r & 0xFF0FFFFFu);  // die, unit and bad planes
    return places;
  }
  // Builds the expected record: the channel in the top two bits, the plane state in bits 16 to 19
  // and the unit at the bottom. A set plane bit means the plane is still good, so plane 0 bad on a
  // two-plane part is 0x2. Place(2, 10, 0x1) is 0x8001000A: channel 2, unit 10, plane 1 bad.
  static uint32_t Place(int ch, uint16_t unit, uint8_t planeState) {
    return uint32_t(ch << 6) << 24 | uint32_t(planeState) << 16 | unit;
  }

  std::vector<uint8_t> result_;
};

TEST_F(PreformatTest, FreshDriveTablesCarryItsFactoryBadBlocks) {
  auto controller = PlugPreformat();
  controller->Nand().MarkFactoryBad(0, 0, 10);  // unit 5, plane 0
  // A block number splits into unit = block / 2 and plane = block % 2 on this two-plane part, so
  // 21 becomes unit 10, plane 1.
  controller->Nand().MarkFactoryBad(2, 0, 21);  // unit 10, plane 1
  // Starts as a nonzero value, so the 0 expected below must have been written by the preformat.
  uint8_t code = 0xEE;
  ASSERT_TRUE(PreformatAndWrite(1, 0, &code)) << Log();
  EXPECT_EQ(code, 0);
  const auto list = controller->LastDefectList();
  EXPECT_EQ(list.size(), 2u);
  // Blocks 0 and 1 are the loader blocks, and both must hold the same defect tables, as either
  // copy may be the one that is read later.
  for (uint16_t block : {0, 1}) {
    const auto places = DefectRecordsOnFlash(controller->Nand(), block);
    EXPECT_TRUE(places.count(Place(0, 5, 0x2))) << "block " << block;
    EXPECT_TRUE(places.count(Place(2, 10, 0x1))) << "block " << block;
  }
  // The drive has no later-bad blocks yet. The first entry starts at byte 32, where
  // LaterBadAtTheThresholdFails stores a unit number; here it must hold 0xABCD, low byte first.
  const auto* later = controller->Nand().Page(1, 0, 0, 26);
  ASSERT_NE(later, nullptr);
  EXPECT_EQ(later->data[32], 0xCD);
  EXPECT_EQ(later->data[33], 0xAB);
  // Taken from channel 3 and the second loader block, so the check also covers a copy away from
  // the first die: the bank map at byte 560 and the serial number at byte 664.
  const auto* mp = controller->Nand().Page(3, 0, 1, 23);
  ASSERT_NE(mp, nullptr);
  EXPECT_EQ(std::memcmp(mp->data.data() + 560, AP_INIState.bBank_Ch_Remap, 32), 0);
  EXPECT_EQ(std::memcmp(mp->data.data() + 664, "SN000001", 8), 0);
  EXPECT_EQ(Log().find("PSID-SECRET"), std::string::npos) << "the PSID stays out of the log";
}

// Proves inheritance by making the two sources disjoint: unit 20 of channel 1 is bad only in the
// tables copied from the first drive, and unit 25 of channel 3 is bad only for the second drive's
// scan. The tables written at the end must hold both.
TEST_F(PreformatTest, SecondPreformatInheritsTheFirstTables) {
  auto first = PlugPreformat();
  first->Nand().MarkFactoryBad(1, 0, 40);  // unit 20, plane 0
  uint8_t code = 0;
  ASSERT_TRUE(PreformatAndWrite(1, 0, &code)) << Log();
  for (uint8_t ch = 0; ch < 4; ++ch)
    for (uint16_t b : {0, 1}) PutLoaderPage(first->Nand(), ch, b);  // the download's loader page

  // The same flash contents on a drive whose scan no longer sees that block.
  std::vector<std::tuple<uint8_t, uint16_t, uint16_t, sim::NandStore::StoredPage>> kept;
  // Copies the pages stored in blocks 0 to 3 of the four dies, but not the bad mark on block 40.
  // The second drive can therefore learn of that block from the tables alone.
  for (uint8_t ch = 0; ch < 4; ++ch)
    for (uint16_t b = 0; b < 4; ++b)
      for (uint16_t p = 0; p < 128; ++p)
        if (const auto* page = first->Nand().Page(ch, 0, b, p)) kept.emplace_back(ch, b, p, *page);
  auto second = PlugPreformat();
  // Keeps the ECC and scramble settings of each page, so that it is stored on the second drive as
  // it was on the first.
  for (auto& [ch, b, p, page] : kept)
    second->Nand().Program(ch, 0, b, p, page.ecc, page.scramble, 0, page.data.data(),
                           static_cast<uint32_t>(page.data.size()));
  second->Nand().MarkLaterBad(3, 0, 50);  // unit 25, plane 0: found by this scan

  AP_INIState.enLaterToEarly = 1;
  // The loader blocks must not be erased this time, hence the 0, because they hold the tables to
  // be inherited. The 1 asks for the inheritance itself.
  ASSERT_TRUE(PreformatAndWrite(0, 1, &code)) << Log();
  EXPECT_EQ(code, 0);
  const auto ram = second->Ram(kInheritListAddress, 16);
  uint32_t firstInherited;
  std::memcpy(&firstInherited, ram.data(), 4);
  EXPECT_NE(firstInherited, 0u) << "the inherit list reached controller RAM";
  for (uint16_t block : {0, 1}) {
    const auto places = DefectRecordsOnFlash(second->Nand(), block);
    EXPECT_TRUE(places.count(Place(1, 20, 0x2))) << "inherited, block " << block;
    EXPECT_TRUE(places.count(Place(3, 25, 0x2))) << "scanned, block " << block;
  }
}

// Runs the preformat once per fault on a newly plugged drive. A case names the fault, the two
// arguments the run needs to reach the failing step, and the code expected from it.
TEST_F(PreformatTest, FailureCodesFromSimulatedFaults) {
  struct Case {
    const char* what;
    std::function<void(sim::PreformatController&)> fault;
    uint8_t eraseCodeBlocks, laterToEarly;
    uint8_t expected;
  };
  const Case cases[] = {
      {"loader block erase fails", [](sim::PreformatController& c) { c.Nand().FailErase(2, 0, 1); }, 1, 0,
       PREFORMAT_FAIL_ERASE_CODE_BLOCK},
      {"no earlier tables to inherit",
       [](sim::PreformatController&) { AP_INIState.enLaterToEarly = 1; }, 0, 1, PREFORMAT_FAIL_INHERIT_FW},
      {"sorting result blocks missing",
       [](sim::PreformatController&) {
         // Auto-inherit is told that a sorting result exists, yet nothing has written a result
         // block to this drive, so the search for one must fail.
         AP_INIState.enAutoInherit = 1;
         gPortLoaderFacts[kPort].bFWInheritResult = FW_INHERIT_SORTING;
       },
       0, 0, PREFORMAT_FAIL_RDT_RESULT},
      {"scan refused", [](sim::PreformatController& c) { c.RefuseOpcode(0x02); }, 0, 0,
       PREFORMAT_FAIL_SCAN_BAD_BLOCK},
      {"remap table test fails",
       [](sim::PreformatController& c) {
         AP_INIState.EnCheckRemap = 1;
         c.FailRemapTest(0);
       },
       0, 0, PREFORMAT_FAIL_TEST_REMAP},
      {"virtual remap table test fails",
       [](sim::PreformatController& c) {
         AP_INIState.EnCheckRemap = 1;
         c.FailRemapTest(1);
       },
       0, 0, PREFORMAT_FAIL_TEST_VIRTUAL_REMAP},
      {"defect list refused", [](sim::PreformatController& c) { c.RefuseOpcode(0x31); }, 0, 0,
       PREFORMAT_FAIL_DEFECT_TABLE},
  };
  for (const Case& c : cases) {
    auto controller = PlugPreformat();
    // SetUp runs once for the whole test, so whatever an earlier case switched on has to be undone
    // here. This comes before the fault is applied, because some faults are themselves changes to
    // these settings.
    AP_INIState.enLaterToEarly = AP_INIState.enAutoInherit = 0;
    AP_INIState.EnCheckRemap = 0;
    ResetPortLoaderFacts(kPort);
    AP_Instance[kPort].bInheritRDTBB = 0;
    c.fault(*controller);
    // The loader blocks are not chosen by PROC_GetLoaderBlock here, so the map is filled by hand:
    // 0x3 sets bits 0 and 1, for blocks 0 and 1 of a die.
    std::memset(AP_Instance[kPort].LdrBlkStatus, 0x3, 4 * 8);
    uint8_t code = 0;
    std::fill(result_.begin(), result_.end(), 0);
    EXPECT_FALSE(VP_PROC_Preformat(kPort, result_, c.eraseCodeBlocks, c.laterToEarly, 0, 0, &code)) << c.what;
    EXPECT_EQ(code, c.expected) << c.what;
    EXPECT_STRNE(PreformatFailText(code).first, "") << c.what;
    // The two remap tests also report through the result buffer. It was cleared before the run, so
    // these bytes cannot be left over from the case before.
    if (c.expected == PREFORMAT_FAIL_TEST_REMAP || c.expected == PREFORMAT_FAIL_TEST_VIRTUAL_REMAP) {
      EXPECT_EQ(result_[0], 1) << c.what;
      EXPECT_EQ(result_[1], 9) << c.what;
    }
  }
}

// Plants two later-bad entries and runs the same drive against three thresholds. Reaching the
// threshold is enough to fail: 2 entries pass at 3 and fail at 2, while 0 switches the check off.
TEST_F(PreformatTest, LaterBadAtTheThresholdFails) {
  auto controller = PlugPreformat();
  uint8_t code = 0;
  ASSERT_TRUE(PreformatAndWrite(1, 0, &code)) << Log();
  // Two later-bad entries in the stored later-bad table of every copy.
  std::vector<uint8_t> later(kPageBytes, 0);
  tables::WriteEmptyLaterBadPage(later);
  // The entry count, which must match the number of entries filled in below.
  later[16] = 2;
  for (int i = 0; i < 2; ++i) {
    // Entries are 8 bytes long and start at byte 32, so the two lie at 32 and 40 and name units 7
    // and 8.
    uint8_t* e = &later[32 + 8 * i];
    e[0] = static_cast<uint8_t>(7 + i);  // unit
    e[5] = 0;                            // plane
    e[7] = static_cast<uint8_t>(1 << 6); // channel 1, die 0
  }
  // Replaces pages 26 to 29 in both loader blocks of the four channels, so the outcome does not
  // depend on which copy the preformat reads.
  for (uint8_t ch = 0; ch < 4; ++ch)
    for (uint16_t b : {0, 1})
      for (uint16_t p = 26; p < 30; ++p) PutPage(controller->Nand(), ch, b, p, later, 1);
  struct Case {
    uint8_t threshold;
    bool ok;
  };
  for (const Case c : {Case{3, true}, Case{2, false}, Case{0, true}}) {
    AP_INIState.bFWLaterBBTh = c.threshold;
    std::fill(result_.begin(), result_.end(), 0);
    // Passes 0 for the erase so that the planted pages survive from one threshold to the next.
    EXPECT_EQ(VP_PROC_Preformat(kPort, result_, 0, 1, 0, 0, &code), c.ok) << int(c.threshold);
    // code still holds the failure of threshold 2 when the last case starts, so the 0 expected
    // there shows that a passing run resets it.
    EXPECT_EQ(code, c.ok ? 0 : PREFORMAT_FAIL_LATER_BB_THRESHOLD) << int(c.threshold);
    EXPECT_GE(AP_Instance[kPort].dwLaterBBCount, 2u);
  }
}

// One bad block lies in plane 0. With the check on, a limit of 1 is already reached and fails the
// drive, while a limit of 2 lets it pass; with the check off, the limit of 1 has no effect.
TEST_F(PreformatTest, SortModeSkipsInheritAndChecksPlaneCounts) {
  struct Case {
    uint16_t perPlaneBad;
    uint8_t checkBad;
    bool ok;
  };
  for (const Case c : {Case{1, 1, false}, Case{2, 1, true}, Case{1, 0, true}}) {
    auto controller = PlugPreformat();
    controller->Nand().MarkFactoryBad(0, 0, 10);
    AP_INIState.bToolMode = 1;
    AP_INIState.enLaterToEarly = 1;  // ignored in sorting mode
    AP_INIState.wPerPlaneBad = c.perPlaneBad;
    AP_INIState.bEnPartialGood = 0;
    AP_RDT_Param.EraseAllCheckBad = c.checkBad;
    uint8_t code = 0xEE;
    std::memset(AP_Instance[kPort].LdrBlkStatus, 0x3, 4 * 8);
    EXPECT_EQ(VP_PROC_Preformat(kPort, result_, 1, 0, 0, 0, &code), c.ok) << c.perPlaneBad;
    // Holds for the failing case too: too many bad blocks in a plane makes the call return false
    // without a failure code, so a caller cannot judge by the code alone.
    EXPECT_EQ(code, 0);
    EXPECT_EQ(controller->Ram(kInheritListAddress, 4), std::vector<uint8_t>(4, 0)) << "no inherit list";
    const uint16_t stored = AP_INIState.BadInfo[kPort][0][0][0];
    // Without the check the count is not compared, because BadInfo is not cleared between the
    // cases and may still hold the value of an earlier one.
    if (c.checkBad) {
      EXPECT_EQ(stored, 1);
    }
  }
}

// Erase All Blocks in tool mode SORT: the current edition skips the inherit
// steps and checks the plane counts; the earlier edition inherits as in every
// mode and passes right after the scan.
TEST_F(PreformatTest, SortModeInheritAndCheckByEdition) {
  struct Case {
    settings::Edition edition;
    uint8_t laterToEarly;  // [FwSetting] EnInheritFW
    bool ok;
    uint8_t code;
    bool inherited;
    uint16_t badInfo;  // the port's first plane count afterwards
  };
  const Case cases[] = {
      {settings::Edition::Current, 0, false, 0, false, 1},
      {settings::Edition::Current, 1, false, 0, false, 1},
      {settings::Edition::Earlier, 0, true, 0, true, 0},
      {settings::Edition::Earlier, 1, false, PREFORMAT_FAIL_INHERIT_FW, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.edition == settings::Edition::Earlier ? "earlier" : "current") + " edition, " +
                 (c.laterToEarly ? "inherit on" : "inherit off"));
    settings::SetEdition(c.edition);
    auto controller = PlugPreformat();
    controller->Nand().MarkFactoryBad(0, 0, 10);  // one bad block: the plane limit of 1 fails the drive
    AP_INIState.bToolMode = 1;
    AP_INIState.enLaterToEarly = c.laterToEarly;
    AP_INIState.wPerPlaneBad = 1;
    AP_INIState.bEnPartialGood = 0;
    AP_RDT_Param.EraseAllCheckBad = 1;
    // Cleared so that the 0 expected of the earlier edition means that its run stored no plane
    // count.
    AP_INIState.BadInfo[kPort][0][0][0] = 0;
    std::memset(AP_Instance[kPort].LdrBlkStatus, 0x3, 4 * 8);
    // The log message below serves as the sign that the inherit step ran, so one left by an
    // earlier case must not be found.
    ClearLog();
    uint8_t code = 0xEE;
    std::fill(result_.begin(), result_.end(), 0);
    EXPECT_EQ(VP_PROC_Preformat(kPort, result_, 1, 0, 0, 0, &code), c.ok) << Log();
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(Log().find("[INFO] No Exist Defect Table Or ECC Fail") != std::string::npos, c.inherited);
    const uint16_t stored = AP_INIState.BadInfo[kPort][0][0][0];
    EXPECT_EQ(stored, c.badInfo);
  }
  // The edition outlives the test object, so it is put back for the tests that follow.
  settings::SetEdition(settings::Edition::Current);
}

// The sorting firmware's result blocks inherited under auto-inherit: the
// previous-table inherit finds nothing, the preformat falls back to the
// result blocks, and their bad blocks reach the defect scan.
class RdtInheritTest : public PreformatTest {
 protected:
  void SetUp() override {
    PreformatTest::SetUp();
    AP_INIState.enAutoInherit = 1;
    AP_Flash.ucPlanes = 2;
    // Selects the bad units listed in the result block; the first test switches to the ECC levels
    // later on.
    AP_RDT_Param.EnRefineLDPCTh = 0;
    std::memset(AP_Instance[kPort].dwRdtSummary, 0, sizeof AP_Instance[kPort].dwRdtSummary);
  }
  // A result block on every die but `skipChannel`; die ch lists unit 10 + ch
  // with plane 1 bad.
  void WriteResults(sim::NandStore& nand, int skipChannel = -1) {
    for (uint8_t ch = 0; ch < 4; ++ch) {
      if (ch == skipChannel) continue;
      sim::SortResultBlock r;
      r.ch = ch;
      r.block = kResultBlock;
      // A set bit means a bad plane here, the reverse of the plane state in Place().
      r.badUnits = {{static_cast<uint16_t>(10 + ch), 0x2}};
      r.summary = {7, 6, 5, 4, 3};
      r.maxTemp = 71;
      r.eccLevels.assign(kBlocks, 0);
      // The levels are indexed by block, two to a unit: for channel 1 this is index 42, unit 21,
      // plane 0.
      r.eccLevels[2 * (20 + ch)] = 90;  // unit 20 + ch, plane 0 above the threshold
      ASSERT_TRUE(sim::WriteSortResultBlock(nand, r));
    }
  }
  bool Preformat(uint8_t& code) {
    // Set again for each run, because a successful preformat resets it to FW_INHERIT_NONE.
    gPortLoaderFacts[kPort].bFWInheritResult = FW_INHERIT_SORTING;
    std::memset(AP_Instance[kPort].LdrBlkStatus, 0x3, 4 * 8);
    std::fill(result_.begin(), result_.end(), 0);
    return VP_PROC_Preformat(kPort, result_, 0, 0, 0, 0, &code);
  }
  static bool Holds(const std::vector<uint32_t>& list, int ch, uint16_t unit, uint8_t badPlanes) {
    for (uint32_t r : list) {
      // The record marks good planes, so the bits are inverted before the comparison: gid bits of
      // 0x1 mean plane 1 is bad, which matches badPlanes 0x2.
      const GdpDefectRec rec{r};
      if (rec.channel() == ch && rec.blockUnit() == unit && (~rec.gid() & 0x3) == badPlanes) return true;
    }
    return false;
  }
  static constexpr uint16_t kResultBlock = 60;  // unit 30, plane 0
};

TEST_F(RdtInheritTest, ResultBlocksOfEveryDieReachTheScan) {
  auto controller = PlugPreformat();
  WriteResults(controller->Nand());
  uint8_t code = 0xEE;
  ASSERT_TRUE(Preformat(code)) << Log();
  EXPECT_EQ(code, 0);
  const auto list = controller->LastDefectList();
  for (int ch = 0; ch < 4; ++ch) {
    EXPECT_TRUE(Holds(list, ch, static_cast<uint16_t>(10 + ch), 0x2)) << ch;
    // The results list unit 10 + ch and not unit 30, so this entry must have been added by the
    // preformat for the block that held the results.
    EXPECT_TRUE(Holds(list, ch, kResultBlock / 2, 0x1)) << "the result block itself, channel " << ch;
  }
  EXPECT_EQ(AP_Instance[kPort].dwRdtSummary[0], 7u);
  EXPECT_EQ(AP_Instance[kPort].dwRdtSummary[4], 3u);
  EXPECT_EQ(AP_Instance[kPort].wRdtMaxTemp, 71);
  EXPECT_EQ(gPortLoaderFacts[kPort].bFWInheritResult, FW_INHERIT_NONE);

  // The ECC information pages instead: the levels above the threshold.
  AP_RDT_Param.EnRefineLDPCTh = 1;
  // Level 90 lies above this threshold and the zero levels of the other blocks below it, so one
  // unit per die qualifies.
  AP_RDT_Param.SetRefineLDPCTh = 50;
  ASSERT_TRUE(Preformat(code)) << Log();
  const auto refined = controller->LastDefectList();
  for (int ch = 0; ch < 4; ++ch) EXPECT_TRUE(Holds(refined, ch, static_cast<uint16_t>(20 + ch), 0x1)) << ch;
}

TEST_F(RdtInheritTest, DieWithoutResultBlockFailsAfterHandingOverTheOthers) {
  auto controller = PlugPreformat();
  WriteResults(controller->Nand(), 2);
  uint8_t code = 0;
  EXPECT_FALSE(Preformat(code));
  EXPECT_EQ(code, PREFORMAT_FAIL_RDT_RESULT);
  EXPECT_NE(Log().find("C:2 B:0 cannot found RDT BB"), std::string::npos);
  const auto ram = controller->Ram(kInheritListAddress, kInheritListBytes);
  std::vector<uint32_t> handed(ram.size() / 4);
  std::memcpy(handed.data(), ram.data(), ram.size());
  // Channel 3 comes after the die without a result, so its entry shows that the search went on
  // past the failure.
  EXPECT_TRUE(Holds(handed, 3, 13, 0x2));
  EXPECT_FALSE(Holds(handed, 2, 12, 0x2));
}

// The per-port inherit log: both steps of one preformat append to the same
// file, named by the port and the drive's serial made safe for a file name.
TEST_F(RdtInheritTest, InheritStepsWriteThePortLog) {
  auto controller = PlugPreformat();
  WriteResults(controller->Nand());
  const platform::LocalTime at{2026, 3, 4, 5, 6, 7, 0, 0};
  // A fixed clock makes the file name predictable, so PortLogPath called here gives the same path
  // as the steps under test.
  platform::SetLocalTimeSource([at] { return at; });
  // The serial contains a parent-folder step and a blank; the parent_path check further down shows
  // that the file still ends up in the log folder.
  std::strcpy(AP_Instance[kPort].sDriveSN, "../SN 7");
  const uint8_t before = DumpPftFile.exchange(1);
  AP_INIState.wDisableMptLog = 0x1E;

  // No log folder: neither step can log, and neither hands anything over.
  // That is the station's fault, not the drive's: no failure code, and the
  // port's run stops naming the file.
  const auto path = tables::PortLogPath(folder_.path(), "PFT", kPort, AP_Instance[kPort].sDriveSN, at);
  EXPECT_FALSE(VA_InheritPreviousTables(kPort, PREFORMAT_L2E));
  EXPECT_NE(Log().find("4. Port(" + std::to_string(kPort + 1) + ") Create File Fail. errno="), std::string::npos);
  EXPECT_NE(PortRunValuesOf(kPort).stationFault.find(path.string()), std::string::npos);
  // Clears the fault of the first step, so that the text checked after the preformat is the
  // preformat's own.
  ResetPortRunValues(kPort);
  uint8_t code = 0;
  EXPECT_FALSE(Preformat(code));
  EXPECT_EQ(code, 0);
  EXPECT_NE(Log().find("3. Create File Fail. errno="), std::string::npos);
  EXPECT_EQ(PortRunValuesOf(kPort).stationFault,
            "its preformat log could not be made, so its preformat was stopped (Cannot write \"" + path.string() +
                "\": " + std::strerror(ENOENT) + ")");
  EXPECT_EQ(controller->Ram(kInheritListAddress, 4), std::vector<uint8_t>(4, 0));
  ResetPortRunValues(kPort);  // as the next run starts

  std::filesystem::create_directory(folder_.path() / "log");
  EXPECT_FALSE(VA_InheritPreviousTables(kPort, PREFORMAT_L2E)) << "a drive without tables";
  EXPECT_TRUE(Preformat(code)) << Log();
  // The dump switch and the clock are put back before the ASSERT below, which would leave the test
  // early if the file is missing.
  DumpPftFile = before;
  platform::SetLocalTimeSource({});
  EXPECT_EQ(path.parent_path(), folder_.path() / "log");
  std::ifstream file(path);
  ASSERT_TRUE(file) << path;
  std::stringstream text;
  text << file.rdbuf();
  const std::string first = "[INFO] Port(" + std::to_string(kPort + 1) + ") Inherit Previous Early & Later BB";
  // The first step's line must still be there after the second step has written, which rules out
  // that the file was started anew.
  EXPECT_NE(text.str().find(first), std::string::npos);
  EXPECT_NE(text.str().find("[INFO] Inherit RDT BB"), std::string::npos) << "the second step appended";
  EXPECT_NE(text.str().find("Read RDT BB Page0, C:1 B:0 BLK:60"), std::string::npos);
}

}  // namespace
