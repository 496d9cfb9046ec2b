// The capacity planner over a TLC part of 3916 blocks of 1152 pages of
// 16 KB on four planes, eight LUNs: its LBA counts, ratios, block budget and
// sorting thresholds, its stops and what each leaves behind.
#include <string>

#include "FlashGeometry.h"
#include "SectionsTestFixture.h"
#include "settings/CapacityPlanner.h"
#include "settings/FlashPart.h"
#include "settings/OtSet.h"

namespace {

class CapacityPlannerTest : public ::testing::Test {
 protected:
  // Also called by hand at the top of table-driven loops, because the framework runs it once per
  // test, not once per row. It therefore clears the records itself before filling them. The
  // counter and the log are not reset here.
  void SetUp() override {
    Clear();
    UseB27AGeometry(4, 2);
    AP_FwSet.bCustomerID = 1;
    AP_INIState_t& s = AP_INIState;
    s.bParaIniVer = 2;
    s.bLunNumCount = 8;
    s.wFW_BLKQnty = 23;
    s.wHSPDC_BLKQnty = 40;
    s.bVDNUM = 32;
    s.bMergeBUNUM = 5;
    s.blastBadRation = 10;
    s.bParityInfoPlaneNum = 2;
    s.bQBT_Qnty = 3;
    s.IDEMACapacity = 32;
    // The sink holds a pointer to this fixture, so TearDown must remove it before the fixture goes
    // away.
    platform::SetDebugOutputSink([this](std::string_view line) { log += line; });
  }
  void TearDown() override {
    platform::SetDebugOutputSink({});
    Clear();
  }
  static void Clear() {
    ClearSettingsRecords();
    AP_Flash = {};
    AP_OtSet = {};
  }
  // Runs the planner with callbacks that count the control copies and answer for the PARA
  // sections. The defaults describe an idle tool with nothing pending in the die remap.
  CapacityPlan Plan(const std::string& text, bool runActive = false, bool dieRemapUnsaved = false) {
    CapacityPlanInput in;
    in.capacityText = text;
    in.runActive = runActive;
    in.dieRemapUnsaved = dieRemapUnsaved;
    in.updateUI2Struct = [this] { ++copies; };
    in.paraSectionExists = [this](const std::string& section) {
      sections.push_back(section);
      // Only these LUN counts have a section, so a test that sets another count stops at the PARA
      // check unless it supplies its own lookup.
      return section == "PARA_8" || section == "PARA_64" || section == "PARA_4";
    };
    return CalcIDEMAtoRatio(in);
  }
  bool Logged(const std::string& line) const { return log.find(line) != std::string::npos; }

  std::string log;
  int copies = 0;
  std::vector<std::string> sections;
};

}  // namespace

