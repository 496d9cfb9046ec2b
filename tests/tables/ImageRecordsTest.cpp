/*
 * Checks the functions that carry the global records AP_INIState, AP_Flash and AP_FwSet into info
 * pages, the FW DPD block and sorting images, and the one that reads a system info page back. The
 * records are shared state: a test fills a few fields, calls a function, then looks at the bytes
 * written and at what the call changed in the records. In the pages used here the FW DPD block
 * starts at byte 944, so its fields are addressed as 944 plus their offset in the block.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "ImageTestSupport.h"
#include "base/Logger.h"
#include "TempFolder.h"
#include "platform/ProgramFolder.h"
#include "settings/ApIniState.h"
#include "settings/FlashPart.h"
#include "settings/FwSet.h"
#include "tables/ImageBytes.h"
#include "tables/ImageRecords.h"
#include "tables/NandClass.h"

using namespace image_bytes;

namespace {

class ImageRecordsTest : public ::testing::Test {
 protected:
  // Google Test makes a new fixture for each test, so each one starts from zeroed records and an
  // empty log. Other globals, such as DumpDebugFile, are not reset here.
  ImageRecordsTest() {
    std::memset(&AP_INIState, 0, sizeof AP_INIState);
    std::memset(&AP_Flash, 0, sizeof AP_Flash);
    std::memset(&AP_FwSet, 0, sizeof AP_FwSet);
  }
  CapturedLog log;
};

TEST_F(ImageRecordsTest, SetNandClassWritesTheSettings) {
  SetFieldText(AP_INIState.FlashUniName, "BIC3");
  SetFieldText(AP_Flash.sFullName, "PART-e");
  AP_INIState.bEnPureMLC = 1;
  // Starts at 9 so that the 3 expected below proves the field is overwritten.
  AP_Flash.bOPCmdType = 9;
  SetNandClass();
  EXPECT_EQ(AP_INIState.beNandClassification, 14);
  EXPECT_EQ(AP_INIState.bIseTLC, 1);
  EXPECT_EQ(AP_INIState.bIsiTLC, 0);
  EXPECT_EQ(AP_Flash.bOPCmdType, 3);
  EXPECT_TRUE(log.Has("Is - eTLC\n "));
  EXPECT_TRUE(log.Has("######### - Set NandClass = 14 \n"));
}

TEST_F(ImageRecordsTest, InfoPagesRebuildTheMpLists) {
  AP_INIState.MPBank = 2;
  AP_INIState.MPChannel = 1;
  AP_INIState.bCEMP_CB[0] = AP_INIState.bCEMP_CB[3] = 1;
  AP_INIState.bCHMP_CB[2] = 1;
  AP_INIState.bMaxChNum = 9;
  AP_INIState.bMaxCENum = 9;
  std::array<uint8_t, kLoaderBlockMapSize> map{};
  std::array<uint8_t, kFlashInfoPageSize> page{};
  // Has to run before FillDPDInfoPage, which replaces the stored 9s with the highest ticked index
  // plus one: channel 2 gives 3, CE 3 gives 4.
  FillGDPInfoPage(map, page);  // the stored highest channel and CE as they stand
  EXPECT_EQ(page[16], 9);
  EXPECT_EQ(page[17], 9);
  EXPECT_EQ(AP_INIState.MPFwBankSet[1], 3);
  FillDPDInfoPage(map, page);
  EXPECT_EQ(page[16], 3);
  EXPECT_EQ(page[17], 4);
  EXPECT_EQ(AP_INIState.bMaxChNum, 3);
  EXPECT_EQ(AP_INIState.bMaxCENum, 4);
}

TEST_F(ImageRecordsTest, SystemInfoPageRoundTrip) {
  AP_Flash.bFlashVendor = 2;
  AP_Flash.bCellType = 2;
  AP_Flash.wBlocks = 2048;
  AP_Flash.wPagesNum = 2304;
  AP_Flash.ucDiePerCE = 2;
  AP_Flash.bLDPCRate = 2;
  AP_FwSet.wDefRatio = 30;
  AP_FwSet.timing_setting_after_setfeature.bData_IF = 0x5A;
  std::array<uint8_t, kSysInfoPageBytes> page{};
  FillInfoPageGeometry(page);
  FillInfoPageTiming(page);
  EXPECT_EQ(page[784], 0x5A);
  // The threshold is read into the entry that bLDPCRate names, here 2; entry 1 must stay zero.
  PutU16(page, 944 + 112, 66);
  // Bits 0 and 31 decode to flags 0 and 52. Flag 5 is set beforehand and must be cleared, while 16
  // has no bit and must keep its 1.
  PutU32(page, 944 + 148, 0x80000001);
  for (size_t i = 0; i < 8; ++i) page[944 + 16 + i] = static_cast<uint8_t>(0xF0 + i);
  for (size_t i = 0; i < 4; ++i) page[944 + 24 + i] = static_cast<uint8_t>(0xC0 + i);
  std::memcpy(&page[766], "TZ4415", 6);
  AP_Flash.wDieOffset = 0x1234;
  AP_Flash.abFeatureSet[16] = 1;
  AP_Flash.abFeatureSet[5] = 1;
  SetFieldText(AP_Flash.sLdbkBlocksSig, "OTHER");

  // Wipes the vendor and the bytes after it, so the vendor checked below can only come from the
  // page.
  std::memset(&AP_Flash.bFlashVendor, 0, 10);
  ParseSysInfoPage(page);
  EXPECT_EQ(AP_Flash.bFlashVendor, 2);
  EXPECT_EQ(uint16_t{AP_Flash.wBlocks}, 2048);
  EXPECT_EQ(uint16_t{AP_Flash.wPagesNum}, 2304);
  EXPECT_EQ(AP_FwSet.wLDPCReadEmptyThreshold[2], 66);
  EXPECT_EQ(AP_FwSet.wLDPCReadEmptyThreshold[1], 0);
  EXPECT_EQ(AP_Flash.abFeatureSet[0], 1);
  EXPECT_EQ(AP_Flash.abFeatureSet[52], 1);
  EXPECT_EQ(AP_Flash.abFeatureSet[5], 0);
  EXPECT_EQ(AP_Flash.abFeatureSet[16], 1);
  EXPECT_EQ(AP_Flash.abFwBankSet[7], 0xF7);
  EXPECT_EQ(abSysPageChannelSet[3], 0xC3);
  EXPECT_EQ(uint16_t{AP_Flash.wDieOffset}, 0x1234);  // the channel list goes beside the record
  EXPECT_EQ(FieldString(AP_Flash.sLdbkBlocksSig), "LDBK BLOCKS V00");

  std::array<uint8_t, kLoaderPageBytes> loader{};
  std::memcpy(loader.data(), "LDBK BLOCKS V00", 16);
  // Page numbers take two bytes each, so entry 127 lies 254 bytes into the table.
  PutU16(loader, kLoaderPageNoOffset + 2 * 127, 0x0ABC);
  ASSERT_TRUE(IsValidLoaderPage(loader));
  CopySysPageNoTable(AP_Flash, loader);
  EXPECT_EQ(PageNoOf(AP_Flash, 127), 0x0ABC);
}

TEST_F(ImageRecordsTest, FirmwareDpdBlockLandsAtItsPageOffset) {
  TempFolder folder;
  platform::SetProgramFolder(folder.path());
  AP_INIState.wFW_BLKQnty = 21;
  AP_INIState.bLPS = 1;
  AP_INIState.EnSaveMPSetting = 1;
  AP_Flash.abFeatureSet[52] = 1;
  PortImageFacts port;
  port.wTotalGoodBU = 100;
  port.loaderBlockMap[0] = 3;
  std::vector<uint8_t> page(2048, 0x5A);
  EXPECT_TRUE(FillFWDPDParam(4, port, page).ok);
  EXPECT_EQ(page[944 + 10], 1);
  EXPECT_EQ(page[944 + 28], 3);
  EXPECT_EQ(GetU16(page, 944 + 126), 79);
  EXPECT_EQ(GetU32(page, 944 + 148), 0x80000000u);
  // The block covers page bytes 944 to 1483; its neighbours on both sides must keep their old
  // value.
  EXPECT_EQ(page[943], 0x5A);
  EXPECT_EQ(page[944 + 540], 0x5A);
  EXPECT_TRUE(std::filesystem::exists(folder / "DPD_D_05.raw"));

  // 20 good blocks less 21 for the firmware is below zero, so the block is refused.
  port.wTotalGoodBU = 20;
  const FwDpdResult refused = FillFWDPDParam(4, port, page);
  EXPECT_FALSE(refused.ok);
  EXPECT_FALSE(FillFWDPDParam(4, port, std::span<uint8_t>(page).first(1400)).ok);
  platform::SetProgramFolder({});
}

TEST_F(ImageRecordsTest, SortingImageKeepsItsTagAndPairPageBytes) {
  TempFolder folder;
  platform::SetProgramFolder(folder.path());
  AP_INIState.bBank_Ch_Remap[3][7] = 0x37;
  AP_Flash.bFlashVendor = 2;
  AP_Flash.bLDPCRate = 3;
  std::vector<uint8_t> image(0x30000, 0x5A);
  std::memcpy(&image[768], "RDT_", 4);
  std::memcpy(&image[772], "SORTVERSION-000001", 18);
  const std::array<uint8_t, kLoaderBlockMapSize> map{};

  ASSERT_TRUE(Write_RDTBIN_FW_DPD_Param(map, image));
  // Tag and version, 4 + 18 characters, survive although the area behind them is written, as byte
  // 863 shows.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&image[768]), 22), "RDT_SORTVERSION-000001");
  EXPECT_EQ(image[863], 0x37);
  EXPECT_EQ(GetU16(image, 1024 + 74), 144);  // the info page, LDPC rate 4
  EXPECT_EQ(image[1536], 0);                 // no table file: its area is zero
  EXPECT_EQ(image[kPairPageOffset], 0x5A);
  EXPECT_TRUE(log.Has("Write_RDTBIN_FW_DPD_Param\n"));
  // DumpDebugFile is still 0 at this point, so no raw dump may appear.
  EXPECT_FALSE(std::filesystem::exists(folder / "RDTBinFlash.raw"));

  DumpDebugFile = 1;
  ASSERT_TRUE(Write_RDT_FW_DPD_Param(map, image));
  // The fixture does not reset this global, so it is put back by hand.
  DumpDebugFile = 0;
  EXPECT_TRUE(log.Has("Write RDT_FW_DPD_Param\n"));
  // The dump holds 0x20000 bytes of a 0x30000-byte image, so its size does not follow the image's.
  EXPECT_EQ(std::filesystem::file_size(folder / "RDTBinFlash.raw"), 0x20000u);
  platform::SetProgramFolder({});
}

}  // namespace
