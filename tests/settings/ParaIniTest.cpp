/*
 * Checks how a PARA file is chosen for a flash part and how its settings end up in the shared
 * records AP_INIState, AP_Flash and AP_FwSet. The fixture tests put the part, the LUN count and
 * the modes into those records, call fn_FindMatchParaINI, CheckParaIniMatch or ReadParaIni, and
 * then look at the records and the log. The LUN count has to be set before a read, because it
 * picks the [PARA_n] section. The records outlive a single table row, so the loops set their
 * inputs again for each one.
 */
#include "settings/ParaIni.h"

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FlashFolderFixture.h"
#include "ScriptedDialogs.h"

namespace {

// Reads the file and shows its notices, as the window does.
uint8_t ReadParaAndShow(const std::filesystem::path& path) {
  // Notices are gathered during the read and shown once it has returned, so a dialog never
  // interrupts ReadParaIni halfway through the records.
  platform::Notices notices;
  const auto read = ReadParaIni(path, notices);
  platform::ShowNotices(notices);
  return read;
}

// Starts from part B27A8T with vendor 4, a pair that files in the PARA folder can satisfy. Tests
// for the BIC3 part overwrite both values.
class ParaIniTest : public FlashFolderTest {
 protected:
  void SetUp() override {
    // The base set-up goes first, so the part name and vendor below land on top of what it
    // prepares.
    FlashFolderTest::SetUp();
    SetText(AP_INIState.FlashUniName, "B27A8T");
    AP_Flash.bFlashVendor = 4;
  }
  // Binary mode keeps the CRLF ends exactly as written. The PARA folder must already exist, since
  // a stream creates no folders, and a file of the same name is replaced. The stream closes on
  // return, so the caller can read the file at once.
  std::filesystem::path WritePara(const std::string& name, const std::vector<std::string>& lines) {
    const auto path = folder() / "PARA" / name;
    std::ofstream out(path, std::ios::binary);
    for (const auto& l : lines) out << l << "\r\n";
    return path;
  }
  // A part of the given cell type and geometry, as the derivation reads it.
  static void SetPart(uint8_t cell, uint16_t blocks, uint8_t dies, uint16_t pages, uint16_t pageSize) {
    AP_Flash.bCellType = cell;
    // Both block counts get the same value, so the expected capacity does not depend on which of
    // them is used.
    AP_Flash.wICBlock = AP_Flash.wBlocks = blocks;
    AP_Flash.ucDiePerCE = dies;
    AP_Flash.wPagesNum = pages;
    AP_Flash.wPageSize = pageSize;
  }
  // The choice comes back twice: as a full path through the reference argument, and as a bare file
  // name in AP_INIState.ExtParaFile. Tests compare both.
  std::filesystem::path ChoosePara(std::string_view filter) {
    std::filesystem::path path;
    fn_FindMatchParaINI(path, filter);
    return path;
  }
  std::string ExtParaFile() const { return AP_INIState.ExtParaFile; }
};

// Copies the whole record byte for byte, so a comparison also notices a change in a field that a
// test does not name.
std::vector<uint8_t> RecordBytes() {
  const auto* p = reinterpret_cast<const uint8_t*>(&AP_INIState);
  return {p, p + sizeof AP_INIState};
}

}  // namespace

TEST(SplitKeywordList, CommasSplitAndBlanksStay) {
  struct Case {
    const char* text;
    std::vector<std::string> keywords;
  };
  const Case cases[] = {
      {"TLC,,512", {"TLC", "", "512"}}, {" TLC", {" TLC"}}, {"", {""}}, {"a,", {"a", ""}}, {",", {"", ""}},
  };
  for (const auto& c : cases) {
    // The entry already in the list shows that the split appends. If it cleared the list first,
    // the erase below would remove a real keyword and the comparison would fail.
    std::vector<std::string> list = {"kept"};
    SplitKeywordList(c.text, list);
    list.erase(list.begin());
    EXPECT_EQ(list, c.keywords) << c.text;
  }
}