// 480 GB on eight LUNs, worked by hand: 796 data units, a roll-rate reserve
// of 24 and 91 bad units of the 979 of a die.
TEST_F(CapacityPlannerTest, AWholeCalculation) {
  const CapacityPlan plan = Plan("480");
  ASSERT_EQ(plan.end, CapacityPlanEnd::Done) << plan.message;
  EXPECT_EQ(copies, 1);
  EXPECT_EQ(plan.capacity1024, "480.00");
  EXPECT_EQ(plan.slcCapacity, "480.00");
  // The same amount in units of 1000: 480 x 1024^3 / 10^9 = 515.396, shown with two decimals.
  EXPECT_EQ(plan.capacity1000, "515.40");
  const AP_INIState_t& s = AP_INIState;
  EXPECT_EQ(Val(s.fIDEMACapacity), 480.0f);
  EXPECT_EQ(Val(s.IDEMACapacity), 4800);
  // Per mille of the raw sectors left over: 550.6875 GiB is 1154875392 sectors, the drive exposes
  // 937703088, and the remaining 217172304 are 18.8 percent.
  EXPECT_EQ(Val(s.ResRatio), 188);
  EXPECT_EQ(Val(AP_FwSet.wResRatio), 188);
  // 91 of 979 units is 92.95 per mille, rounded up.
  EXPECT_EQ(Val(s.DefRatio), 93);
  EXPECT_EQ(Val(s.LimitDefRatioRate), 93);
  // The 23 firmware units plus the 40 of wHSPDC_BLKQnty, both from SetUp.
  EXPECT_EQ(AP_OtSet.wFwNeedBU, 63);
  // A unit is one block on each of four planes, 72 MB, or 0.5625 GiB across eight LUNs. 480 x
  // 0.932 = 447.36 GiB needs 795.3 units, rounded up to 796. Three percent of that, rounded up, is
  // the 24 for the roll rate, and the 5 merge units bring the sum to 825.
  EXPECT_EQ(AP_OtSet.dwTotalNeedDataBU, 825u);
  // What the die has left, 979 - 63 - 825 = 91 units, counted in blocks over four planes.
  EXPECT_EQ(AP_RDT_Param.wRdtMaxBadBlockPerDie, 364);
  for (uint16_t v : {AP_RDT_Param.wRdtMaxBadBlockPerPlane, AP_RDT_Param.wRdtPgFailPerPlane,
                     AP_RDT_Param.wRdtEraseFailPerPlane, AP_RDT_Param.wRdtMaxReadFailBlock})
    EXPECT_EQ(v, 364);
  EXPECT_EQ(AP_RDT_Param.wRDTBadperDrive, 91 * 8 * 4);
  EXPECT_EQ(Val(s.wPerPlaneBad), 364);
  EXPECT_EQ(AP_RDT_Param.dwMinNeedSLC, 1u + 3 + 63 + 45);
  for (const char* line : {"CalcIDEMAtoRatio ButtonClick \n", "AP_INIState.bLunNumCount=8 ,AP_INIState.wICBlock=3916\n",
                           "Disk TotalSize=550.687500(f), CapacityG=550\n", "IDEMA Edit=480.000000(f)\n",
                           "AP_INIState.IDEMACapacity = 32(10)  |  480.00(f)\n", "wDataBU = 796\n",
                           "wRollRateBU = 24\n", "wBadBlock = 91\n", "wDefectRation = 93\n",
                           "AP_OtSet.dwTotalNeedDataBU=825\n", "AP_RDT_Param.dwMinNeedSLC  = 112  \n"})
    EXPECT_TRUE(Logged(line)) << line;
}

// The count is 97696368 + 1953504 x (capacity - 50): 480 gives 97696368 + 840006720 = 937703088.
// For 4000 the result, 7814037168, does not fit 32 bits, so the high word is 1 and the low word
// holds the rest.
TEST_F(CapacityPlannerTest, LbaCountsOfTheIdemaRule) {
  AP_INIState.bLunNumCount = 64;  // 4405.5 GiB raw, room for 4 TB
  struct Case {
    const char* text;
    uint32_t high, low;
  } cases[] = {
      {"480", 0, 937703088u},   {"1000", 0, 1953525168u}, {"2000", 0, 3907029168u},
      {"4000", 1, 3519069872u}, {"120.7", 0, 235809100u},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Plan(c.text).end, CapacityPlanEnd::Done) << c.text;
    EXPECT_EQ(Val(AP_INIState.wCapacitySectorHigh), c.high) << c.text;
    // For 120.7 the count has to come from the text's full precision; the single-precision value
    // would give 235809094, six sectors fewer.
    EXPECT_EQ(Val(AP_INIState.wCapacitySectorLow), c.low) << c.text;
  }
  // 120.7 is held as 120.69999695 in single precision: 1206 tenths.
  EXPECT_EQ(Val(AP_INIState.IDEMACapacity), 1206);
}

