/*
 * Checks the values derived from a flash part's geometry: the head fields, the packed shift byte,
 * the page number tables and the eight-letter part code, along with the small arithmetic and
 * byte-swapping helpers. Part builds a record and runs MakeFlashCnfg on it, and the tests then
 * read the derived fields or hand the record to the next function. Fields a test changes after
 * Part are not run through MakeFlashCnfg again. The debug output sink is the one piece of shared
 * state, and the test that installs it also removes it.
 */
#include "settings/FlashConfig.h"

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "platform/DebugOutput.h"

namespace {

AP_Flash_t Part(uint16_t blocks, uint16_t pages, uint8_t dies, uint8_t planes, uint8_t kind = 0) {
  AP_Flash_t f{};
  f.wBlocks = blocks;
  f.wPagesNum = pages;
  f.ucDiePerCE = dies;
  f.ucPlanes = planes;
  f.bFlashVendor = kind;
  f.wPageSize = 16;
  const uint8_t banks[8] = {0, 1, 2, 3, 4, 5, 6, 7};
  // Runs last because it derives the head from the fields set above. The bank list maps each index
  // to itself, so entry 7 must read back as 7.
  MakeFlashCnfg(f, banks);
  return f;
}

}  // namespace

TEST(FlashConfig, Log2ExactGivesFloorAndPowerOfTwo) {
  struct Case {
    uint32_t value;
    int count;
    bool exact;
  };
  // 1008 lies between 512 and 1024, so its count is 9 and it is not exact. Zero has no logarithm
  // and gives count 0 with false.
  const Case cases[] = {{1, 0, true}, {2, 1, true}, {3, 1, false}, {1008, 9, false},
                        {1024, 10, true}, {0x80000000u, 31, true}, {0, 0, false}};
  for (const auto& c : cases) {
    // Starting at -1 exposes a call that leaves the count unwritten, even where 0 is expected.
    int count = -1;
    EXPECT_EQ(Log2Exact(c.value, count), c.exact) << c.value;
    EXPECT_EQ(count, c.count) << c.value;
  }
}

TEST(FlashConfig, HeadFollowsThePart) {
  struct Case {
    uint16_t blocks;
    uint8_t dies, planes;
    uint16_t perPlane;
  };
  // Blocks are divided by dies and then by planes: 4096 / 2 / 4 = 512. Three planes leave the
  // count undivided at 4096, and zero dies give 0 instead of a division by zero.
  const Case cases[] = {{4096, 1, 2, 2048}, {4096, 2, 4, 512}, {4096, 1, 3, 4096}, {3916, 1, 1, 3916}, {4096, 0, 2, 0}};
  for (const auto& c : cases) {
    const AP_Flash_t f = Part(c.blocks, 1152, c.dies, c.planes);
    EXPECT_EQ(f.wICBlock, c.blocks);
    EXPECT_EQ(f.wPlaneBlocks, c.perPlane) << c.blocks << "/" << int(c.dies) << "/" << int(c.planes);
    EXPECT_EQ(f.wBlockPages, 1152);
    EXPECT_EQ(f.bDieNum, c.dies);
    EXPECT_EQ(f.bPageSectors, 32);
    EXPECT_EQ(f.abFwBankSet[7], 7);
  }
  EXPECT_EQ(DivideByPlane(1000, Part(1, 1, 1, 3)), 1000);
  EXPECT_EQ(DivideByPlane(1000, Part(1, 1, 1, 4)), 250);
}

// In the expected bytes the high digit follows the blocks, 1 for 1024 and 2 for 2048, and the low
// digit the pages, 2 for 256, 4 for 1024 and 5 for 2048. So 1152 pages give 5 when rounded up and
// 4 when not, and 1040 blocks round up to 2048 and give 2.
TEST(FlashConfig, ShiftBytePacksBlockAndPageShifts) {
  struct Case {
    const char* what;
    AP_Flash_t part;
    uint8_t toolMode;
    uint8_t expected;
  };
  AP_Flash_t offset = Part(2048, 256, 2, 2, 2);
  offset.wDieOffset = 8;  // 1024 + 8*2 = 1040: not a power of two
  const Case cases[] = {
      {"1024 blocks per die, 256 pages, kind 2", Part(1024, 256, 1, 2, 2), 0, 0x12},
      {"1008 blocks per die rounds up", Part(1008, 256, 1, 2, 2), 0, 0x12},
      {"pages 1152 on kind 0 round up", Part(1024, 1152, 1, 2, 0), 0, 0x15},
      {"pages 1152 on kind 2 do not", Part(1024, 1152, 1, 2, 2), 0, 0x14},
      {"tool mode 1 with two dies", Part(2048, 256, 2, 2, 2), 1, 0x22},
      {"two dies add the die offset", offset, 0, 0x22},
      {"no dies stays defined", Part(1024, 256, 0, 2, 2), 0, 0x02},
      {"no pages stays defined", Part(1024, 0, 1, 2, 2), 0, 0x12},
  };
  for (const auto& c : cases) EXPECT_EQ(GetFlashCnfgShift(c.part, c.toolMode), c.expected) << c.what;
}

