// The flash-ID walk and the UART log pages on a simulated drive.
#include <gtest/gtest.h>

#include <fstream>

#include "../sim/ProcedureFixture.h"
#include "results/RDTDriveReads.h"

namespace {

using Fault = sim::ControllerModes::PageFault;

// Plugs a simulated drive into the port and checks what the flash-ID walk, the UART log reader and
// the UART edit parser make of it. The fixture's helper comes first in each test, since it fills
// the global flash description and remap tables as well as the controller. The tests then change
// one thing, such as a remap byte, the block count, a failing ID read or a faulty page, and
// compare the rows, files and messages that come back.
class RdtDriveReadsTest : public ProcedurePortTest {
 protected:
  // 2 channels, 4 banks, 2 LUNs, every die mapped and its ID set.
  std::shared_ptr<sim::PreformatController> PlugTwoLunDrive() {
    sim::NandGeometry g = Geometry();
    // The simulated drive gets eight banks a channel while the part below is set to four: LUN 1 of
    // bank b is read at CE b + 4, so both LUNs need banks of their own.
    g.channels = 2, g.banks = 8, g.pagesPerBlock = 256;
    auto controller = PlugPreformat(g);
    AP_Flash.bMPChannel = 2, AP_Flash.bMPBank = 4, AP_Flash.ucDiePerCE = 2;
    AP_Flash.wBlockPages = 256;
    std::memset(AP_INIState.bBank_Ch_Remap, 0xFF, sizeof AP_INIState.bBank_Ch_Remap);
    for (uint8_t c = 0; c < 2; ++c)
      for (uint8_t b = 0; b < 4; ++b) {
        // The channel goes in the high nibble and the bank in the low one, so channel 1, bank 2
        // gives 0x12. Positions left at 0xFF count as having no die.
        AP_INIState.bBank_Ch_Remap[c][b] = static_cast<uint8_t>(c << 4 | b);
        AP_INIState.b_die_2_cech_GDP[b * 4 + c] = static_cast<uint8_t>(c | b << 2);
      }
    // ID bytes 2 and 3 repeat the channel and CE, so a row shows which die it was read from.
    for (uint8_t c = 0; c < 2; ++c)
      for (uint8_t ce = 0; ce < 8; ++ce) controller->SetFlashId(c, ce, {0x2C, 0xA4, c, ce, 0x55, 0x66, 0x77, 0x88});
    return controller;
  }
};

TEST_F(RdtDriveReadsTest, FlashIdsChannelInnermost) {
  PlugTwoLunDrive();
  const FlashIdWalk walk = ReadFlashIdRows(kPort);
  EXPECT_TRUE(walk.complete);
  ASSERT_EQ(walk.rows.size(), 16u);
  EXPECT_EQ(walk.rows[0], (RdtRow{"1", "0", "0(0)", "0x2C", "0xA4", "0x00", "0x00", "0x55", "0x66", "0x77"}));
  EXPECT_EQ(walk.rows[1][1], "1") << "channel innermost";
  EXPECT_EQ(walk.rows[2][2], "1(0)");
  EXPECT_EQ(walk.rows[15][2], "3(1)");
  EXPECT_EQ(walk.rows[15][6], "0x07") << "LUN 1 reads CE bank + 4";

  // Unbalanced drive: a die whose remap byte is 0xFF is passed over in every LUN.
  AP_INIState.bUnbalance = 1;
  // One lost position costs a row in each of the two LUNs: 16 - 2 = 14.
  AP_INIState.bBank_Ch_Remap[1][2] = 0xFF;
  EXPECT_EQ(ReadFlashIdRows(kPort).rows.size(), 14u);
}

TEST_F(RdtDriveReadsTest, FirstFailedIdReadEndsTheWalk) {
  auto controller = PlugTwoLunDrive();
  // The reads go CH0 CE0, CH1 CE0, CH0 CE1, so two rows are kept before the failure.
  controller->FailFlashId(0, 1);  // the third read
  const FlashIdWalk walk = ReadFlashIdRows(kPort);
  EXPECT_FALSE(walk.complete);
  EXPECT_EQ(walk.rows.size(), 2u);
}

TEST_F(RdtDriveReadsTest, UartPagesUntilABadStatus) {
  auto controller = PlugTwoLunDrive();
  // Page 128 fails its command and page 130 ends the walk, which leaves page 129 as the one page
  // saved.
  controller->SetPageFault(1, 2, 130, Fault::StatusZero);
  controller->SetPageFault(1, 2, 128, Fault::ReadCommandFails);
  const UartLogResult result = SaveUartLog(kPort, {1, 2, 20}, (folder_.path() / "").string());
  // One message per failed command; the walk goes on, then stops at the bad status.
  ASSERT_EQ(result.notices.size(), 1u);
  EXPECT_EQ(result.notices[0].text, "RDT Page read: fail. Block:20  Page:128");
  ASSERT_EQ(result.files.size(), 1u);
  EXPECT_EQ(result.files[0], folder_.path() / "SORTFWUartLog" / "Sorting_CH01_BK02_Lun00_UartLog_Page129.raw");
  EXPECT_EQ(std::filesystem::file_size(result.files[0]), 16384u);
}

TEST_F(RdtDriveReadsTest, UartEditsAreCheckedAgainstThePart) {
  PlugTwoLunDrive();
  // 128 blocks shared by 2 LUNs give 64, so 63 is the highest block accepted.
  AP_Flash.wICBlock = 128, AP_Flash.wExtendBlock = 0;  // 64 blocks per die
  std::string error;
  const auto die = ParseUartLogDie("1", "3", "63", error);
  ASSERT_TRUE(die);
  EXPECT_EQ(die->block, 63);
  const struct {
    const char *ch, *bank, *block, *error;
  } refused[] = {{"2", "0", "0", "CH: 2 lies outside 0 to 1."},
                 {"0", "", "0", "Bank: '' is not a valid integer value."},
                 {"0", "0", "64", "Block: 64 lies outside 0 to 63."},
                 {"0", "x", "0", "Bank: 'x' is not a valid integer value."},
                 {"-1", "0", "0", "CH: -1 lies outside 0 to 1."}};
  for (const auto& c : refused) {
    EXPECT_FALSE(ParseUartLogDie(c.ch, c.bank, c.block, error));
    EXPECT_EQ(error, c.error);
  }
}

}  // namespace
