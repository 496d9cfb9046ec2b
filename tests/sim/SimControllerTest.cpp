// What the simulated controller answers beyond the status protocol: the
// defect scan's list, the code-block table, the flash module and IDs, block
// erases, the system firmware's erase check, and a NAND sized from a part.
#include <vector>

#include "FlashGeometry.h"
#include "ModeFixture.h"
#include "QVLib/procedures/FlashAccess.h"
#include "QVLib/procedures/GdpExec.h"
#include "QVLib/channel/LbaAccess.h"
#include "QVLib/channel/VendorCmd.h"
#include "QVLib/channel/VendorEncoders.h"

namespace {

using SimControllerTest = ModePortTest;

// With two planes, block 7 is unit 3, plane 1. The list holds one four-byte entry per bad unit, so
// blocks 20 and 21, both in unit 10, share an entry. The scan program has to run before the table
// is fetched.
TEST_F(SimControllerTest, DefectScanListsBadBlockUnitsZeroTerminated) {
  sim::ControllerModesConfig config;
  config.nand.planes = 2;
  auto modes = PlugIn(sim::Mode::Gdp, config);
  modes->Nand().MarkFactoryBad(1, 0, 7);  // unit 3, plane 1
  modes->Nand().MarkLaterBad(3, 1, 20);   // unit 10, plane 0
  modes->Nand().MarkLaterBad(3, 1, 21);   // unit 10, plane 1
  uint8_t status = 0;
  ASSERT_TRUE(VA_GDP_ExecProg(kPort, GDP_PROG_SCAN_BAD_BLOCKS, 0, &status, 1));
  // The 0xEE fill shows that the zeros after the last entry came from the controller and not from
  // a fresh buffer.
  std::vector<uint8_t> list(16 * SECTOR_SIZE, 0xEE);
  ASSERT_EQ(VC_GDP_GetDefectTable(kPort, list.data(), 16), 1);
  // An entry is the unit number, low byte first, then a byte that is 1 for the factory-marked unit
  // and 0 for the later-marked one here, then the channel in the top two bits over the bank.
  // Channel 3, bank 1 gives 3 << 6 | 1 = 0xC1.
  const uint8_t expected[] = {3, 0, 0x01, 1 << 6 | 0, 10, 0, 0x00, 3 << 6 | 1, 0, 0, 0, 0};
  EXPECT_EQ(std::vector<uint8_t>(list.begin(), list.begin() + 12), std::vector<uint8_t>(expected, expected + 12));
}

TEST_F(SimControllerTest, CodeBlockTableMarksUsableFirstBlocks) {
  auto modes = PlugIn(sim::Mode::Gdp);
  modes->Nand().MarkFactoryBad(2, 1, 1);
  modes->Nand().MarkLaterBad(2, 1, 3);
  uint8_t status = 0;
  ASSERT_TRUE(VA_GDP_ExecProg(kPort, GDP_PROG_PRECHECK_CODE_BLOCKS, 0, &status, 1, 1, 0));
  uint8_t table[SECTOR_SIZE] = {};
  ASSERT_TRUE(VA_GetCodeBlockResult(kPort, table, 1));
  // The table has eight bytes per channel, one per bank, with a bit for each of the first four
  // blocks. Blocks 1 and 3 are bad at channel 2, bank 1, so 0x0F drops to 0x05 there; a factory
  // mark and a later one count alike.
  EXPECT_EQ(table[0], 0x0F);
  EXPECT_EQ(table[2 * 8 + 1], 0x05);
  EXPECT_EQ(table[2 * 8 + 2], 0x00);  // no such bank in the part
}

// Two chip enables get an ID, and the module sector shows them twice: in a grid from byte 22,
// indexed by bank * 4 + channel, and in a list from byte 64. Channel 1, bank 2 therefore lands at
// 22 + 2 * 4 + 1 = 31.
TEST_F(SimControllerTest, FlashModuleAndIdsFollowThePoweredChipEnables) {
  auto modes = PlugIn(sim::Mode::Gdp);
  modes->SetFlashId(0, 0, {0x98, 0x3C, 0x98, 0xB3, 0x76, 0x72, 0x08, 0});
  modes->SetFlashId(1, 2, {0x98, 0x3C, 0x98, 0xB3, 0x76, 0x72, 0x08, 0});
  uint8_t module[SECTOR_SIZE] = {};
  ASSERT_TRUE(VP_PROC_ReadFlashModule(kPort, module));
  EXPECT_EQ(module[22 + 0], 0xFF);
  EXPECT_EQ(module[22 + 2 * 4 + 1], 0xFF);
  EXPECT_EQ(module[22 + 1], 1);
  // The list holds pairs with the bank before the channel, 0, 0 and then 2, 1, and 0xFF ends it.
  EXPECT_EQ(module[64], 0);
  EXPECT_EQ(module[65], 0);
  EXPECT_EQ(module[66], 2);
  EXPECT_EQ(module[67], 1);
  EXPECT_EQ(module[68], 0xFF);

  uint8_t id[SECTOR_SIZE] = {};
  ASSERT_TRUE(VA_ReadFlashID(kPort, 1, 2, id, 1, 0, 1));
  EXPECT_EQ(id[0], 0x98);
  EXPECT_EQ(id[6], 0x08);
  ASSERT_TRUE(VA_ReadFlashID(kPort, 3, 3, id, 1, 0, 0));
  EXPECT_EQ(id[0], 0);
}

// Eight pages are written, one on each die of four channels and two banks, so that the erase of
// one die can be told from the broadcast. Page() gives nullptr for a page that holds nothing.
TEST_F(SimControllerTest, EraseClearsPagesAndItsBroadcastFormReachesEveryDie) {
  auto modes = PlugIn(sim::Mode::Gdp);
  std::vector<uint8_t> data(16 * SECTOR_SIZE, 0x11);
  for (uint8_t ch = 0; ch < 4; ++ch)
    for (uint8_t bank = 0; bank < 2; ++bank) ASSERT_TRUE(VA_WritePage(kPort, ch, bank, 6, 0, 1, 1, data.data(), 16, 16));
  ASSERT_EQ(VC_EraseBlock(kPort, 1, 0, 6, 0, 0), 1);
  EXPECT_EQ(modes->Nand().Page(1, 0, 6, 0), nullptr);
  EXPECT_NE(modes->Nand().Page(0, 0, 6, 0), nullptr);
  ASSERT_EQ(VC_EraseBlock(kPort, 4, 2, 6, 0, 0), 1);  // channel and bank past the part: all of them
  EXPECT_EQ(modes->Nand().WrittenPages(), 0u);
  modes->Nand().FailErase(0, 1, 8);
  EXPECT_NE(VC_EraseBlock(kPort, 0, 1, 8, 0, 0), 1);
}

TEST_F(SimControllerTest, SystemFirmwareAnswersTheEraseCheckOnlyAfterItsErase) {
  auto modes = PlugIn(sim::Mode::System);
  // The erase command returns while the simulated erase still runs, and the check sector is
  // refused until this time has passed, so the sleep below must be at least as long.
  modes->SetEraseAllMs(3000);
  ASSERT_TRUE(VA_SysEraseAllData(kPort));
  uint8_t sector[SECTOR_SIZE] = {};
  EXPECT_FALSE(VA_ReadVendorSector(kPort, sector, 1, 0, 0xFF));
  ASSERT_TRUE(PortSleepMs(kPort, 3000));
  ASSERT_TRUE(VA_ReadVendorSector(kPort, sector, 1, 0, 0xFF));
  EXPECT_EQ(sector[0], 0xE5);
  EXPECT_EQ(sector[1], 'Q');
  EXPECT_EQ(sector[2], 'V');
}

TEST_F(SimControllerTest, NandSizedFromTheSelectedPart) {
  AP_Flash_t flash{};
  flash.bMPChannel = 4;
  flash.bMPBank = 2;
  flash.ucDiePerCE = 2;
  flash.ucPlanes = 2;
  flash.wPlaneBlocks = 1000;
  flash.wBlockPages = 384;
  flash.bPageSectors = 32;
  // Dies count as banks and planes multiply the blocks: 2 banks x 2 dies give 4, 2 planes x 1000
  // blocks give 2000, and 32 sectors of 512 bytes give 16384.
  const sim::NandGeometry g = NandGeometryOf(flash);
  EXPECT_EQ(g.banks, 4);
  EXPECT_EQ(g.blocks, 2000);
  EXPECT_EQ(g.PageBytes(), 16384u);
  sim::NandStore store(g);
  EXPECT_TRUE(store.Valid(3, 3, 1999, 383));
  EXPECT_FALSE(store.Valid(4, 0, 0, 0));
  EXPECT_FALSE(store.Valid(0, 4, 0, 0));
  EXPECT_FALSE(store.Valid(0, 0, 2000, 0));
  EXPECT_FALSE(store.Valid(0, 0, 0, 384));
}

}  // namespace

