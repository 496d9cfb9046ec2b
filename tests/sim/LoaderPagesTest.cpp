// The page images of a download byte by byte (info page, code map, pattern
// page, SPI blocks) and the page writers' rules (read-back compare, dummy
// bin and word lines).
#include <gtest/gtest.h>

#include "DownloadFixture.h"
#include "QVLib/procedures/CodePages.h"
#include "QVLib/procedures/InfoPage.h"
#include "QVLib/procedures/LoaderPages.h"
#include "QVLib/procedures/PatternPage.h"
#include "QVLib/procedures/SpiImage.h"
#include "settings/Edition.h"

namespace {

// The tests set global settings, build a page image into buffer_ and read its fields back at fixed
// offsets, low byte first. The writer tests send pages to a simulated controller instead and look
// at the stored pages, the return value or the log. The two halves meet in gPortPagePlan:
// BuildInfoPage leaves the dummy bin's first page there and VP_WriteDummyBinPage starts from it.
// The settings are globals, so a test has to set the values it relies on.
uint16_t U16(const std::vector<uint8_t>& b, size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }
// The high half is widened to 32 bits before the shift; as a plain int, a value such as 0xF0000100
// would be shifted into the sign bit.
uint32_t U32(const std::vector<uint8_t>& b, size_t at) { return U16(b, at) | uint32_t{U16(b, at + 2)} << 16; }

class LoaderPagesTest : public DownloadPortTest {};

TEST_F(LoaderPagesTest, InfoPageFieldsDieTableAndPageTable) {
  AP_Flash.wBlocks = 1024;
  AP_Flash.ucDiePerCE = 2;
  AP_Flash.wBlockPages = 768;
  AP_Flash.bNandType = 2;
  AP_Flash.bCellType = 2;
  AP_Flash.bLDPCRate = 3;
  AP_INIState.bFastBootTime = 7;
  // A set bit is a usable loader block, so 0x03 gives blocks 0 and 1 and 0x04 gives block 2. Here
  // an index step of 8 moves to the next channel at the same CE, which puts index 8 in entry 1 of
  // the die table.
  AP_Instance[kPort].LdrBlkStatus[0] = 0x03;      // die 0: blocks 0 and 1
  AP_Instance[kPort].LdrBlkStatus[8] = 0x04;      // die 8 (channel 1): block 2 alone
  AP_Instance[kPort].LdrBlkStatus[16] = 0x0F;     // skipped
  AP_Instance[kPort].LdrBlkStatus[24] = 0x00;
  ASSERT_TRUE(BuildInfoPage(kPort, buffer_));
  const std::vector<uint8_t>& p = buffer_;
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(p.data())), "LDBK BLOCKS V00");
  EXPECT_EQ(p[16], 9) << "blk_sft: 1024 / 2 blocks";
  EXPECT_EQ(p[17], 8) << "page_sft: ceil(log2(768 / 3))";
  EXPECT_EQ(p[18], 5);
  EXPECT_EQ(U16(p, 24), 500);
  EXPECT_EQ(U16(p, 48), 3333);
  EXPECT_EQ(U16(p, 62), 255);
  EXPECT_EQ(U16(p, 68), 2) << "8 KB pages: 8 / 4";
  EXPECT_EQ(U16(p, 70), 2);
  EXPECT_EQ(p[75], 7);
  EXPECT_EQ(U32(p, 76), 300000000u);
  EXPECT_EQ(U16(p, 82), 144);
  EXPECT_EQ(U16(p, 114), 35);
  EXPECT_EQ(U16(p, 118), 104);
  EXPECT_EQ(U32(p, 148), 1200u) << "third region entry: 16 + 592 x 2";
  EXPECT_EQ(U32(p, 164), 1584u);
  EXPECT_EQ(p[176], 0xFF);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(p.data() + 512)), "LDBK CONFIG V00");
  // These two words are the offsets of the tables checked below: page entries at 672 and die
  // entries at 544. With 4 bytes to a die, 128 bytes between them leave room for 32 dies.
  EXPECT_EQ(U32(p, 528), 672u);
  EXPECT_EQ(U32(p, 540), 544u);
  EXPECT_EQ(U16(p, 544), 0);                       // die 0 at CE 0, channel 0
  EXPECT_EQ(U16(p, 546), 1);
  EXPECT_EQ(U16(p, 544 + 4 * 1), 2) << "die 8: CE 0, channel 1";
  // A die with one loader block leaves its second slot at the 0xAA fill, so 0xAAAA reads as no
  // block.
  EXPECT_EQ(U16(p, 544 + 4 * 1 + 2), 0xAAAA);
  EXPECT_EQ(U16(p, 544 + 4 * 2), 0xAAAA) << "a 0x0F mask is skipped";
  // Page entries are 16 bytes apart and start with the first page, the last page and the byte
  // length. Part 0 is 3 x 8,192 + 100 bytes and so needs a fourth page, 54 to 57; part 1 follows
  // at 58.
  EXPECT_EQ(U16(p, 672), 54);
  EXPECT_EQ(U16(p, 674), 57);
  EXPECT_EQ(U32(p, 676), 3 * kPageBytes + 100);
  EXPECT_EQ(U32(p, 680), 0x100u);
  EXPECT_EQ(U16(p, 688), 58);
  EXPECT_EQ(U16(p, 704), 59) << "entry N: the code bank behind the parts";
  EXPECT_EQ(U32(p, 708), 0xFFFFFFFFu);
  EXPECT_EQ(U16(p, 928 + 2 * 100), 100);
  EXPECT_EQ(U32(p, 1184), 0xF0000100u);
  EXPECT_EQ(p[1200], 0xAA);
  EXPECT_EQ(p[16383], 0xAA);
}

