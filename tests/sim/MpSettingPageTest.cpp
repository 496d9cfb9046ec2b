// The earlier edition's MP-setting page: its bytes from a fixed record on
// 16 KB and 8 KB pages, the checksum's edges, and the page behind the code
// of a download on a simulated drive with its copy in MPSetting.raw.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "DownloadFixture.h"
#include "QVLib/procedures/Download.h"
#include "QVLib/procedures/MpSettingPage.h"
#include "platform/AtomicFile.h"
#include "settings/ApIniStateFields.h"
#include "settings/ApIniStateImage.h"
#include "settings/Edition.h"
#include "tables/FwDpd.h"

namespace {

using Image = std::array<uint8_t, kMpSettingImageBytes>;
constexpr char kVersion[16] = "V0.9.12 R2101";

Image FixedRecord() {
  Image image;
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 7 + 3);
  return image;
}

TEST(MpSettingPageImageTest, GoldenHeadImageAndFillOnLargeAndSmallPages) {
  const struct {
    uint32_t pageBytes;
    size_t fillFrom;  // first 0xCC byte of the page
  } cases[] = {{16 * 1024, 32 + kMpSettingImageBytes}, {8 * 1024, 8 * 1024}};
  const Image record = FixedRecord();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pageBytes);
    std::vector<uint8_t> buffer(32 * 1024, 0x11);
    EXPECT_EQ(BuildMpSettingPageImage(buffer, c.pageBytes, record, kVersion), 0x85);
    const uint8_t head[32] = {'M', 'P', ' ', 'S', 'E', 'T', 'T', 'I', 'N', 'G', ' ', 'P', 'A', 'G', 'E', ' ',
                              'V', '0', '.', '9', '.', '1', '2', ' ', 'R', '2', '1', '0', 0xB6, 0x2D, 0x5A, 0x7B};
    EXPECT_EQ(std::memcmp(buffer.data(), head, sizeof head), 0);
    // The image is copied whole, past the end of a small page too.
    EXPECT_TRUE(std::equal(record.begin(), record.end(), buffer.begin() + 32));
    for (size_t i = c.fillFrom; i < c.pageBytes; ++i) ASSERT_EQ(buffer[i], 0xCC) << i;
    EXPECT_EQ(buffer[std::max<size_t>(c.pageBytes, 32 + kMpSettingImageBytes)], 0x11);
  }
  EXPECT_EQ(16 * 1024 - (32 + kMpSettingImageBytes), 4650u);
}

TEST(MpSettingPageImageTest, ChecksumCoversOnlyTheSettingSpanLessItsLeftOutRanges) {
  const struct {
    size_t offset;
    uint8_t value;
    uint8_t checksum;
  } cases[] = {
      {0, 0, 0x00},         // a sum of 0
      {4726, 1, 0xFF},      // ProductModel, the first summed byte: a sum of 1
      {10832, 1, 0xFF},     // bEnRaidByDie, the last summed byte
      {4725, 1, 0x00},      // before ProductModel
      {5780, 7, 0x00},      // ModelNum's first bytes
      {9077, 7, 0x00},      // the end of sMPTimebitmap
      {9078, 2, 0xFE},      // right after it
      {10833, 5, 0x00},     // past bEnRaidByDie
      {11701, 5, 0x00},     // the record's last byte
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.offset);
    Image record{};
    record[c.offset] = c.value;
    std::vector<uint8_t> buffer(16 * 1024);
    BuildMpSettingPageImage(buffer, 16 * 1024, record, kVersion);
    EXPECT_EQ(buffer[31], c.checksum);
    EXPECT_EQ(static_cast<uint8_t>(MpSettingRecordSum(record) + buffer[31]), 0);
  }
}

class MpSettingDownloadTest : public DownloadPortTest {
 protected:
  void SetUp() override {
    DownloadPortTest::SetUp();
    settings::SetEdition(settings::Edition::Earlier);
    AP_INIState.EnSaveMPSetting = 1;
    savedVersion_ = gMpRunTexts.toolVersion;
    std::memcpy(gMpRunTexts.toolVersion.data(), kVersion, 16);
    for (size_t i = 0; i < kFwDpdSize; ++i) AP_INIState.FWDPD[kPort][i] = static_cast<uint8_t>(i + 1);
    std::memset(AP_INIState.FWDPD[0], 0x77, kFwDpdSize);
  }
  void TearDown() override {
    settings::SetEdition(settings::Edition::Current);
    AP_INIState.EnSaveMPSetting = 0;
    gMpRunTexts.toolVersion = savedVersion_;
    std::memset(AP_INIState.FWDPD[kPort], 0, kFwDpdSize);
    std::memset(AP_INIState.FWDPD[0], 0, kFwDpdSize);
    DownloadPortTest::TearDown();
  }
  bool Download() { return VP_PROC_DownloadProgram(kPort, buffer_, "SN0001", 0, "WWN", ""); }
  static constexpr uint16_t kMpPage = 59;  // behind the two code parts (54-57, 58)