namespace {

// Page storage is handed back by an erase and taken again: a page written
// again after its block's erase reads erased except where written, and the
// other blocks keep their pages.
TEST(NandStore, ErasedPagesReadErasedAndTheirStorageComesBack) {
  sim::NandStore nand({2, 2, 16, 4, 1, 2});
  const std::vector<uint8_t> full(512, 0x11), chunk(64, 0x22);
  for (uint16_t block : {3, 4})
    for (uint16_t page = 0; page < 4; ++page) ASSERT_TRUE(nand.Program(1, 1, block, page, 0, 0, 0, full.data(), 512));
  ASSERT_EQ(nand.WrittenPages(), 8u);
  ASSERT_TRUE(nand.Erase(1, 1, 3));
  EXPECT_EQ(nand.WrittenPages(), 4u);
  EXPECT_EQ(nand.Page(1, 1, 3, 2), nullptr);
  std::vector<uint8_t> out(512, 0);
  EXPECT_EQ(nand.Read(1, 1, 3, 2, 0, 0, 0, out.data(), 512), sim::kPageGood);
  EXPECT_EQ(out, std::vector<uint8_t>(512, 0xFF));

  ASSERT_TRUE(nand.Program(1, 1, 3, 2, 1, 1, 128, chunk.data(), 64));
  const auto* page = nand.Page(1, 1, 3, 2);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->ecc, 1);
  // Only 64 bytes were programmed, at offset 128, so bytes 128 to 191 hold 0x22. An 0x11 anywhere
  // else would mean the reused storage kept its contents from before the erase.
  for (size_t i = 0; i < 512; ++i) ASSERT_EQ(page->data[i], i >= 128 && i < 192 ? 0x22 : 0xFF) << i;
  for (uint16_t p = 0; p < 4; ++p) {
    ASSERT_NE(nand.Page(1, 1, 4, p), nullptr);
    EXPECT_EQ(nand.Page(1, 1, 4, p)->data[511], 0x11);
  }
  EXPECT_EQ(nand.Page(1, 1, 3, 4), nullptr) << "a page past the block";
}