TEST(FlashConfig, PageLayouts) {
  struct Case {
    uint8_t layout;
    uint16_t at0, at1, at2, at127;
  };
  // Layout 1 doubles the index, 127 to 254. Layout 2 keeps 0 and then gives 2n - 1, 127 to 253.
  // Layouts 0 and 3 give the index itself at the places checked.
  const Case cases[] = {{0, 0, 1, 2, 127}, {1, 0, 2, 4, 254}, {2, 0, 1, 3, 253}, {3, 0, 1, 2, 127}};
  for (const auto& c : cases) {
    uint16_t pages[kPageRoles];
    FillPageNoTable(pages, c.layout);
    EXPECT_EQ(pages[0], c.at0);
    EXPECT_EQ(pages[1], c.at1);
    EXPECT_EQ(pages[2], c.at2);
    EXPECT_EQ(pages[127], c.at127) << int(c.layout);
  }
  AP_Flash_t f{};
  uint16_t pages[kPageRoles];
  FillPageNoTable(pages, 2);
  SetPageNoTable(f, pages);
  EXPECT_EQ(PageNoOf(f, 64), 127);
  EXPECT_EQ(PageNoOf(f, 128), 0) << "past the table";
}

TEST(FlashConfig, PairPageTableLogsOnlyANonZeroId) {
  std::string log;
  platform::SetDebugOutputSink([&](std::string_view t) { log += t; });
  uint16_t pages[kPageRoles];
  // Id 0 has to go first, while the log is still empty, since the sink only appends.
  UpdatePairPageGDP(pages, 0);
  EXPECT_EQ(log, "");
  EXPECT_EQ(pages[5], 5);
  UpdatePairPageGDP(pages, 1);
  EXPECT_NE(log.find("UpdatePairPageGDP PairPageId = 1 \n"), std::string::npos);
  EXPECT_EQ(pages[5], 10);
  // The sink holds a reference to the local log, so it must be gone before that string is
  // destroyed.
  platform::SetDebugOutputSink({});
}

TEST(FlashConfig, PartCodeLetters) {
  struct Case {
    const char* what;
    uint8_t nandType, kind, planes, cell;
    uint16_t blocks, pages, pageSize;
    uint8_t dies;
    FlashPartCodeSettings settings;
    const char* code;
  };
  FlashPartCodeSettings plain;
  plain.lunNumCount = 4;
  FlashPartCodeSettings slcIsi = plain;
  slcIsi.isiTLC = slcIsi.pureSLC = true;
  FlashPartCodeSettings vd = plain;
  vd.enVD = true;
  vd.npu = 266;
  vd.lunNumCount = 70;  // outside the LUN table: the capacity letter stays
  FlashPartCodeSettings n28 = plain;
  n28.intelN28Type = true;
  std::memcpy(n28.familyName, "N28A", 4);
  const Case cases[] = {
      {"TLC toggle part", 0, 2, 2, 2, 3916, 1152, 16, 1, plain, "AETNC#2C"},
      {"isi-TLC with pure SLC on kind 2", 0, 2, 2, 2, 3916, 1152, 16, 1, slcIsi, "AETNC#2L"},
      {"interface by clock, no LUN letter", 1, 1, 4, 1, 2048, 256, 8, 2, vd, "RPACBV2B"},
      {"N28A on kind 4", 4, 4, 2, 3, 4096, 1536, 16, 1, n28, "ABCFC#2P"},
      {"unknown values keep their letter, no dies gives NUL", 11, 7, 3, 9, 1000, 100, 3, 0, plain, "??\0??#2?"},
  };
  for (const auto& c : cases) {
    AP_Flash_t f = Part(c.blocks, c.pages, c.dies, c.planes, c.kind);
    f.bNandType = c.nandType;
    f.bCellType = c.cell;
    f.wPageSize = c.pageSize;
    // The question marks show which letters MakeFlashPartCode left alone.
    char code[9] = "????????";
    MakeFlashPartCode(f, c.settings, code);
    // The explicit length of 8 matters for the row with no dies: its third character is NUL, where
    // an ordinary C string would end.
    EXPECT_EQ(std::string(code, 8), std::string(c.code, 8)) << c.what;
  }
}

// Seven bytes make three pairs, EP, TL and IR, which are swapped; the odd last byte X stays in
// place.
TEST(FlashConfig, SwapBytePairsSwapsEveryWord) {
  uint8_t text[] = {'E', 'P', 'T', 'L', 'I', 'R', 'X'};
  SwapBytePairs(text, 7);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(text), 7), "PELTRIX");
}