  std::array<char, 16> savedVersion_{};
};

TEST_F(MpSettingDownloadTest, ThePageFollowsTheCodeOnEveryDieAndItsCopyIsKept) {
  auto controller = PlugDownload();
  ASSERT_TRUE(Download()) << Log();
  // The record in the earlier layout, with the written port's own DPD block
  // (not the first port's) at the earlier offset.
  std::vector<uint8_t> image = settings::ApIniStateImage(AP_INIState, enSupport2T, settings::Edition::Earlier);
  std::copy_n(AP_INIState.FWDPD[kPort], kFwDpdSize, image.begin() + 7453);
  for (uint8_t ch = 0; ch < 4; ++ch)
    for (uint16_t block : {0, 1}) {
      SCOPED_TRACE(testing::Message() << "ch " << int(ch) << " block " << block);
      const auto page = Stored(*controller, ch, block, kMpPage);
      ASSERT_EQ(page.size(), kPageBytes);
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(page.data()), 28), "MP SETTING PAGE V0.9.12 R210");
      EXPECT_EQ(page[28], 0xB6);
      EXPECT_EQ(page[29], 0x2D);
      EXPECT_EQ(page[30], 0x5A);
      EXPECT_TRUE(std::equal(page.begin() + 32, page.end(), image.begin()));
    }
  std::string copy;
  ASSERT_EQ(platform::ReadWholeFile(folder_.path() / "MPSetting.raw", copy), platform::ReadStatus::Ok);
  const auto page = Stored(*controller, 0, 0, kMpPage);
  EXPECT_TRUE(copy.size() == page.size() && std::memcmp(copy.data(), page.data(), page.size()) == 0);
  EXPECT_EQ(gPortPagePlan[kPort].bDummyBinStartPage, kMpPage + 1);
  EXPECT_NE(Log().find("Save MP setting page 59 "), std::string::npos);
}

TEST_F(MpSettingDownloadTest, NoPageWithoutTheSwitchOrInTheCurrentEdition) {
  const struct {
    const char* what;
    uint8_t enSave;
    settings::Edition edition;
    uint8_t dummyStart;
  } cases[] = {{"switch off", 0, settings::Edition::Earlier, kMpPage},
               {"current edition", 1, settings::Edition::Current, kMpPage + 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    AP_INIState.EnSaveMPSetting = c.enSave;
    settings::SetEdition(c.edition);
    auto controller = PlugDownload();
    ASSERT_TRUE(Download()) << Log();
    EXPECT_TRUE(Stored(*controller, 0, 0, kMpPage).empty());
    EXPECT_EQ(gPortPagePlan[kPort].bDummyBinStartPage, c.dummyStart);
  }
}

TEST_F(MpSettingDownloadTest, AFailedPageWriteFailsTheCodeStepAndAnUnwritableCopyDoesNot) {
  {
    auto controller = PlugFaulty();
    controller->before = [](sim::VendorCall& call) {
      return !(call.opcode == 0x8A && (call.Param(7) << 8 | call.Param(8)) == kMpPage);
    };
    EXPECT_FALSE(Download());
    EXPECT_EQ(buffer_[1], 166);
    EXPECT_NE(Log().find("VP DownloadToLoaderBlock Fail - WriteMPSettingPage"), std::string::npos);
  }
  // A folder where the copy would go: the copy fails, the page is written.
  std::filesystem::remove(folder_.path() / "MPSetting.raw");
  std::filesystem::create_directory(folder_.path() / "MPSetting.raw");
  auto controller = PlugDownload();
  ASSERT_TRUE(Download()) << Log();
  EXPECT_FALSE(Stored(*controller, 0, 0, kMpPage).empty());
  EXPECT_NE(Log().find("MPSetting.raw could not be written"), std::string::npos);
}

}  // namespace