// A file must pass four checks: part name, RAID state, keywords and vendor. When none passes, the
// result is Para_NULL.ini. The BIC3 rows differ only in the vendor, which shows that vendor 5
// turns down a file that vendors 2 and 3 accept.
TEST_F(ParaIniTest, ChoosesTheFirstFittingFileOrTheFallback) {
  struct Case {
    const char* what;
    const char* uniName;
    uint8_t vendor, raid;
    const char* filter;
    const char* chosen;
  };
  const Case cases[] = {
      {"part name and no RAID", "B27A8T", 4, 0, "", "B27A_TLC_Para.ini"},
      {"RAID on takes only RAID files", "B27A8T", 4, 1, "", "B27A_RAID_Para.ini"},
      {"every keyword must be in the name", "B27A8T", 4, 0, "TLC,,Para", "B27A_TLC_Para.ini"},
      {"no file fits the filter", "B27A8T", 4, 0, "QLC", "Para_NULL.ini"},
      {"a leading blank stays in the keyword", "B27A8T", 4, 0, " TLC", "Para_NULL.ini"},
      {"vendor 2 needs TSB", "BIC3T2", 2, 0, "", "BIC3_TSB_Para.ini"},
      {"vendor 5 needs SDK", "BIC3T2", 5, 0, "", "Para_NULL.ini"},
      {"other vendors pass", "BIC3T2", 3, 0, "", "BIC3_TSB_Para.ini"},
      {"an empty part name fits every name", "", 4, 0, "", "B27A_TLC_Para.ini"},
      {"case matters", "b27a8t", 4, 0, "", "Para_NULL.ini"},
  };
  for (const auto& c : cases) {
    SetText(AP_INIState.FlashUniName, c.uniName);
    AP_Flash.bFlashVendor = c.vendor;
    AP_INIState.bEnVirtualDieRaid = c.raid;
    EXPECT_EQ(ChoosePara(c.filter), folder() / "PARA" / c.chosen) << c.what;
    EXPECT_EQ(ExtParaFile(), c.chosen) << c.what;
  }
  // This line comes from a file that failed on the part name alone, as the files do for the
  // lower-case b27a8t.
  EXPECT_NE(log().find("bNandFound:0 bFoundRaidFull:1 bFoundFilter:1 bVendorFound:1\n"), std::string::npos);
  // "TLC,,Para" splits into three keywords. The middle one, index 1, is empty and does not stop
  // the file from being chosen.
  EXPECT_NE(log().find("FILTER KEYWORD[1] : \n"), std::string::npos);
}

TEST_F(ParaIniTest, AFolderIsNeverChosenButAnyFileIs) {
  // The folder's name begins with B27A like a fitting file, and its A sorts ahead of the T in
  // B27A_TLC_Para.ini, so only its being a folder rules it out.
  std::filesystem::create_directory(folder() / "PARA" / "B27A_A_Para");
  EXPECT_EQ(ChoosePara(""), folder() / "PARA" / "B27A_TLC_Para.ini");
  WritePara("B27A_A.txt", {"[PARA_1]"});
  EXPECT_EQ(ChoosePara(""), folder() / "PARA" / "B27A_A.txt");
}

TEST_F(ParaIniTest, WithoutAParaFolderTheFallbackIsNamed) {
  std::filesystem::remove_all(folder() / "PARA");
  // The returned path names a file that does not exist here. Getting a path back is therefore no
  // proof that there is something to read.
  EXPECT_EQ(ChoosePara(""), folder() / "PARA" / "Para_NULL.ini");
  EXPECT_EQ(ExtParaFile(), "Para_NULL.ini");
  EXPECT_NE(log().find("######### - Error 1 - FindFirstFile\n"), std::string::npos);
}