TEST_F(CapacityPlannerTest, TheBoundIsTheRawCapacity) {
  // Equal passes the bound; on eight LUNs that capacity overfills the budget.
  EXPECT_EQ(Plan("550.6875").message.find("Please input a correct IDEMA capacity"), std::string::npos);

  // A value the planner would not produce here, so the later check can tell "left alone" from
  // "written again".
  AP_INIState.IDEMACapacity = 7;
  CapacityPlan plan = Plan("550.69");
  EXPECT_EQ(plan.end, CapacityPlanEnd::Stopped);
  EXPECT_TRUE(plan.showMessage);
  EXPECT_EQ(plan.message, "Please input a correct IDEMA capacity(550.690002)(less than or equal to 550.687500)");
  EXPECT_EQ(Val(AP_INIState.fIDEMACapacity), 0.0f) << "a rejected capacity is never stored";
  EXPECT_EQ(Val(AP_INIState.IDEMACapacity), 7);
  EXPECT_FALSE(plan.capacity1024);

  // A running production still stops the calculation; only the message box is held back.
  plan = Plan("600", /*runActive=*/true);
  EXPECT_EQ(plan.end, CapacityPlanEnd::Stopped);
  EXPECT_FALSE(plan.showMessage) << "no box during a run";

  AP_INIState.bLunNumCount = 64;  // a budget with room for 600 GB, above a raw capacity of 550
  AP_Flash.wICBlock = 512;
  // The capacity that was refused above goes through once dieRemapUnsaved is set, since the flag
  // lifts the raw-capacity bound.
  plan = Plan("600", false, /*dieRemapUnsaved=*/true);
  EXPECT_EQ(plan.end, CapacityPlanEnd::Done) << plan.message;
}

// Capacities the fields cannot hold and budgets larger than a die are
// refused with their message, the records as they were.
TEST_F(CapacityPlannerTest, CapacitiesOutOfReachAreRefused) {
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {"-5", "Please input a correct IDEMA capacity(-5.000000)(greater than 0)"},
      {"6553.6", "Please input a correct IDEMA capacity(6553.600000)(less than or equal to 6553.5)"},
      // 912 data units + 5 + 28 leave 979 - 63 - 945 = -29 units.
      {"550", "IDEMA capacity(550.000000) needs 29 block units more than a die has, Please check IDEMA or other setting"},
  };
  for (const Case& c : cases) {
    SetUp();
    AP_INIState.DefRatio = 5;
    // The flag keeps the raw-capacity bound out of the way, so 6553.6 reaches the limit of the
    // field. Capacity is stored in tenths, and 6553.5 is 65535, the largest 16-bit value.
    const CapacityPlan plan = Plan(c.text, false, /*dieRemapUnsaved=*/true);
    EXPECT_EQ(plan.end, CapacityPlanEnd::Stopped) << c.text;
    EXPECT_EQ(plan.message, c.message) << c.text;
    EXPECT_EQ(Val(AP_INIState.fIDEMACapacity), 0.0f) << c.text;
    EXPECT_EQ(Val(AP_INIState.wCapacitySectorLow), 0u) << c.text;
    // Still the 5 set before the call, so the refusal came before any ratio was stored.
    EXPECT_EQ(Val(AP_INIState.DefRatio), 5) << c.text;
    EXPECT_EQ(AP_OtSet.wFwNeedBU, 0) << c.text;
  }
}