// The page shift depends on NAND type, cell type, part code and the M26 switch together. From 256
// pages a block, 8 stands for all of them, 7 for half (128) and 6 for a quarter (64). An unlisted
// type such as 9 gives 0, yet the build still succeeds.
TEST_F(LoaderPagesTest, PageShiftByNandTypeAndPart) {
  struct Case {
    uint8_t nandType, cell;
    // The two B codes differ in one character: the letter O gives 7 and the digit 0 gives 8, so do
    // not "correct" either of them.
    const char* code;
    uint8_t m26;
    uint8_t expected;
  } cases[] = {
      {0, 2, "X000", 0, 8}, {4, 2, "BOKB", 0, 7}, {4, 2, "B0KB", 0, 8}, {1, 2, "X000", 1, 6},
      {3, 1, "X000", 0, 8}, {5, 2, "X000", 0, 7}, {9, 2, "X000", 0, 0},
  };
  AP_Flash.wBlockPages = 256;
  for (const Case& c : cases) {
    AP_Flash.bNandType = c.nandType;
    AP_Flash.bCellType = c.cell;
    std::memcpy(AP_INIState.FlashUniName, c.code, 4);
    AP_INIState.bEnIntelM26ToN28 = c.m26;
    ASSERT_TRUE(BuildInfoPage(kPort, buffer_));
    EXPECT_EQ(buffer_[17], c.expected) << "NAND type " << int(c.nandType) << " " << c.code;
  }
}

TEST_F(LoaderPagesTest, DummyBinModeShiftsThePartsAndPutsTheDummyBinFirst) {
  AP_INIState.bEnWriteDummyBin = 1;
  // The length field is rounded up to whole KB: 20,000 bytes become 20 x 1,024. The last page
  // comes from the size too, 59 + 3 - 1 = 61.
  AP_Param.sDummyBin = WriteFile("dummy0.bin", Pattern(20000, 1));  // 20 KB: three 8 KB pages
  ASSERT_TRUE(BuildInfoPage(kPort, buffer_));
  EXPECT_EQ(U16(buffer_, 70), 3);
  EXPECT_EQ(U16(buffer_, 672 + 16), 54) << "code part 0 is entry 1";
  EXPECT_EQ(U16(buffer_, 672 + 32), 58) << "code part 1 is entry 2";
  EXPECT_EQ(U16(buffer_, 672), 59) << "the dummy bin follows the parts";
  EXPECT_EQ(U16(buffer_, 674), 61);
  EXPECT_EQ(U32(buffer_, 676), 20u * 1024);
  EXPECT_EQ(gPortPagePlan[kPort].bDummyBinStartPage, 59);
  // With this switch the dummy bin no longer follows the code: it takes the fixed range 96 to 127,
  // whatever its size.
  AP_INIState.bEnWrite8KpageDummyBin = 1;
  ASSERT_TRUE(BuildInfoPage(kPort, buffer_));
  EXPECT_EQ(U16(buffer_, 672), 96);
  EXPECT_EQ(U16(buffer_, 674), 127);
}