// The flags add up as 1 for the vendor, 2 for the part name and 4 for the RAID state, and 7 is a
// full match. A BIC3 file for part B27A8T lacks the 2 and gives 5. With download off or tool mode
// on, the check passes with flags 0, even for that same file.
TEST_F(ParaIniTest, MatchCheckBeforeARun) {
  struct Case {
    uint8_t download, toolMode;
    const char* file;
    uint8_t vendor, raid;
    bool ok;
    uint8_t flags;
  };
  const Case cases[] = {
      {0, 0, "BIC3_TSB_Para.ini", 4, 0, true, 0},  {1, 1, "BIC3_TSB_Para.ini", 4, 0, true, 0},
      {1, 0, "B27A_TLC_Para.ini", 4, 0, true, 7},  {1, 0, "BIC3_TSB_Para.ini", 4, 0, false, 5},
      {1, 0, "B27A_TLC_Para.ini", 2, 0, false, 6}, {1, 0, "B27A_TLC_Para.ini", 4, 1, false, 3},
  };
  for (const auto& c : cases) {
    AP_INIState.enTestItemIndex[10] = c.download;
    AP_INIState.bToolMode = c.toolMode;
    SetText(AP_INIState.ExtParaFile, c.file);
    AP_Flash.bFlashVendor = c.vendor;
    AP_INIState.bEnVirtualDieRaid = c.raid;
    // A start value that no row expects shows that the flags are written even when the comparison
    // is skipped.
    uint8_t flags = 0xEE;
    EXPECT_EQ(CheckParaIniMatch(flags), c.ok) << c.file;
    EXPECT_EQ(flags, c.flags) << c.file;
  }
}

TEST_F(ParaIniTest, ReadsTheFixtureAndDerivesTheTlcCapacity) {
  Choose("B27A8T");
  AP_INIState.bLunNumCount = 4;
  // These inputs must be in place before the read. The LUN count of 4 selects [PARA_4] and also
  // multiplies the derived capacity.
  AP_INIState.wFwLogBlkUnitQnty = 2;
  AP_INIState.bEnRaidByDie = 1;
  ASSERT_EQ(ReadParaAndShow(folder() / "PARA" / "B27A_TLC_Para.ini"), 1);
  const AP_INIState_t& s = AP_INIState;
  // The unary plus promotes 8-bit fields to int, so a failed check prints a number and not a
  // character.
  EXPECT_EQ(+s.bVDNUM, 40);
  EXPECT_EQ(+s.bMergeBUNUM, 6);
  EXPECT_EQ(+s.blastBadRation, 12);
  EXPECT_EQ(+s.wFW_BLKQnty, 32);
  EXPECT_EQ(+s.wHSPDC_BLKQnty, 44);
  EXPECT_EQ(+s.wParaDieCapacity, 2560);  // D = 8, 4 LUNs x 8 x 80
  // wParaDieCapacity counts tenths of a GB, so 2560 becomes 256.0 here, and the thresholds below
  // are worked out from this value.
  EXPECT_FLOAT_EQ(+s.fDieCapacity, 256.0f);
  EXPECT_EQ(+s.wHSPDCapacity, 86);  // threshold ceil(256 / 3)
  EXPECT_EQ(+s.wDCO_SYS, 32);       // ceil(256 / 8)
  EXPECT_EQ(+AP_FwSet.bSet_Timingmode, 5);
  EXPECT_EQ(+s.RmpPartialTHR, 3);
  EXPECT_EQ(+s.wPECycleValue, 3000);
  EXPECT_EQ(+s.bPatchPlane, 44) << "300 keeps its low 8 bits";
  EXPECT_EQ(+AP_Flash.ucPlanes, 44);
  EXPECT_EQ(+s.bPatchNandmem, 9);
  EXPECT_EQ(+s.bEnVirtualDieRaid, 1);
  EXPECT_EQ(+s.bParityInfoPlaneNum, 2);
  EXPECT_NE(log().find("Die Capacity = 8 \n "), std::string::npos);
  EXPECT_NE(log().find("HSPDCapacityThrehold = 86\n"), std::string::npos);
  EXPECT_NE(log().find("[Final] ReadPara INI  --- bVDNUM 40"), std::string::npos);
  EXPECT_NE(log().find("DCO_SYS 32\n"), std::string::npos);
}