// The copy count shows where a stop happens: the PARA checks come before the controls are copied
// and leave it at 0, the others come after and leave it at 1. Several geometry rows work by
// driving an integer division to 0: 3 pages over 4, 3 blocks over 4 planes, 4 planes over a parity
// group of 8. Each message names the value that became 0.
TEST_F(CapacityPlannerTest, StopsBeforeTheCalculation) {
  struct Case {
    const char* what;
    std::function<void()> setup;
    const char* text;
    CapacityPlanEnd end;
    const char* message;
    int copies;
  } cases[] = {
      {"no PARA section", [] { AP_INIState.bLunNumCount = 2; }, "480", CapacityPlanEnd::Stopped,
       "Para [PARA_2] is not exist!!! Set IDEMA Fail, Please Check Para.ini \n", 0},
      {"old PARA version", [] { AP_INIState.bParaIniVer = 1; }, "480", CapacityPlanEnd::Stopped,
       "Para [] is not exist!!! Set IDEMA Fail, Please Check Para.ini \n", 0},
      {"no channel", [] { AP_Flash.bMPChannel = 0; }, "480", CapacityPlanEnd::Stopped, "Please Check CH/CE number", 1},
      {"no bank", [] { AP_Flash.bMPBank = 0; }, "480", CapacityPlanEnd::Stopped, "Please Check CH/CE number", 1},
      {"empty", [] {}, "", CapacityPlanEnd::Stopped, "Please input a IDEMA capacity", 1},
      {"zero", [] {}, " 0.0", CapacityPlanEnd::Stopped, "Please input a correct IDEMA capacity(not equal to 0)", 1},
      {"letters", [] {}, "12a", CapacityPlanEnd::NotANumber, "'12a' is not a valid floating point value", 1},
      {"comma", [] {}, "120,7", CapacityPlanEnd::NotANumber, "'120,7' is not a valid floating point value", 1},
      {"infinity", [] {}, "inf", CapacityPlanEnd::NotANumber, "'inf' is not a valid floating point value", 1},
      {"no planes", [] { AP_Flash.ucPlanes = 0; }, "480", CapacityPlanEnd::Stopped,
       "Please Check the flash geometry: ucPlanes is 0", 1},
      {"no dies", [] { AP_Flash.ucDiePerCE = 0; }, "480", CapacityPlanEnd::Stopped,
       "Please Check the flash geometry: ucDiePerCE is 0", 1},
      {"no LUNs", [] { AP_INIState.bLunNumCount = 0; }, "480", CapacityPlanEnd::Stopped,
       "Para [PARA_0] is not exist!!! Set IDEMA Fail, Please Check Para.ini \n", 0},
      {"SLC pages of a tiny block", [] { AP_Flash.bCellType = 0, AP_Flash.wPagesNum = AP_Flash.wBlockPages = 3; }, "1",
       CapacityPlanEnd::Stopped, "Please Check the flash geometry: wRawPagesNum is 0", 1},
      {"fewer units than planes", [] { AP_Flash.wBlocks = 3; }, "1", CapacityPlanEnd::Stopped,
       "Please Check the flash geometry: wBlockUnitNum is 0", 1},
      {"parity group wider than the planes", [] { AP_INIState.bEnVirtualDieRaid = 1, AP_INIState.bParityInfoPlaneNum = 8; },
       "480", CapacityPlanEnd::Stopped, "Please Check the flash geometry: bParityInfoPlaneNum is 0", 1},
  };
  for (const Case& c : cases) {
    SetUp();
    // SetUp leaves the counter alone, so it would otherwise add up over the rows.
    copies = 0;
    c.setup();
    const CapacityPlan plan = Plan(c.text);
    EXPECT_EQ(plan.end, c.end) << c.what;
    EXPECT_EQ(plan.message, c.message) << c.what;
    EXPECT_EQ(copies, c.copies) << c.what;
    EXPECT_EQ(Val(AP_INIState.fIDEMACapacity), 0.0f) << c.what << ": nothing computed";
    EXPECT_EQ(Val(AP_INIState.ResRatio), 0) << c.what;
  }
}