// A drive counts what it receives but keeps it only when asked, and then
// the last calls it was asked for.
TEST(SimDriveHistory, CountsAlwaysAndKeepsOnlyWhatWasAskedFor) {
  auto controller = std::make_shared<sim::ControllerModel>();
  sim::SimDrive drive({}, controller);
  for (uint8_t op : {0x60, 0x61, 0x60}) {
    sim::VendorCall call;
    call.opcode = op;
    call.data.assign(4096, op);
    controller->Handle(call);
  }
  EXPECT_TRUE(drive.VendorCalls().empty());
  EXPECT_EQ(controller->CallCount(), 3u);
  EXPECT_EQ(controller->CallCount(0x60), 2u);
  // Calls are numbered from 1, which leaves 0 for an opcode that never arrived. The order 0x60,
  // 0x61, 0x60 puts the last 0x60 at number 3.
  EXPECT_EQ(controller->LastCallNumber(0x60), 3u);
  EXPECT_EQ(controller->LastCallNumber(0x61), 2u);
  EXPECT_EQ(controller->LastCallNumber(0x8B), 0u);

  drive.KeepHistory(2);
  for (uint8_t op : {0x01, 0x02, 0x03}) {
    sim::VendorCall call;
    call.opcode = op;
    controller->Handle(call);
  }
  const auto kept = drive.VendorCalls();
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0].opcode, 0x02);
  EXPECT_EQ(kept[1].opcode, 0x03);
  {
    // Drives constructed while this object lives keep their calls. The inner scope ends it before
    // notAsked is made, so that drive keeps none.
    sim::KeepHistoryOfNewDrives keep;
    sim::SimDrive asked;
    sim::VendorCall call;
    asked.Controller().Handle(call);
    EXPECT_EQ(asked.VendorCalls().size(), 1u);
  }
  sim::SimDrive notAsked;
  sim::VendorCall call;
  notAsked.Controller().Handle(call);
  EXPECT_TRUE(notAsked.VendorCalls().empty());
}

}  // namespace