// A value of 65535 asks for derivation, while a missing HSPD_CAPACITY gives 20. For TLC at 100 GB
// the high speed threshold is ceil(100 / 3) = 34, and DCO follows it. Above 128 GB DCO is
// ceil(capacity / 8) instead, so 129 GB gives 17. The geometry row yields 640, or 64 GB, whose
// threshold of 22 cuts the requested 100 down.
TEST_F(ParaIniTest, CapacityDerivationByCellType) {
  struct Case {
    const char* what;
    uint8_t cell;
    uint16_t blocks;
    uint16_t pages, pageSize;
    std::vector<std::string> keys;
    uint16_t capacity, hspd, dcoSys;
    const char* notice;  // "Please fix DCO_SYS(...)" when not empty
  };
  const std::vector<Case> cases = {
      {"QLC at 120 GB", 3, 0, 0, 0, {"CAPACITY=1200", "DCO=65535"}, 1200, 20, 10, ""},
      {"QLC at 130 GB", 3, 0, 0, 0, {"CAPACITY=1300", "DCO=65535"}, 1300, 20, 13, ""},
      {"TLC at 128 GB", 2, 0, 0, 0, {"CAPACITY=1280", "DCO=65535"}, 1280, 20, 20, ""},
      {"TLC at 129 GB", 2, 0, 0, 0, {"CAPACITY=1290", "DCO=65535"}, 1290, 20, 17, ""},
      {"TLC below 128 GB", 2, 0, 0, 0, {"CAPACITY=1000", "DCO=65535", "HSPD_CAPACITY=65535"}, 1000, 34, 34, ""},
      {"TLC high speed over its threshold", 2, 3916, 1152, 16, {"CAPACITY=65535", "HSPD_CAPACITY=100", "DCO=65535"}, 640, 22, 22, ""},
      {"fixed DCO above high speed", 2, 0, 0, 0, {"CAPACITY=1280", "DCO=25"}, 1280, 20, 25, "Please fix DCO_SYS(25) value"},
      {"MLC at 200 GB", 1, 0, 0, 0, {"CAPACITY=2000", "HSPD_CAPACITY=65535"}, 2000, 50, 0, ""},
      {"MLC at 250 GB", 1, 0, 0, 0, {"CAPACITY=2500", "HSPD_CAPACITY=65535"}, 2500, 39, 0, ""},
      {"MLC at 120 GB", 1, 0, 0, 0, {"CAPACITY=1200", "HSPD_CAPACITY=65535"}, 1200, 39, 0, ""},
      {"MLC from geometry", 1, 8192, 1024, 16, {"CAPACITY=65535", "HSPD_CAPACITY=65535"}, 1280, 39, 0, ""},
      {"SLC always from geometry", 0, 4096, 1024, 32, {"CAPACITY=999"}, 320, 20, 0, ""},
      {"cell type 4 derives nothing", 4, 0, 0, 0, {"CAPACITY=65535", "HSPD_CAPACITY=65535"}, 65535, 65535, 0, ""},
  };
  for (const auto& c : cases) {
    SetPart(c.cell, c.blocks, 1, c.pages, c.pageSize);
    AP_INIState.bLunNumCount = 1;
    // Cleared so that a DCO value from an earlier row, such as the fixed 25, cannot show up in the
    // MLC rows, which expect 0.
    AP_INIState.wDCO_SYS = 0;
    std::vector<std::string> lines = {"[PARA_1]"};
    lines.insert(lines.end(), c.keys.begin(), c.keys.end());
    const auto path = WritePara("Case_Para.ini", lines);
    // The script lives for one pass of the loop, which ties an expected message to its own row.
    ScriptedDialogs dialogs;
    if (*c.notice) dialogs.ExpectMessage(platform::MessageKind::Plain, "", c.notice);
    ASSERT_EQ(ReadParaAndShow(path), 1) << c.what;
    EXPECT_EQ(+AP_INIState.wParaDieCapacity, c.capacity) << c.what;
    EXPECT_EQ(+AP_INIState.wHSPDCapacity, c.hspd) << c.what;
    EXPECT_EQ(+AP_INIState.wDCO_SYS, c.dcoSys) << c.what;
  }
  EXPECT_NE(log().find("HSPDCapacity(100) over Threshold(22),RIR will set HSPDCapacity to 22\n "), std::string::npos);
}