// A RAID divisor missing stops the calculation: nothing of it is stored, not
// even the LBA count and the reserve ratio it had reached.
TEST_F(CapacityPlannerTest, RaidStopsLeaveTheBudgetAlone) {
  struct Case {
    const char* what;
    std::function<void()> setup;
    const char* message;
  } cases[] = {
      {"page RAID", [] { AP_INIState.bPageRaid = 1; }, "Please Check DiePageRaid(0) \n"},
      {"page RAID beyond 64 LUNs",
       [] {
         AP_INIState.bPageRaid = 1;
         AP_INIState.bLunNumCount = 65;
         // The divisor for n LUNs is held in slot n - 1, as the 64 in slot 7 for eight LUNs shows
         // in the budget test. With 65 LUNs the last slot must not be used as a substitute, so the
         // message still reports 0 and not this 9.
         AP_INIState.bDiePageRaid[63] = 9;
       },
       "Please Check DiePageRaid(0) \n"},
      {"virtual dies", [] { AP_INIState.bEnVirtualDieRaid = 1, AP_INIState.bVDNUM = 0; }, "Please Check VD number(0) \n"},
  };
  for (const Case& c : cases) {
    SetUp();
    c.setup();
    // 5, 6 and 7 are markers: finding them unchanged afterwards proves that the stop came before
    // the ratios and thresholds were stored.
    AP_INIState.DefRatio = 5;
    AP_INIState.wPerPlaneBad = 6;
    AP_RDT_Param.wRdtMaxBadBlockPerPlane = 7;
    CapacityPlan plan;
    {
      // Built by hand because Plan's lookup knows no PARA_65 and the row with 65 LUNs would stop
      // there, before reaching the RAID check. updateUI2Struct stays unset, so the calculation
      // also has to work without it.
      CapacityPlanInput in;
      in.capacityText = "240";
      in.paraSectionExists = [](const std::string&) { return true; };
      plan = CalcIDEMAtoRatio(in);
    }
    EXPECT_EQ(plan.end, CapacityPlanEnd::Stopped) << c.what;
    EXPECT_EQ(plan.message, c.message) << c.what;
    EXPECT_FALSE(plan.capacity1024) << c.what;
    EXPECT_EQ(Val(AP_INIState.wCapacitySectorLow), 0u) << c.what;
    EXPECT_EQ(Val(AP_INIState.ResRatio), 0) << c.what;
    EXPECT_EQ(Val(AP_FwSet.wResRatio), 0) << c.what;
    // Still the 32 from SetUp; the 240 asked for would have been stored as 2400.
    EXPECT_EQ(Val(AP_INIState.IDEMACapacity), 32) << c.what;
    EXPECT_EQ(Val(AP_INIState.DefRatio), 5) << c.what;
    EXPECT_EQ(Val(AP_INIState.wPerPlaneBad), 6) << c.what;
    EXPECT_EQ(AP_RDT_Param.wRdtMaxBadBlockPerPlane, 7) << c.what;
    EXPECT_EQ(AP_OtSet.wFwNeedBU, 0) << c.what;
  }
}

// How the options change the budget, against the hand-worked 480 GB case
// (796 data units, 91 bad units, 63 for the firmware).
TEST_F(CapacityPlannerTest, OptionsOfTheBudget) {
  struct Case {
    const char* what;
    std::function<void()> setup;
    uint16_t fwNeed;
    uint32_t needData;
    uint16_t defRatio, perPlaneBad, sortPerPlane, sortPerDie;
  } cases[] = {
      {"plain", [] {}, 63, 825, 93, 364, 364, 364},
      {"system units 300 count as 44", [] { AP_INIState.wFW_BLKQnty = 300; }, 84, 825, 72, 280, 280, 280},
      {"remap filter 1 keeps the plane count out", [] { AP_INIState.RmpFilter = 1; }, 63, 825, 93, 91, 91, 364},
      {"remap filter 2 with a virtual threshold", [] { AP_INIState.RmpFilter = 2, AP_INIState.VRmpTHR = 1; }, 63, 825,
       93, 91, 91, 364},
      {"remap filter 2 without", [] { AP_INIState.RmpFilter = 2; }, 63, 825, 93, 364, 364, 364},
      {"thresholds set by hand", [] { AP_RDT_Param.AdjustBBThreshold = 1; }, 63, 825, 93, 91, 7, 8},
      // 795.3 x 65/64 rounded up: 808 data units, 25 roll-rate, 78 bad units.
      {"page RAID of 64", [] { AP_INIState.bPageRaid = 1, AP_INIState.bDiePageRaid[7] = 64; }, 63, 838, 80, 312, 312,
       312},
      // 13 parity units, 203 super units, 7 roll-rate: 860 of a die's data.
      {"virtual-die RAID", [] { AP_INIState.bEnVirtualDieRaid = 1; }, 63, 860, 58, 224, 224, 224},
  };
  for (const Case& c : cases) {
    SetUp();
    c.setup();
    // Values set by hand, which must survive only in the row with AdjustBBThreshold. In the other
    // rows the planner replaces them.
    AP_RDT_Param.wRdtMaxBadBlockPerPlane = 7;
    AP_RDT_Param.wRdtMaxBadBlockPerDie = 8;
    ASSERT_EQ(Plan("480").end, CapacityPlanEnd::Done) << c.what;
    EXPECT_EQ(AP_OtSet.wFwNeedBU, c.fwNeed) << c.what;
    EXPECT_EQ(AP_OtSet.dwTotalNeedDataBU, c.needData) << c.what;
    EXPECT_EQ(Val(AP_INIState.DefRatio), c.defRatio) << c.what;
    // Remap filter 1, filter 2 with a virtual threshold, and hand-set thresholds store the 91 bad
    // units as they are. In the other rows they are multiplied by the four planes.
    EXPECT_EQ(Val(AP_INIState.wPerPlaneBad), c.perPlaneBad) << c.what;
    EXPECT_EQ(AP_RDT_Param.wRdtMaxBadBlockPerPlane, c.sortPerPlane) << c.what;
    EXPECT_EQ(AP_RDT_Param.wRdtMaxBadBlockPerDie, c.sortPerDie) << c.what;
  }
}