TEST_F(LoaderPagesTest, DummyBinPagesAndWordLinesUpToTheWordLinePage) {
  auto controller = PlugDownload();
  AP_INIState.bEnWriteDummyBin = 1;
  AP_INIState.bCBwritedummy = 2;
  AP_INIState.bWordLinePage = 119;
  const auto dummy = Pattern(20000, 1);
  AP_Param.sDummyBin = WriteFile("dummy0.bin", dummy);
  // Set by hand because no info page is built here. The bin then takes pages 100 to 102 and the
  // word-line fill takes 103 up to and including 119.
  gPortPagePlan[kPort].bDummyBinStartPage = 100;
  ASSERT_TRUE(VP_WriteDummyBinPage(kPort, buffer_));
  const auto third = Stored(*controller, 0, 0, 102);
  ASSERT_EQ(third.size(), kPageBytes);
  // Two full pages hold 16,384 of the 20,000 bytes, so the third carries the remaining 3,616 and
  // is padded with zeros.
  EXPECT_TRUE(std::equal(third.begin(), third.begin() + 3616, dummy.begin() + 2 * kPageBytes));
  EXPECT_EQ(third[3616], 0);
  // Channel 3, block 1 is read to show that the fill also reaches other channels and the second
  // loader block.
  EXPECT_EQ(Stored(*controller, 3, 1, 103)[0], 0xDD);
  EXPECT_EQ(Stored(*controller, 3, 1, 119)[0], 0xDD);
  EXPECT_TRUE(Stored(*controller, 3, 1, 120).empty());
}

TEST_F(LoaderPagesTest, CodeCompareFindsTheFlippedByte) {
  auto controller = PlugFaulty();
  AP_INIState.En_CodeCompare = 1;
  std::vector<uint8_t> page(kLoaderPageBuffer, 0x33);
  // The unaltered write must pass first, otherwise the failure below could have another cause than
  // the flipped bit.
  ASSERT_TRUE(VP_WriteDataToLoaderBlock(kPort, 60, 1, 1, page.data(), 16, 16));
  // The hook changes the data on its way back to the host, not the stored page, so only the
  // read-back compare can notice it. Limiting it to page 61 leaves other reads intact.
  controller->after = [](sim::VendorCall& call) {
    if (call.opcode == 0x89 && call.Param(3) == 2 && call.Param(8) == 61) call.data[1234] ^= 1;
  };
  EXPECT_FALSE(VP_WriteDataToLoaderBlock(kPort, 61, 1, 1, page.data(), 16, 16));
  EXPECT_NE(Log().find("[Fail] VP WriteDataToLoaderBlock   dwBufIndex = 1234"), std::string::npos);
}

// The earlier edition names each die's map entry and write position, and in
// recovery mode writes both loader blocks of a die whatever the block count.
TEST_F(LoaderPagesTest, LoaderBlockCopiesAndDieLinesByEdition) {
  struct Case {
    settings::Edition edition;
    uint8_t recovery;
    bool secondBlockWritten, dieLines;
  };
  const Case cases[] = {
      {settings::Edition::Current, 0, false, false},
      {settings::Edition::Current, 1, false, false},
      {settings::Edition::Earlier, 0, false, true},
      {settings::Edition::Earlier, 1, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.edition == settings::Edition::Earlier ? "earlier" : "current") +
                 (c.recovery ? " edition, recovery" : " edition"));
    settings::SetEdition(c.edition);
    // A new drive for each case, so that pages written by an earlier case cannot count as this
    // one's.
    auto controller = PlugDownload();
    AP_INIState.bRecoveryMode = c.recovery;
    AP_Instance[kPort].ucLoaderBlockNum = 1;  // blocks 0 and 1 found, one copy asked for
    ClearLog();
    std::vector<uint8_t> page(kLoaderPageBuffer, 0x5A);
    EXPECT_TRUE(VP_WriteDataToLoaderBlock(kPort, 60, 1, 1, page.data(), 16, 16)) << Log();
    bool first = false, second = false;
    // All pages are scanned because only the block matters here; a page that was not written comes
    // back as null.
    for (uint16_t p = 0; p < AP_Flash.wPagesNum; ++p) {
      first = first || controller->Nand().Page(0, 0, 0, p) != nullptr;
      second = second || controller->Nand().Page(0, 0, 1, p) != nullptr;
    }
    EXPECT_TRUE(first);
    EXPECT_EQ(second, c.secondBlockWritten);
    EXPECT_EQ(Log().find("WriteCH = 0,WriteCE = 0") != std::string::npos, c.dieLines);
  }
  // Both settings are global and would otherwise carry over into the tests that follow.
  AP_INIState.bRecoveryMode = 0;
  settings::SetEdition(settings::Edition::Current);
}

