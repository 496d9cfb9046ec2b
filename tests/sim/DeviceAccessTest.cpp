// Page, register, LBA, IDENTIFY and thermal operations against the
// simulated controller and drive.
#include <filesystem>
#include <fstream>
#include <vector>

#include "../TempFolder.h"
#include "ModeFixture.h"
#include "QVLib/channel/AccessLog.h"
#include "QVLib/channel/DriveMode.h"
#include "QVLib/procedures/FlashAccess.h"
#include "QVLib/procedures/GdpExec.h"
#include "QVLib/channel/VendorCmd.h"
#include "QVLib/channel/LbaAccess.h"
#include "QVLib/procedures/Thermal.h"
#include "base/Logger.h"
#include "platform/ProgramFolder.h"
#include "settings/DevSet.h"

namespace {

using DeviceAccessTest = ModePortTest;

// The read places a page in the buffer by its channel, so one buffer can collect the pages of
// several channels. The 0xEE fill shows any byte written outside the slot.
TEST_F(DeviceAccessTest, PageReadFillsOnlyItsChannelSlot) {
  auto modes = PlugIn(sim::Mode::Gdp);
  std::vector<uint8_t> page(16 * SECTOR_SIZE, 0x3C);
  ASSERT_TRUE(modes->Nand().Program(2, 1, 7, 3, ECC_DATA_RATE, 1, 0, page.data(), uint32_t(page.size())));
  std::vector<uint8_t> buffer(64 * 1024, 0xEE);
  EXPECT_EQ(VA_ReadPage(kPort, 2, 1, 7, 3, ECC_DATA_RATE, 1, buffer.data(), buffer.size(), 0, 16, 0), 1);
  for (size_t i = 0; i < buffer.size(); ++i) {
    // With 16-sector pages a slot is 16 * 512 = 8192 bytes, so channel 2 owns bytes 16384 to
    // 24575.
    const bool inSlot = i >= 16384 && i < 24576;
    ASSERT_EQ(buffer[i], inSlot ? 0x3C : 0xEE) << i;
  }
  // A slot beyond the buffer is refused without a command.
  AP_Flash.bPageSectors = 64;
  // With 64-sector pages a slot is 32768 bytes, and channel 2 would begin at 65536, exactly the
  // end of the 64 KiB buffer. The number of vendor calls is taken first to show that the refusal
  // sends nothing.
  const size_t before = drive_->VendorCalls().size();
  EXPECT_EQ(VA_ReadPage(kPort, 2, 1, 7, 3, ECC_DATA_RATE, 1, buffer.data(), buffer.size(), 0, 64, 0), 0);
  EXPECT_EQ(drive_->VendorCalls().size(), before);
}

TEST_F(DeviceAccessTest, PageReadStatusFollowsHowThePageWasWritten) {
  auto modes = PlugIn(sim::Mode::Gdp);
  std::vector<uint8_t> data(16 * SECTOR_SIZE, 0x42);
  ASSERT_TRUE(VA_WritePage(kPort, 0, 0, 4, 1, ECC_DATA_RATE, 1, data.data(), 16, 16));
  modes->Nand().MarkFactoryBad(0, 0, 9);
  struct Case {
    uint16_t block, page;
    uint8_t ecc, scramble;
    uint8_t status;
    uint8_t firstByte;
  };
  // The status depends on how the read settings relate to those of the write. The wrong ECC mode
  // returns altered data, 0x42 ^ 0x5A = 0x18, whereas an erased page counts as good and reads
  // 0xFF.
  const Case cases[] = {
      {4, 1, ECC_DATA_RATE, 1, sim::kPageGood, 0x42},      // as written
      {4, 1, ECC_CODE_RATE, 1, sim::kPageBad, 0x42 ^ 0x5A},  // another ECC mode
      {4, 2, ECC_DATA_RATE, 1, sim::kPageGood, 0xFF},      // erased
      {9, 0, ECC_DATA_RATE, 1, sim::kPageBad, 0x00},       // bad block
  };
  std::vector<uint8_t> buffer(64 * 1024);
  for (const Case& c : cases) {
    // The read returns 1 for bad pages too, because the return value covers the command and not
    // the data. The verdict on the page has to be fetched with VA_GDP_GetReturn before the next
    // read.
    ASSERT_EQ(VA_ReadPage(kPort, 0, 0, c.block, c.page, c.ecc, c.scramble, buffer.data(), buffer.size(), 0, 16, 0), 1);
    EXPECT_EQ(buffer[0], c.firstByte) << c.block << "/" << c.page;
    const GdpReturn status = VA_GDP_GetReturn(kPort);
    EXPECT_EQ(status.result, GDP_RETURN_OK);
    EXPECT_EQ(status.status, c.status) << c.block << "/" << c.page;
  }
}

TEST_F(DeviceAccessTest, PageWriteChunksCarryOffsetAndSlotMap) {
  // A chunk carries at most 128 sectors. The first holds 128 / 32 = 4 pages, bits 0 to 3 (0x0F).
  // The second holds the other 72 sectors at byte 128 * 512 = 65536; they contain two whole pages,
  // which take bits 4 and 5 (0x30), and the remaining 8 sectors have no bit.
  const auto chunks = PlanPageWrite(200, 32);
  ASSERT_EQ(chunks.size(), 2u);
  EXPECT_EQ(chunks[0].sectors, 128u);
  EXPECT_EQ(chunks[0].offset, 0u);
  EXPECT_EQ(chunks[0].slotMap, 0x0F);
  EXPECT_EQ(chunks[1].sectors, 72u);
  EXPECT_EQ(chunks[1].offset, 65536u);
  EXPECT_EQ(chunks[1].slotMap, 0x30);
  // Pages of 8 sectors: slots from 8 on have no bit.
  EXPECT_EQ(PlanPageWrite(128, 8)[0].slotMap, 0xFF);

  PlugIn(sim::Mode::Gdp);
  AP_Flash.bPageSectors = 32;
  std::vector<uint8_t> data(200 * SECTOR_SIZE);
  ASSERT_TRUE(VA_WritePage(kPort, 1, 0, 2, 0, ECC_DATA_RATE, 1, data.data(), 200, 32));
  const auto calls = drive_->VendorCalls();
  ASSERT_GE(calls.size(), 2u);
  // The last vendor call is the second chunk. Its parameters carry the buffer offset as a
  // big-endian word at 12 and the slot map at 16, matching the plan above.
  const auto& second = calls.back();
  EXPECT_EQ(second.opcode, 0x8A);
  EXPECT_EQ(second.Param32BE(12), 65536u);
  EXPECT_EQ(second.Param(16), 0x30);
  EXPECT_EQ(second.sectors, 72u);
}

TEST_F(DeviceAccessTest, AutoTestModeSkipsPageWrites) {
  PlugIn(sim::Mode::Gdp);
  AP_INIState.EnAutoTestMode = 1;
  std::vector<uint8_t> data(16 * SECTOR_SIZE);
  // The skipped write still reports success, so a caller in auto test mode carries on as if the
  // page had been written.
  EXPECT_TRUE(VA_WritePage(kPort, 0, 0, 1, 0, 0, 0, data.data(), 16, 16));
  EXPECT_TRUE(Opcodes().empty());
}

TEST_F(DeviceAccessTest, SystemPageReadStartsOddBlocksEightSlotsOn) {
  PlugIn(sim::Mode::System);
  std::vector<uint8_t> buffer(SYS_READ_PAGE_BUFFER, 0x77);
  for (uint16_t block : {4, 5}) {
    // Clearing the history leaves just this round's command, which the size check and calls[0]
    // rely on.
    drive_->Controller().ClearReceived();
    EXPECT_EQ(VA_SysReadPage(kPort, 1, 0, 3, block, 2, 1, 1, buffer.data(), 32), 1);
    const auto calls = drive_->VendorCalls();
    ASSERT_EQ(calls.size(), 1u);
    // A slot is 16 * 512 = 8192 bytes, so 16 * 4096 = 65536 is eight slots. Slot 1 is therefore at
    // 8192 for block 4 and at 65536 + 8192 = 73728 for block 5.
    const uint32_t base = block % 2 ? 16 * 4096 : 0;
    EXPECT_EQ(calls[0].Param32BE(12), base + 16 * SECTOR_SIZE) << block;  // slot 1
    EXPECT_EQ(calls[0].Param(3), 0xFF);
  }
  EXPECT_EQ(buffer[0], 0);  // cleared first
}

TEST_F(DeviceAccessTest, RegisterBitReadsTheStrapByteOfTheBit) {
  auto modes = PlugIn(sim::Mode::Gdp);
  // Bit 13 is bit 5 of byte 1, and that byte is read at 0xF0000005. Bit 5 has the same mask, 0x20,
  // but belongs to byte 0, so its result below proves that the right byte is picked.
  modes->SetRegister(0xF0000005, 0x20);
  EXPECT_NE(VA_ReadRegBit(kPort, 13), 0);
  EXPECT_EQ(VA_ReadRegBit(kPort, 12), 0);
  EXPECT_EQ(VA_ReadRegBit(kPort, 5), 0);
  drive_->Unplug();
  EXPECT_EQ(VA_ReadRegBit(kPort, 13), 0);  // a failed read reads as clear
}

TEST_F(DeviceAccessTest, CapacityFromIdentifyWords) {
  uint8_t id[SECTOR_SIZE] = {};
  auto put = [&](int word, uint16_t v) { PutLE16(id + 2 * word, v); };
  // Words 60 and 61 at 0x0FFFFFFF are the full 28-bit count, so the capacity comes from word 100
  // on: 0x3A386030 = 976773168. The 0xFFFF in word 103 does not enter the result.
  put(60, 0xFFFF), put(61, 0x0FFF);
  put(100, 0x6030), put(101, 0x3A38), put(102, 0x0000), put(103, 0xFFFF);
  EXPECT_EQ(CapacityFromIdentify(id), 976773168u);
  // Below the 28-bit limit, words 60 and 61 are the capacity themselves, low word first:
  // 0x00EE7C2F = 15629359. Words 62 and 63 hold noise that must not leak in.
  put(60, 0x7C2F), put(61, 0x00EE), put(62, 0x1234), put(63, 0x5678);
  EXPECT_EQ(CapacityFromIdentify(id), 15629359u);
}

TEST_F(DeviceAccessTest, CapacityByCarrier) {
  PlugIn(sim::Mode::System);
  EXPECT_EQ(VP_GetCapacity(kPort), 262144u);
  // 262144 sectors of 512 bytes are 128 MB. The USB carrier must give the same sector count, and
  // an unplugged drive gives 0.
  EXPECT_EQ(VP_GetCapacityMB(kPort), 128u);
  PlugIn(sim::Mode::System, {}, sim::Personality::UsbController);
  EXPECT_EQ(VP_GetCapacity(kPort), 262144u);
  drive_->Unplug();
  EXPECT_EQ(VP_GetCapacity(kPort), 0u);
}

TEST_F(DeviceAccessTest, LbaPatternTestsAndTheirFailureRecords) {
  // A pattern word is LBA * 256 + word index, cut to 16 bits: 1 * 256 + 300 = 556, and 256 * 256 =
  // 65536 wraps to 0. Since a sector has 256 words, the pattern runs on across sector borders.
  EXPECT_EQ(LbaPatternWord(1, 300), 556);
  EXPECT_EQ(LbaPatternWord(256, 0), 0);

  PlugIn(sim::Mode::System);
  std::vector<uint8_t> buffer(8 * SECTOR_SIZE);
  EXPECT_TRUE(VA_LBARWTest(kPort, buffer.data(), 8, 100));
  // This compare passes because the write-read test before it left the pattern on LBAs 100 to 107.
  EXPECT_TRUE(VA_ReadCompareLBA(kPort, buffer.data(), 8, 100));

  std::vector<uint8_t> sector = drive_->ReadStore(101, 1);
  sector[10] ^= 0xFF;  // word 5 of LBA 101 = word 261 of the transfer
  drive_->WriteStore(101, sector);
  EXPECT_FALSE(VA_ReadCompareLBA(kPort, buffer.data(), 8, 100));
  const LbaTestFailRec rec = ReadLbaTestFailRec(buffer.data());
  EXPECT_EQ(rec.type, LBA_FAIL_MISMATCH);
  // The record names the first LBA of the transfer, not the damaged one; wordIndex counts from
  // there. The expected word is 100 * 256 + 261 = 25861 (0x6505), and flipping its low byte gives
  // 0x65FA.
  EXPECT_EQ(rec.lba, 100u);
  EXPECT_EQ(rec.expected, LbaPatternWord(100, 261));
  EXPECT_EQ(rec.actual, uint32_t(LbaPatternWord(100, 261) ^ 0xFF));
  EXPECT_EQ(rec.wordIndex, 261u);

  // The drive ends at 262144 sectors, and 262140 + 8 runs past it. The failure record is left in
  // the same buffer that carries the data, so it has to be read before the next call.
  EXPECT_FALSE(VA_LBARWTest(kPort, buffer.data(), 8, 262140));  // past the end: the write fails
  EXPECT_EQ(ReadLbaTestFailRec(buffer.data()).type, LBA_FAIL_WRITE);
  EXPECT_FALSE(VA_WritePatternLBA(kPort, buffer.data(), 0, 0));  // nothing sent for no sectors

  EXPECT_EQ(VA_W_Zero(kPort, buffer.data(), 1, 100), 1);
  EXPECT_EQ(drive_->ReadStore(100, 1), std::vector<uint8_t>(SECTOR_SIZE, 0));
}

// Gives VA_WriteIdentify known texts and switches the option bits off, so that each test turns on
// just what it checks. The call edits block_ in place, and Word reads the result back as
// little-endian words of the identify image.
class WriteIdentifyTest : public ModePortTest {
 protected:
  void SetUp() override {
    ModePortTest::SetUp();
    std::snprintf(AP_DevSet.OUI, sizeof AP_DevSet.OUI, "00A0C9");
    std::snprintf(AP_DevSet.ModelNum, sizeof AP_DevSet.ModelNum, "Quarn RQ47V0x SSD");
    std::snprintf(AP_DevSet.FirmwareVer, sizeof AP_DevSet.FirmwareVer, "12345678");
    for (auto& entry : AP_DevSet.IdentifyData) std::snprintf(entry, sizeof entry, "XXXXX");
    AP_INIState.bToolMode = 0;
    AP_INIState.enWWN = 1;
    AP_INIState.EnCustomizeIdentify = 0;
    AP_INIState.bDisableHIPM = AP_INIState.bDisableDIPM = AP_INIState.enDeviceSleep = 0;
    AP_INIState.bIDE_UDMA5 = AP_INIState.EnVendorSpecific = 0;
    AP_INIState.bSNInherit = AP_INIState.bInheritIdentify = 0;
  }
  uint16_t Word(int w, size_t base = IDENTIFY_IMAGE_OFFSET_RIR) const { return GetLE16(block_.data() + base + 2 * w); }
  std::vector<uint8_t> block_ = std::vector<uint8_t>(1024, 0);
};

TEST_F(WriteIdentifyTest, NineDigitWwnFollowsTheOui) {
  struct Case {
    uint8_t enWwn;
    uint16_t w108;
  };
  // The name is the digit 5, the OUI 00A0C9 and the nine given digits, which gives 500A 0C9A BCDE
  // F012. With enWWN at 0 the leading digit becomes 0. The second round reuses the block, so bit 8
  // of word 84 must be actively cleared.
  for (const Case c : {Case{1, 0x500A}, Case{0, 0x000A}}) {
    AP_INIState.enWWN = c.enWwn;
    VA_WriteIdentify(kPort, block_.data(), 1, "SN01", "ABCDEF012");
    EXPECT_EQ(Word(108), c.w108);
    EXPECT_EQ(Word(109), 0x0C9A);
    EXPECT_EQ(Word(110), 0xBCDE);
    EXPECT_EQ(Word(111), 0xF012);
    EXPECT_EQ(Word(84) >> 8 & 1, c.enWwn);
  }
  // A 16-digit name is complete already and goes in unchanged, without the OUI.
  VA_WriteIdentify(kPort, block_.data(), 1, "SN01", "1122334455667788");
  EXPECT_EQ(Word(108), 0x1122);
  EXPECT_EQ(Word(111), 0x7788);
}

TEST_F(WriteIdentifyTest, ProductionTextsAndOptionBits) {
  AP_INIState.bDisableHIPM = 1;
  AP_INIState.enDeviceSleep = 1;
  AP_INIState.bIDE_UDMA5 = 1;
  AP_INIState.EnCustomizeIdentify = 1;
  // The first character decides whether an entry applies: "Z1F" puts 0x001F into word 5, while
  // "01F" leaves word 6 at 0.
  std::snprintf(AP_DevSet.IdentifyData[5], 6, "Z1F");
  std::snprintf(AP_DevSet.IdentifyData[6], 6, "01F");
  VA_WriteIdentify(kPort, block_.data(), 1, "ABCDEFGHIJKLMNOPQRSTUVW", "1122334455667788");
  EXPECT_EQ(IdentifyModelText(block_.data() + IDENTIFY_IMAGE_OFFSET_RIR).substr(0, 18), "Quarn RQ47V0x SSD ");
  // Identify texts keep the first character of each pair in the high byte. The 20 serial
  // characters fill words 10 to 19, so word 20 shows that the 23-character input did not run over.
  EXPECT_EQ(Word(10), uint16_t('A' << 8 | 'B'));
  EXPECT_EQ(Word(19), uint16_t('S' << 8 | 'T'));  // cut at 20 characters
  EXPECT_EQ(Word(20), 0);
  EXPECT_EQ(Word(76) & (1 << 9), 0);
  EXPECT_NE(Word(78) & (1 << 3), 0);
  EXPECT_NE(Word(78) & (1 << 8), 0);
  EXPECT_EQ(Word(93) >> 8, 0x20);
  EXPECT_EQ(Word(5), 0x001F);
  EXPECT_EQ(Word(6), 0);
  EXPECT_NE(Log().find("######### - Disable HIPM!"), std::string::npos);
}

TEST_F(WriteIdentifyTest, SortingModeWritesOnlySerialAndWwn) {
  AP_INIState.bToolMode = 1;
  VA_WriteIdentify(kPort, block_.data(), 1, "SN42", "1122334455667788");
  // Here the image starts at byte 60: the serial in word 10 lies at 60 + 20 = 80 and the WWN in
  // word 108 at 60 + 216 = 276. The bytes of each pair are swapped, hence S at 81, and the short
  // serial is padded with spaces up to byte 99.
  EXPECT_EQ(block_[81], 'S');
  EXPECT_EQ(block_[80], 'N');
  EXPECT_EQ(block_[99], ' ');
  EXPECT_EQ(GetLE16(block_.data() + 276), 0x1122);
  for (size_t i = 0; i < block_.size(); ++i)
    if ((i < 80 || i >= 100) && (i < 276 || i >= 284)) {
      ASSERT_EQ(block_[i], 0) << i;
    }
  std::vector<uint8_t> untouched(1024, 0);
  // With the third argument at 0 the call leaves the block as it was.
  VA_WriteIdentify(kPort, untouched.data(), 0, "SN42", "1122334455667788");
  EXPECT_EQ(untouched, std::vector<uint8_t>(1024, 0));
}

class ThermalTest : public ModePortInFolderTest {
 protected:
  // DumpPftFile is a global that a test sets to 1, so it is put back here for the tests that
  // follow.
  void TearDown() override {
    DumpPftFile = 0;
    ModePortInFolderTest::TearDown();
  }
};

TEST_F(ThermalTest, MissingLogFolderFailsBeforeAnyCommand) {
  PlugIn(sim::Mode::Gdp);
  uint8_t buffer[SECTOR_SIZE] = {};
  // The log file is opened before the drive is asked, so without the folder the call fails and no
  // opcode is sent.
  EXPECT_FALSE(VP_GetThermal(kPort, buffer));
  EXPECT_NE(Log().find("Open File Fail"), std::string::npos);
  EXPECT_TRUE(Opcodes().empty());
}

TEST_F(ThermalTest, LineGoesToTsadLogOnlyWithPortLogsOn) {
  auto modes = PlugIn(sim::Mode::Gdp);
  modes->SetThermal(0x0123, 7, 8, 9);
  std::filesystem::create_directories(folder_.path() / "log");
  const auto file = folder_.path() / "log" / "TSAD.log";
  uint8_t buffer[SECTOR_SIZE] = {};
  AP_INIState.wDisableMptLog = 0;
  DumpPftFile = 0;
  EXPECT_TRUE(VP_GetThermal(kPort, buffer));
  // The file is created even with port logs off, but stays empty. The normal log gets the value
  // all the same: 0x0123 = 291.
  EXPECT_EQ(std::filesystem::file_size(file), 0u);
  EXPECT_NE(Log().find("TSAD=291"), std::string::npos);
  DumpPftFile = 1;
  AP_INIState.wDisableMptLog = MptLogGroup::Thermal;  // muted
  EXPECT_TRUE(VP_GetThermal(kPort, buffer));
  EXPECT_EQ(std::filesystem::file_size(file), 0u);
  AP_INIState.wDisableMptLog = 0;
  EXPECT_TRUE(VP_GetThermal(kPort, buffer));
  std::ifstream in(file);
  std::string line;
  // The first line of the file comes from the third call, as the two earlier calls left it empty.
  std::getline(in, line);
  EXPECT_EQ(line, "Port8 OP:7 BG:8 BGR:9 TS:291");
}

}  // namespace