// The raw page count halves for customer 2; the budget's page count does
// not, so the data units stay those of customer 1.
TEST_F(CapacityPlannerTest, CustomerTwoHalvesOnlyTheRawPages) {
  ASSERT_EQ(Plan("240").end, CapacityPlanEnd::Done);
  // Kept in locals, because the SetUp below clears the records they come from.
  const uint32_t needData = AP_OtSet.dwTotalNeedDataBU;
  const uint16_t reserve = AP_INIState.ResRatio;
  SetUp();
  AP_FwSet.bCustomerID = 2;
  ASSERT_EQ(Plan("240").end, CapacityPlanEnd::Done);
  EXPECT_EQ(AP_OtSet.dwTotalNeedDataBU, needData);
  // The same exposed capacity is taken from half the raw capacity, so a smaller share is left in
  // reserve.
  EXPECT_LT(Val(AP_INIState.ResRatio), reserve);
  EXPECT_TRUE(Logged("Disk TotalSize=275.343750(f), CapacityG=275\n")) << log;
  // 300 is above the halved raw capacity of 275.34, although it would be well within the full
  // 550.69.
  EXPECT_EQ(Plan("300").end, CapacityPlanEnd::Stopped);
}

// Cell type 0 in Pure SLC: both page counts are a quarter of the block,
// the budget's replacing the divide-by-3 of Pure SLC.
TEST_F(CapacityPlannerTest, SlcCellsInPureSlc) {
  AP_Flash.bCellType = 0;
  AP_Flash.wBlocks = AP_Flash.wICBlock = 2048;
  AP_Flash.wPagesNum = AP_Flash.wBlockPages = 256;
  AP_Flash.ucPlanes = 2;
  AP_INIState.bLunNumCount = 4;
  AP_INIState.bEnPureSLC = 1;
  // 256 / 4 = 64 pages of 16 KB make a block of 1 MB, and 2048 blocks on four LUNs make 8 GiB,
  // just under the 8.1 asked for.
  EXPECT_EQ(Plan("8.1").end, CapacityPlanEnd::Stopped) << "64 pages of 16 KB: 8 GiB raw";
  // 4 x 0.932 = 3.728 GiB over units of 8 MB (two planes, four LUNs) is 477.2, so 478 units. With
  // 85 pages a block the same sum would give 360, which is why the log line below tells the two
  // page counts apart.
  ASSERT_EQ(Plan("4").end, CapacityPlanEnd::Done);
  EXPECT_TRUE(Logged("wDataBU = 478\n")) << log;  // 64 pages a block, not 85
  EXPECT_EQ(AP_OtSet.dwTotalNeedDataBU, 478u + 5 + 15);
}