// At 129 GB turbo mode gives TLC ceil(129 / 3) = 43 and QLC ceil(129 / 4) = 33, with DCO equal to
// the high speed value. Both pure modes set the high speed blocks and capacity to 0.
TEST_F(ParaIniTest, PureAndTurboModes) {
  struct Case {
    uint8_t cell, pureSlc, pureTlc, turbo;
    uint16_t hspdBlocks, hspd, dcoSys;
  };
  const Case cases[] = {
      {2, 1, 0, 0, 0, 0, 17},  {2, 0, 1, 0, 0, 0, 0}, {2, 0, 0, 1, 40, 43, 43},
      {3, 0, 0, 1, 40, 33, 33}, {1, 0, 0, 1, 40, 20, 0},
  };
  const auto path = WritePara("Case_Para.ini", {"[PARA_1]", "CAPACITY=1290", "DCO=65535"});
  for (const auto& c : cases) {
    SetPart(c.cell, 0, 1, 0, 0);
    AP_INIState.bLunNumCount = 1;
    AP_INIState.wDCO_SYS = 0;
    AP_INIState.bEnPureSLC = c.pureSlc;
    AP_INIState.bEnPureTLC = c.pureTlc;
    AP_INIState.bEnTurboMode = c.turbo;
    ScriptedDialogs dialogs;
    // Only the pure SLC row gets here, with DCO 17 above a high speed capacity of 0.
    if (c.dcoSys > c.hspd) dialogs.ExpectMessage(platform::MessageKind::Plain, "", "Please fix DCO_SYS(" + std::to_string(c.dcoSys) + ") value");
    ASSERT_EQ(ReadParaAndShow(path), 1);
    EXPECT_EQ(+AP_INIState.wHSPDC_BLKQnty, c.hspdBlocks);
    EXPECT_EQ(+AP_INIState.wHSPDCapacity, c.hspd);
    EXPECT_EQ(+AP_INIState.wDCO_SYS, c.dcoSys);
  }
}

// For known flash IDs the table overrides the file's SYS_BU=9, and the LUN count matters too: 0x3A
// 0x98 gives 23 with 2 LUNs but 15 with 4. IDs without an entry keep the 9.
TEST_F(ParaIniTest, SystemBlockTableOfTheBic3Family) {
  struct Case {
    uint8_t id1, id2, luns;
    uint16_t sysBu;
    const char* logLine;
  };
  const Case cases[] = {
      {0x3A, 0x98, 2, 23, ""}, {0x3A, 0x98, 4, 15, ""}, {0x48, 0x99, 2, 71, ""}, {0x3E, 0x98, 1, 39, ""},
      {0x3E, 0x99, 2, 9, "32G\n"}, {0x3A, 0x11, 2, 9, "Not define this SYS_BU\n"}, {0x11, 0x11, 2, 9, ""},
  };
  SetText(AP_INIState.FlashUniName, "BIC3T2");
  AP_Flash.bFlashVendor = 2;
  for (const auto& c : cases) {
    SetPart(2, 0, 1, 0, 0);
    AP_FwSet.abFlashID[1] = c.id1;
    AP_FwSet.abFlashID[2] = c.id2;
    AP_INIState.bLunNumCount = c.luns;
    char section[16];
    std::snprintf(section, sizeof section, "[PARA_%d]", c.luns);
    const auto path = WritePara("Case_Para.ini", {section, "SYS_BU=9", "CAPACITY=1280", "DCO=10"});
    // Emptied for each row, so a log line from an earlier one cannot satisfy the search below.
    ClearLog();
    ASSERT_EQ(ReadParaAndShow(path), 1);
    EXPECT_EQ(+AP_INIState.wFW_BLKQnty, c.sysBu) << std::hex << int(c.id1) << " " << int(c.id2);
    if (*c.logLine) {
      EXPECT_NE(log().find(c.logLine), std::string::npos) << c.logLine;
    }
  }
}