TEST_F(LoaderPagesTest, PatternPageFields) {
  // Each set bit selects a pattern value, counted from 1: 0x14 has bits 2 and 4 set, hence values
  // 3 and 5. They are packed one after the other from offset 95, and the next slot keeps its fill.
  AP_RDT_Param.bPattern_Index4UI = 0x14;
  AP_RDT_Param.Test_Pattern_Value3 = 0x1234;
  AP_RDT_Param.Test_Pattern_Value5 = 0xBEEF;
  AP_RDT_Param.EnNANDTest = 1;
  AP_RDT_Param.NANDTestLoops = 0;
  AP_RDT_Param.NANDSLCTestLoops = 6;
  AP_RDT_Param.SLCReadLoop = 0;
  // More than a plane holds: 2,000 blocks over 1 LUN and 2 planes give 1,000, and the page carries
  // that limit instead of 1,500.
  AP_RDT_Param.BlockUnitStageWR = 1500;
  AP_Flash.wICBlock = 2000;
  AP_Flash.ucDiePerCE = 1;
  AP_Flash.ucPlanes = 2;
  AP_Flash.bCellType = 2;
  AP_INIState.bDRAM_DM_RATIO = 4;
  AP_INIState.dwDRAM_MCLK_FREQ = 800;
  ASSERT_TRUE(BuildPatternPage(kPort, "0123456789", buffer_));
  const std::vector<uint8_t>& p = buffer_;
  EXPECT_EQ(std::memcmp(p.data(), "SORT", 4), 0);
  EXPECT_EQ(U16(p, 95), 0x1234);
  EXPECT_EQ(U16(p, 97), 0xBEEF);
  EXPECT_EQ(U16(p, 99), 0xAAAA);
  EXPECT_EQ(p[70], 0);
  EXPECT_EQ(U32(p, 73), 0u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(p.data() + 19)), "0123456789");
  EXPECT_EQ(p[66], 0);
  EXPECT_EQ(U16(p, 140), 1) << "an SLC read loop of 0 stands for 1";
  EXPECT_EQ(U16(p, 165), 1000) << "2,000 blocks, 1 LUN, 2 planes";
  EXPECT_EQ(std::memcmp(p.data() + 3072, "AUTOGETNANDINFO", 15), 0);
  // The DRAM clock divided by the ratio, 800 / 4 = 200. A ratio of 0 cannot be divided by, which
  // is why the last build below must fail.
  EXPECT_EQ(U32(p, 3184 + 21), 200u);
  EXPECT_EQ(p[3209], 0xAA);
  AP_Flash.bCellType = 0;
  ASSERT_TRUE(BuildPatternPage(kPort, "0123456789", buffer_));
  EXPECT_EQ(U32(buffer_, 73), 6u) << "single-level cells take the SLC loops";
  EXPECT_EQ(U16(buffer_, 112), 1);
  AP_INIState.bDRAM_DM_RATIO = 0;
  EXPECT_FALSE(BuildPatternPage(kPort, "0123456789", buffer_));
}

// The config block contains a byte that brings its sum to 0 modulo 256. The image head stores the
// payload length plus 4, and the word checksum adds whole 32-bit words only, here 1 + 2 = 3.
TEST_F(LoaderPagesTest, SpiBlocksAndChecksumWords) {
  const auto config = BuildSpiConfigBlock();
  unsigned sum = 0;
  for (uint8_t b : config) sum += b;
  EXPECT_EQ(sum % 256, 0u);
  EXPECT_EQ(U16(std::vector<uint8_t>(config.begin(), config.end()), 24), 128);
  const auto head = BuildSpiImageHead(2 * kPageBytes);
  EXPECT_EQ(U32(std::vector<uint8_t>(head.begin(), head.end()), 16), 2 * kPageBytes + 4);
  EXPECT_EQ(head[31], 0xFF);
  const std::vector<uint8_t> bytes = {1, 0, 0, 0, 2, 0, 0, 0, 9, 9, 9};
  EXPECT_EQ(AddSpiWords(0, bytes), 3u) << "the three bytes after the last whole word are not counted";
}

}  // namespace