TEST_F(CapacityPlannerTest, BitFortyMutesTheDetailLines) {
  // The bit silences the detailed lines only; the capacity and the defect ratio are still logged.
  AP_INIState.wDisableMptLog = 0x40;
  ASSERT_EQ(Plan("480").end, CapacityPlanEnd::Done);
  EXPECT_TRUE(Logged("wDefectRation = 93\n"));
  EXPECT_TRUE(Logged("IDEMA Edit=480.000000(f)\n"));
  for (const char* line : {"wBadBlock = ", "wDataBU = ", "dwCapacitySector = ", "iRatio=", "ucVDNUM = "})
    EXPECT_FALSE(Logged(line)) << line;
  // The sink only appends, so without this the second run could not be told from the first.
  log.clear();
  AP_INIState.wDisableMptLog = 0;
  ASSERT_EQ(Plan("480").end, CapacityPlanEnd::Done);
  for (const char* line : {"wBadBlock = 91\n", "dwCapacitySector = 937703088(10)  37e436b0(16)\n",
                           "High = 00000000(16)  , LOW = 37e436b0(16)\n", "================ iRatio=188,\n"})
    EXPECT_TRUE(Logged(line)) << line;
}

// Blanks around the number and an exponent are accepted. An inner blank, a second sign, hex and
// "nan" give no value. The result is compared as long double, so 120.7 must not pass through a
// narrower type on its way.
TEST(CapacityText, ParsesAsTheWindowWritesIt) {
  struct Case {
    const char* text;
    std::optional<long double> value;
  } cases[] = {
      {" 3.2", 3.2L}, {"120.7", 120.7L}, {"+5", 5.0L}, {"-1.5", -1.5L}, {"1e3", 1000.0L}, {"480 ", 480.0L},
      {"", std::nullopt}, {"  ", std::nullopt}, {"0x10", std::nullopt}, {"nan", std::nullopt}, {"+-1", std::nullopt},
      {"1 2", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseCapacityText(c.text), c.value) << c.text;
}

// Restore: the default capacity of the mode, written with one decimal, the
// LBA count of that text, the default ratios and the pre-pass budget.
TEST_F(CapacityPlannerTest, RestoreTakesTheDefaultCapacityOfTheMode) {
  struct Case {
    const char* what;
    std::function<void()> setup;
    float dieCapacity;
    const char* text;
    uint32_t lbaLow;
  } cases[] = {
      {"plain", [] {}, 480.0f, "480.0", 937703088u},
      {"Pure TLC keeps the PARA capacity", [] { AP_INIState.bEnPureTLC = 1; }, 480.0f, "480.0", 937703088u},
      {"Pure SLC of TLC: a third, one decimal", [] { AP_INIState.bEnPureSLC = 1; }, 256.0f, "85.3", 166655059u},
      {"Pure SLC of MLC: a half", [] { AP_INIState.bEnPureSLC = 1, AP_Flash.bCellType = 1; }, 256.0f, "128.0",
       250069680u},
      {"Pure SLC of QLC: a quarter", [] { AP_INIState.bEnPureSLC = 1, AP_Flash.bCellType = 3; }, 256.0f, "64.0",
       125045424u},
      {"no default capacity", [] {}, 0.0f, " 0.0", 21168u},
  };
  for (const Case& c : cases) {
    SetUp();
    c.setup();
    AP_INIState.fDieCapacity = c.dieCapacity;
    AP_INIState.DiffRatioRange = 50;
    int steps = 0;
    RestoreInput in;
    // Each callback appends its digit, so 12 means both ran once and in this order; the reverse
    // would give 21 and a repeat a third digit.
    in.updateUI2Struct = [&steps] { steps = steps * 10 + 1; };
    in.readParaIni = [&steps] { steps = steps * 10 + 2; };
    const RestorePlan plan = RestoreDefaultRatio(in);
    ASSERT_TRUE(plan.done) << c.what << ": " << plan.message;
    EXPECT_EQ(steps, 12) << c.what << ": the controls first, then the PARA section";
    EXPECT_EQ(plan.capacityText, c.text) << c.what;
    EXPECT_EQ(Val(AP_INIState.wCapacitySectorLow), c.lbaLow) << c.what;
    // The reserve ratio of 68 and the range of 38 are the same in each row although the capacity
    // runs from 0 to 480, so they are defaults and not results of the capacity.
    EXPECT_EQ(Val(AP_INIState.ResRatio), 68) << c.what;
    EXPECT_EQ(Val(AP_INIState.DiffRatioRange), 38) << c.what;
    EXPECT_EQ(Val(AP_FwSet.wResRatio), 0) << c.what << ": the firmware's copy waits for the planner";
    EXPECT_EQ(plan.defectRatioText, std::to_string(Val(AP_INIState.DefRatio))) << c.what;
  }
}

// The pre-pass: 0.932 before the divisions, units per CE, no thresholds.
TEST_F(CapacityPlannerTest, RestorePrePassBudget) {
  AP_INIState.fDieCapacity = 480.0f;
  AP_INIState.wPerPlaneBad = 6;
  AP_RDT_Param.wRdtMaxBadBlockPerPlane = 7;
  // Runs with both callbacks unset, so the records count as they stand here.
  const RestorePlan plan = RestoreDefaultRatio({});
  ASSERT_TRUE(plan.done) << plan.message;
  // 796 data units, 24 roll-rate: 979 - 63 - 825 = 91 bad units, 93 per mille.
  EXPECT_EQ(plan.defectRatioText, "93");
  EXPECT_EQ(Val(AP_INIState.LimitDefRatioRate), 93);
  EXPECT_EQ(Val(AP_INIState.IDEMACapacity), 4800);
  // The markers 6 and 7 survive: the pre-pass works out the defect ratio but leaves the block
  // thresholds to the planner.
  EXPECT_EQ(Val(AP_INIState.wPerPlaneBad), 6);
  EXPECT_EQ(AP_RDT_Param.wRdtMaxBadBlockPerPlane, 7);
  EXPECT_EQ(AP_OtSet.wFwNeedBU, 0) << "the pre-pass stores no firmware budget";
  // The line is written before the new capacity is stored, so it shows the old 32 beside the new
  // 480.00, while the field itself ends at 4800.
  EXPECT_TRUE(Logged("AP_INIState.IDEMACapacity = 32(10),480.00(f)\n")) << log;
  EXPECT_TRUE(Logged(",ucFixSLCBlockUnitNum = 40 ,bLunNumCount = 8\n")) << log;
}

// Restore stops on the same kinds of input as the planner and with the same wording, but reports
// through a done flag. The checks cover the capacity, both ratios' defaults and the stored tenths,
// so a stop must come before the first of them is written.
TEST_F(CapacityPlannerTest, RestoreStopsLeaveTheRecords) {
  struct Case {
    const char* what;
    std::function<void()> setup;
    const char* message;
  } cases[] = {
      {"no channel", [] { AP_Flash.bMPChannel = 0; }, "Please Check CH/CE number"},
      {"page RAID", [] { AP_INIState.bPageRaid = 1; }, "Please Check DiePageRaid(0) \n"},
      {"virtual dies", [] { AP_INIState.bEnVirtualDieRaid = 1, AP_INIState.bVDNUM = 0; }, "Please Check VD number(0) \n"},
      {"no planes", [] { AP_Flash.ucPlanes = 0; }, "Please Check the flash geometry: ucPlanes is 0"},
  };
  for (const Case& c : cases) {
    SetUp();
    c.setup();
    AP_INIState.fDieCapacity = 480.0f;
    // A successful restore would replace this with 38, so finding 50 afterwards shows that the
    // defaults were not applied either.
    AP_INIState.DiffRatioRange = 50;
    const RestorePlan plan = RestoreDefaultRatio({});
    EXPECT_FALSE(plan.done) << c.what;
    EXPECT_EQ(plan.message, c.message) << c.what;
    EXPECT_EQ(Val(AP_INIState.fIDEMACapacity), 0.0f) << c.what;
    EXPECT_EQ(Val(AP_INIState.ResRatio), 0) << c.what;
    EXPECT_EQ(Val(AP_INIState.DiffRatioRange), 50) << c.what;
    EXPECT_EQ(Val(AP_INIState.IDEMACapacity), 32) << c.what;
  }
}