// [PARA_10] must not be confused with [PARA_1]. A plane patch that comes out as 0 leaves
// AP_Flash.ucPlanes at 2, whereas a non-zero one replaces it.
TEST_F(ParaIniTest, SectionByLunCountAndPlanePatch) {
  const auto path = WritePara("Luns_Para.ini", {"[PARA_10]", "VD_NUM=10", "PLANE=256", "PE=", "[PARA_1]", "VD_NUM=1"});
  AP_INIState.bLunNumCount = 10;
  AP_Flash.ucPlanes = 2;
  AP_INIState.bPatchPlane = 4;
  ASSERT_EQ(ReadParaAndShow(path), 1);
  EXPECT_EQ(+AP_INIState.bVDNUM, 10);
  EXPECT_EQ(+AP_INIState.bPatchPlane, 0) << "256 counts as 0";
  EXPECT_EQ(+AP_Flash.ucPlanes, 2);
  EXPECT_EQ(+AP_INIState.wPECycleValue, 65535) << "an empty value takes the default";
}

// A missing section still counts as a successful read: the result is 1, and the old cycle value of
// 1000 gives way to the default 65535.
TEST_F(ParaIniTest, AMissingSectionGivesDefaultsWithANotice) {
  AP_INIState.bLunNumCount = 3;
  AP_INIState.wPECycleValue = 1000;
  ScriptedDialogs dialogs;
  dialogs.ExpectMessage(platform::MessageKind::Plain, "", "[PARA_3] is not exist! Please check Para setting");
  EXPECT_EQ(ReadParaAndShow(folder() / "PARA" / "B27A_TLC_Para.ini"), 1);
  EXPECT_EQ(+AP_INIState.wPECycleValue, 65535);
  EXPECT_EQ(+AP_INIState.bVDNUM, 32);
  EXPECT_NE(log().find("ReadPara INI PARA_3  (X) - Load default value\n"), std::string::npos);
}

TEST_F(ParaIniTest, AFileThatCannotBeLoadedChangesNoSetting) {
  AP_INIState.bLunNumCount = 4;
  // 1000 and 7 differ from the defaults 65535 and 32, so loading defaults by mistake would change
  // the bytes.
  AP_INIState.wPECycleValue = 1000;
  AP_INIState.bVDNUM = 7;
  const std::vector<uint8_t> before = RecordBytes();
  {
    ScriptedDialogs dialogs;
    dialogs.ExpectMessage(platform::MessageKind::Plain, "", "[PARA_4] is not exist! Please check Para setting");
    EXPECT_EQ(ReadParaAndShow(folder() / "PARA" / "Missing_Para.ini"), 0);
  }
  EXPECT_TRUE(RecordBytes() == before);
  EXPECT_EQ(ReadParaAndShow(""), 0);
  EXPECT_TRUE(RecordBytes() == before);
}

// With 0 dies there is nothing to derive from. The read still returns 1, and the capacity keeps
// 65535, the mark for a value not yet derived.
TEST_F(ParaIniTest, ZeroDiesLeaveTheCapacityToBeDerivedLater) {
  SetPart(2, 3916, 0, 1152, 16);
  AP_INIState.bLunNumCount = 4;
  ASSERT_EQ(ReadParaAndShow(folder() / "PARA" / "B27A_TLC_Para.ini"), 1);
  EXPECT_EQ(+AP_INIState.wParaDieCapacity, 65535);
  EXPECT_NE(log().find("0 dies per chip enable, capacity not derived"), std::string::npos);
}

TEST_F(ParaIniTest, TheFlowBitMutesTheDetailLines) {
  Choose("B27A8T");
  AP_INIState.bLunNumCount = 4;
  // Bit 0x40 silences the detail lines, but the [Final] summary is still logged.
  AP_INIState.wDisableMptLog = 0x40;
  ASSERT_EQ(ReadParaAndShow(folder() / "PARA" / "B27A_TLC_Para.ini"), 1);
  EXPECT_EQ(log().find("Patch Plane"), std::string::npos);
  EXPECT_EQ(log().find("Die Capacity"), std::string::npos);
  EXPECT_NE(log().find("[Final] ReadPara INI"), std::string::npos);
}
