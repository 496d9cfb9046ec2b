// The settings copy and firmware image read back from a drive's code blocks
// for the one-click restarts: what the download wrote with EnK1K2K3 comes
// back byte for byte from the sorting firmware, the system firmware's pages
// come back from each loader block, and a failed page or a header that does
// not fit fails the drive.
#include <gtest/gtest.h>

#include "DownloadFixture.h"
#include "QVLib/channel/VendorChannel.h"
#include "QVLib/procedures/Download.h"
#include "QVLib/procedures/PresetPages.h"
#include "settings/IniEngine.h"
#include "sim/PresetCodeBlock.h"
#include "sim/SysFwTables.h"

namespace {

using Outcome = DrivePreset::Outcome;

class PresetPagesTest : public DownloadPortTest {
 protected:
  // Builds a small settings text whose marker tells the copies on different blocks apart.
  static std::string Text(const char* marker) { return std::string("[Setting]\r\nToolMode=0\r\n") + marker + "\r\n"; }
};

// Goes the whole way through the tool: the download writes the settings and the image, the drive
// boots its stored firmware, and the pages are read back through that firmware.
TEST_F(PresetPagesTest, SortingFirmwareGivesBackWhatTheDownloadWrote) {
  auto controller = PlugDownload();
  UseSortingFirmware(2 * kPageBytes + 300);
  AP_INIState.EnK1K2K3 = 1;
  const std::vector<uint8_t> k1 = Pattern(3 * kPageBytes + 77, 9);
  AP_Param.sFwBinCopy = WriteFile("k1.bin", k1);
  // Put into the live settings before the download, so that finding it later proves the text came
  // from the drive's copy of them.
  ASSERT_TRUE(IniSetString("Setting", "PresetMark", "7"));
  ASSERT_TRUE(VP_PROC_DownloadProgram(kPort, buffer_, "SN0001", 0, "WWN", "")) << Log();
  ASSERT_EQ(VA_JumpToLoader(kPort, JUMP_STORED_FIRMWARE), 1);
  ASSERT_EQ(ModeAfterBoot(*controller), sim::Mode::Rdt);

  const DrivePreset preset = ReadSortingFirmwarePreset(kPort);
  ASSERT_EQ(preset.outcome, Outcome::Found) << preset.problem;
  EXPECT_EQ(preset.image, k1);
  EXPECT_NE(preset.settingsText.find("PresetMark=7"), std::string::npos);
  // The image is 3 * 8192 + 77 = 24653 bytes, which takes four pages from page 12 on.
  EXPECT_NE(Log().find("bin file Size 24653 FWBinStartPageNo 12 RemainPage 4"), std::string::npos);
}

TEST_F(PresetPagesTest, SortingFirmwareBlockMustYieldEveryPage) {
  using Fault = sim::ControllerModes::PageFault;
  // 16389 bytes fill two pages and 5 bytes of a third, so the image lies on pages 12 to 14 and the
  // fault on page 14 hits its short last page.
  const std::vector<uint8_t> image = Pattern(2 * kPageBytes + 5, 3);
  // A block without a valid loader page counts as not found, while a recognised block with an
  // unreadable page or a header that does not fit counts as failed. In the case of the size past
  // its pages, the header allows one page of 8192 bytes for 16389 bytes.
  struct Case {
    const char* what;
    std::function<void(sim::PreformatController&)> arrange;
    Outcome outcome;
  } cases[] = {
      {"whole block", [](sim::PreformatController&) {}, Outcome::Found},
      {"no loader page", [](sim::PreformatController& c) { c.ChangePageByte(2, 0, 0, 0, 'X'); }, Outcome::NotFound},
      {"settings page fails", [](sim::PreformatController& c) { c.SetPageFault(2, 0, 10, Fault::ReadCommandFails); },
       Outcome::Failed},
      {"image page fails", [](sim::PreformatController& c) { c.SetPageFault(2, 0, 14, Fault::ReadCommandFails); },
       Outcome::Failed},
      {"image larger than its buffer", [](sim::PreformatController& c) { c.ChangePageByte(2, 0, 11, 0, 0x10); },
       Outcome::Failed},
      {"size past its pages", [](sim::PreformatController& c) { c.ChangePageByte(2, 0, 11, 5, 1); }, Outcome::Failed},
      {"image over the header page", [](sim::PreformatController& c) { c.ChangePageByte(2, 0, 11, 4, 0); },
       Outcome::Failed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto controller = PlugController();
    // Channel 2's slot of the read buffer, and block 1 of its die.
    ASSERT_TRUE(sim::WriteSortingPresetBlock(controller->Nand(), {2, 0, 1, Text("PresetMark=2"), image}));
    controller->SetMode(sim::Mode::Rdt);
    // Comes after the block is written, since several cases alter bytes of pages that must already
    // exist.
    c.arrange(*controller);
    const DrivePreset preset = ReadSortingFirmwarePreset(kPort);
    EXPECT_EQ(preset.outcome, c.outcome) << preset.problem;
    if (c.outcome == Outcome::Found) {
      EXPECT_EQ(preset.image, image);
      EXPECT_EQ(preset.settingsText.substr(0, Text("PresetMark=2").size()), Text("PresetMark=2"));
    }
    if (c.outcome == Outcome::Failed) {
      // A failed outcome must come with a text that tells the operator why.
      EXPECT_FALSE(preset.problem.empty());
    }
  }
}

TEST_F(PresetPagesTest, SystemFirmwareReadsEachLoaderBlockAndKeepsTheLast) {
  // The second image is much shorter, 4136 bytes against 20530, so bytes left over from the first
  // would break the comparison.
  const std::vector<uint8_t> first = Pattern(4096 + 2 * kPageBytes + 50, 4), second = Pattern(4096 + 40, 6);
  struct Case {
    const char* what;
    uint8_t loaderBlocks;   // map bits of the loader die
    uint16_t failedPage;    // 0: none
    Outcome outcome;
  } cases[] = {
      {"two loader blocks", 0x3, 0, Outcome::Found},
      {"one loader block: no settings page found", 0x1, 0, Outcome::NotFound},
      {"an image page fails", 0x3, 55, Outcome::Failed},
      {"the header page fails", 0x3, 23, Outcome::Failed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto controller = PlugController<sim::SysFwController>();
    ASSERT_TRUE(sim::WriteSystemPresetBlock(controller->Nand(), {1, 0, 0, Text("PresetMark=0"), first}));
    ASSERT_TRUE(sim::WriteSystemPresetBlock(controller->Nand(), {1, 0, 1, Text("PresetMark=1"), second}));
    sim::SysInfoPageLayout info;
    // The map has eight banks per channel, so channel 1, bank 0 is entry 1 * 8 + 0 = 8.
    info.loaderMap[8] = c.loaderBlocks;  // channel 1, bank 0
    controller->SetSysInfoPage(sim::MakeSysInfoPage(info));
    if (c.failedPage) controller->FailSysPageRead(c.failedPage);
    controller->SetMode(sim::Mode::System);
    controller->SetChannelOpen(true);
    const DrivePreset preset = ReadSystemFirmwarePreset(kPort);
    EXPECT_EQ(preset.outcome, c.outcome) << preset.problem;
    if (c.outcome == Outcome::Found) {
      EXPECT_EQ(preset.image, second) << "each block's image replaces the one before";
      // The settings text begins with the copy from block 0 although the image is the one from
      // block 1. Only the beginning is compared, as more text may follow it.
      EXPECT_EQ(preset.settingsText.substr(0, Text("PresetMark=0").size()), Text("PresetMark=0"));
    }
  }
}

}  // namespace
