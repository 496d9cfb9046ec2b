// Upload of a written drive's loader blocks into files, the NAND sweep and
// the sort-status read, against simulated drives.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "ProcedureFixture.h"
#include "QVLib/procedures/PagePlan.h"
#include "QVLib/procedures/SortStatus.h"
#include "QVLib/procedures/Upload.h"
#include "base/Logger.h"
#include "platform/DebugOutput.h"

namespace {

std::vector<uint8_t> FileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// AP_Bins, DumpDebugFile and the debug sink are process-wide and outlive a test, so SetUp saves or
// replaces them and TearDown puts them back. Text sent to the debug output during a test gathers
// in log_.
class UploadTest : public ProcedurePortTest {
 protected:
  void SetUp() override {
    ProcedurePortTest::SetUp();
    savedBins_ = AP_Bins;
    controller_ = PlugPreformat();
    AP_Instance[kPort].ucLoaderBlockNum = 2;
    AP_Instance[kPort].aLoaderBlockNo[0] = 1;
    AP_Instance[kPort].aLoaderBlockNo[1] = 2;
    AP_INIState.RemapEnable = 1;
    platform::SetDebugOutputSink([this](std::string_view text) { log_ += text; });
  }
  // The sink's lambda holds this fixture's address, so it is dropped first, while log_ still
  // exists. The base class is torn down last, in the reverse of SetUp.
  void TearDown() override {
    platform::SetDebugOutputSink({});
    AP_Bins = savedBins_;
    DumpDebugFile = 0;
    ProcedurePortTest::TearDown();
  }
  // Page `logical` of `block` on every channel, each byte naming all three.
  void WriteCodePage(uint16_t block, uint16_t logical) {
    // The sum is cut to eight bits: channel 3, block 2, page 71 gives 192 + 32 + 71 = 295, stored
    // as 39. A reader must apply the same cast before it compares.
    for (uint8_t ch = 0; ch < 4; ++ch)
      PutPage(controller_->Nand(), ch, block, logical,
              std::vector<uint8_t>(kPageBytes, static_cast<uint8_t>(ch * 64 + block * 16 + logical)), 1);
  }
  void UseBins(std::initializer_list<uint32_t> sizesKB) {
    AP_Bins = {};
    for (uint32_t kb : sizesKB) AP_Bins.sizeKB[AP_Bins.ucNum++] = kb;
  }

  CodeFileList savedBins_;
  std::shared_ptr<sim::PreformatController> controller_;
  std::string log_;
};

TEST_F(UploadTest, CodeFilesAreLaidOutBySizeAndCopiedPerBlockAndChannel) {
  UseBins({100, 20});  // 8 KB pages: 13 + 1 and 3 + 1 pages
  // Pages 54 to 71 are the 14 + 4 pages that the two files take, in both loader blocks.
  for (uint16_t block : {1, 2})
    for (uint16_t p = 54; p < 72; ++p) WriteCodePage(block, p);
  ASSERT_TRUE(VP_PROC_UploadProgram(kPort, buffer_));
  const LoaderPagePlan& plan = gPortPagePlan[kPort];
  EXPECT_EQ(plan.wCodePartFirstPage[0], 54);
  EXPECT_EQ(plan.wCodePartPageLength[0], 14);
  EXPECT_EQ(plan.wCodePartFirstPage[1], 68);
  EXPECT_EQ(plan.wCodePartPageLength[1], 4);
  int files = 0;
  for (int k = 0; k < 2; ++k)
    for (uint16_t block : {1, 2})
      for (int ch = 0; ch < 4; ++ch, ++files) {
        // One dump is made for each file, loader block and channel. At the same page of a file the
        // eight block and channel pairs hold eight different bytes, so a mixed-up source shows.
        const auto bytes = FileBytes(folder_ / UploadDumpName(kPort, k, block, ch));
        const uint16_t first = plan.wCodePartFirstPage[k];
        ASSERT_EQ(bytes.size(), plan.wCodePartPageLength[k] * kPageBytes);
        for (size_t i = 0; i < plan.wCodePartPageLength[k]; ++i)
          EXPECT_EQ(bytes[i * kPageBytes], static_cast<uint8_t>(ch * 64 + block * 16 + first + i));
      }
  EXPECT_EQ(files, 16);
  EXPECT_EQ(UploadDumpName(kPort, 0, 1, 3), "UP000103_P8.raw");
}

TEST_F(UploadTest, FilesThatDoNotFitTheLoaderPagesFailBeforeReading) {
  UseBins({8 * 80});  // 81 pages from page 54 pass page 127
  EXPECT_FALSE(VP_PROC_UploadProgram(kPort, buffer_));
  // The first dump would carry this name, so its absence shows that the plan was refused before
  // any output was made.
  EXPECT_FALSE(std::filesystem::exists(folder_ / UploadDumpName(kPort, 0, 1, 0)));
}

TEST_F(UploadTest, TablePagesAreDumpedWhileDebugFilesAreOnAndAFailedReadFails) {
  DumpDebugFile = 1;
  ASSERT_TRUE(VP_DumpTablePages(kPort, buffer_));
  EXPECT_TRUE(std::filesystem::exists(folder_ / "10_TPR_01_53.raw"));
  EXPECT_FALSE(std::filesystem::exists(folder_ / "10_TPR_00_23.raw")) << "page 23 is left out without SMART info";
  // The same call has just succeeded, so the refused opcode is the only thing that can turn the
  // result.
  controller_->RefuseOpcode(0x89);
  EXPECT_FALSE(VP_DumpTablePages(kPort, buffer_));
}

TEST_F(UploadTest, NandSweepRunsUnderGdpAndFailsWhenTheSweepFails) {
  EXPECT_TRUE(VP_PROC_NandSweep(kPort, buffer_, 3));
  // Counted before the status reads are made to fail, so the one job belongs to the good sweep.
  EXPECT_EQ(controller_->JobsStarted(0x41), 1u);
  controller_->FailStatusReads(100);
  EXPECT_FALSE(VP_PROC_NandSweep(kPort, buffer_, 3));
  EXPECT_FALSE(VP_PROC_NandSweep(kPort, std::span<uint8_t>(buffer_).first(1024), 3));
}

TEST_F(UploadTest, SortStatusLogsItsFirstBytesAlsoWhenTheReadFails) {
  controller_->SetMode(sim::Mode::Rdt);
  controller_->SetReply(0x4D, {1, 2, 3, 4, 5, 6, 7, 8});
  EXPECT_TRUE(VP_PROC_SORT_STATUS(kPort, buffer_));
  EXPECT_NE(log_.find("00000000 - 01,02,03,04,05,06,07,08 \n"), std::string::npos);
  log_.clear();
  // The first read left 1 to 8 in the buffer. Without this clearing the refused read would log
  // those old bytes and not zeros.
  std::fill(buffer_.begin(), buffer_.end(), 0);
  controller_->RefuseOpcode(0x4D);
  EXPECT_FALSE(VP_PROC_SORT_STATUS(kPort, buffer_));
  EXPECT_NE(log_.find("00000000 - 00,00,00,00,00,00,00,00 \n"), std::string::npos);
}

}  // namespace
