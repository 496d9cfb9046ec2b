// The flash access window's rules and its device work against a simulated
// GDP image: pages, erases, RAM, flash IDs and the interface pattern test.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "../TempFolder.h"
#include "AccessFlashFixture.h"
#include "QVLib/channel/VendorCmd.h"
#include "base/Logger.h"
#include "platform/ProgramFolder.h"
#include "run/engineering/AccessFlash.h"

namespace {

// ---- plain rules ----

TEST(AccessFlashRules, ModeByteAndFill) {
  // The mode byte carries the type in its high nibble and the LDPC choice in its low one: LDPC 2
  // with type 1 gives 0x12. The fill follows from that byte, so each row checks both rules, the
  // second one on the expected mode rather than on the computed one.
  struct Case {
    int ldpc, type;
    uint8_t mode;
    size_t fill;  // with 32-sector pages and a 128 KB buffer
  };
  const Case cases[] = {
      {0, 0, 0x00, 8192},   // SLC code rate: 16 sectors only
      {0, 1, 0x10, 16384},  // TLC code rate: the whole page
      {1, 0, 0x01, 16384},
      {2, 1, 0x12, 16384},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.ldpc << "/" << c.type);
    EXPECT_EQ(PageModeByte(c.ldpc, c.type), c.mode);
    // A page of 32 sectors is 32 x 512 = 16384 bytes. Of the modes in the table only 0x00 stops at
    // 16 sectors, 8192 bytes; a set bit in either nibble gives the whole page.
    EXPECT_EQ(WriteFillBytes(c.mode, 32, 131072), c.fill);
  }
  // 512 sectors would come to 262144 bytes, twice the buffer, so the buffer size wins.
  EXPECT_EQ(WriteFillBytes(1, 512, 131072), 131072u);  // never past the buffer
}

TEST(AccessFlashRules, EditNumbers) {
  struct Case {
    const char* text;
    std::optional<int64_t> value;
  };
  // Blanks around a number are dropped, and both 0x and $ mark hex. A prefix without digits, a
  // stray letter or an empty edit gives no value instead of 0, so a caller can tell bad input from
  // a typed zero. The last row does not fit 32 bits, which is why the result is an int64_t.
  const Case cases[] = {{"12", 12},   {" 0x1F ", 31}, {"$10", 16},        {"-3", -3},
                        {"0x", {}},   {"", {}},       {"12a", {}},        {"0xZZ", {}},
                        {"0X0a", 10}, {"  ", {}},     {"99999999999", 99999999999}};
  for (const Case& c : cases) EXPECT_EQ(ParseEditNumber(c.text), c.value) << '"' << c.text << '"';
}

TEST(AccessFlashRules, DieAddressIsCheckedAgainstThePart) {
  AP_Flash_t flash{};
  flash.bMPChannel = 2;
  flash.bMPBank = 4;
  flash.wBlocks = 100;
  flash.wPagesNum = 256;
  flash.bPageSectors = 32;
  // The last valid address of each kind: limits are exclusive, so 2 channels allow 0 and 1, and
  // 256 pages allow 0 to 255. The rows below go one past a single limit at a time, so each message
  // names the field that broke it.
  EXPECT_EQ(DieAddressProblem(flash, {1, 3, 99, 255}, true), "");
  EXPECT_EQ(DieAddressProblem(flash, {2, 0, 0, 0}, true), "Channel 2 is outside the part's 2 channels.");
  EXPECT_EQ(DieAddressProblem(flash, {0, 4, 0, 0}, true), "Bank 4 is outside the part's 4 banks.");
  EXPECT_EQ(DieAddressProblem(flash, {0, 0, 100, 0}, true), "Block 100 is outside the part's 100 blocks.");
  EXPECT_EQ(DieAddressProblem(flash, {0, 0, 0, 256}, true), "Page 256 is outside the part's 256 pages per block.");
  EXPECT_EQ(DieAddressProblem(flash, {0, 0, 0, 256}, false), "");  // an erase names no page
  // A negative number is reported like one that is too large; it must not wrap into a valid
  // unsigned index.
  EXPECT_EQ(DieAddressProblem(flash, {-1, 0, 0, 0}, true), "Channel -1 is outside the part's 2 channels.");
  // A zeroed part has no valid address at all, and is told as a missing part rather than as
  // channel 0 being outside 0 channels.
  EXPECT_EQ(DieAddressProblem(AP_Flash_t{}, {0, 0, 0, 0}, true), "No flash part is selected.");
}

TEST(AccessFlashRules, GridsBeforeAndAfterTheFirstDump) {
  const auto channel0 = InitialHexGrid(false), channel1 = InitialHexGrid(true);
  // One heading row and 32 rows of 16 bytes, so the grid has room for 512 bytes before anything
  // was read.
  ASSERT_EQ(channel0.size(), 33u);
  EXPECT_EQ(channel0[0][0], "");
  EXPECT_EQ(channel0[0][11], "A");
  EXPECT_EQ(channel0[0][kHexGridCharColumn + 15], "15");
  EXPECT_EQ(channel0[2][0], "0x000010");
  // The flag changes only the width of the offsets here: eight hex digits instead of six for the
  // same row.
  EXPECT_EQ(channel1[2][0], "0x00000010");

  std::vector<uint8_t> page(16384);
  for (size_t i = 0; i < page.size(); ++i) page[i] = static_cast<uint8_t>(i);
  // Byte 16 would be 0x10, which has no printable character. With 'A' there, row 2 can be checked
  // both as hex 41 and as text.
  page[16] = 'A';
  const auto dump = HexDumpGrid(page.data(), page.size());
  // 16384 bytes at 16 a row make 1024 rows, plus the heading. Data row n starts at offset (n - 1)
  // x 16, so row 2 is 0x10 and row 1024 is 0x3FF0.
  ASSERT_EQ(dump.size(), 1025u);
  EXPECT_EQ(dump[0][0], "Offset (h)");
  EXPECT_EQ(dump[0][11], "0A");
  EXPECT_EQ(dump[2][0], "0x000010");
  EXPECT_EQ(dump[2][1], "41");
  EXPECT_EQ(dump[2][kHexGridCharColumn], "A");
  EXPECT_EQ(dump[1024][0], "0x003FF0");
  // Hex column 1 holds byte 0 of a row and column 16 holds byte 15, here offset 0x3FFF, whose
  // value is the low byte FF.
  EXPECT_EQ(dump[1024][16], "FF");
  EXPECT_EQ(dump[1][17], "");  // the column between the halves stays empty
}

TEST(AccessFlashRules, SweepPollStates) {
  // The first argument is the return code of the status read, the second the status byte. The byte
  // counts only when the code is 1: then 0xAA means busy and both other values tried mean
  // finished. With code 2 or 3 the same byte 0x00 must not pass for a finished sweep.
  EXPECT_EQ(ClassifySweepPoll(1, 0x00), SweepPoll::Finished);
  EXPECT_EQ(ClassifySweepPoll(1, 0x05), SweepPoll::Finished);
  EXPECT_EQ(ClassifySweepPoll(1, 0xAA), SweepPoll::Busy);
  EXPECT_EQ(ClassifySweepPoll(2, 0x00), SweepPoll::Failed);
  EXPECT_EQ(ClassifySweepPoll(3, 0x00), SweepPoll::NoMark);
}

TEST(AccessFlashRules, SweepLinesFollowThePartsChannelsAndBanks) {
  // The result is a block of 32-bit words: word 0 the loop count, words 1 to 32 the error bits and
  // 33 to 64 the errors, both as 4 channels of 8 banks, then the two totals in words 65 and 66.
  std::array<uint8_t, 512> result{};
  // Words are stored low byte first, so 100 in word 0 becomes 64 00 00 00.
  auto put = [&](size_t word, uint32_t v) {
    for (int i = 0; i < 4; ++i) result[word * 4 + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  put(0, 100);
  // The stride is 8 banks even though the part below has 4: channel 1 bank 2 is word 1 + 8 + 2 =
  // 11. A stride taken from the part would read word 7 and show 0.
  put(1 + 1 * 8 + 2, 17);   // error bits channel 1 bank 2
  put(33 + 1 * 8 + 2, 3);   // errors channel 1 bank 2
  put(65, 17);
  put(66, 3);
  const SweepLines lines = SweepResultLines(result, 2, 4);
  // The loop line, one line for each of 2 x 4 dies, and the two totals make 11 lines.
  ASSERT_EQ(lines.full.size(), 1u + 8u + 2u);
  EXPECT_EQ(lines.full[0], "MaxLoop = 100 \n");
  EXPECT_EQ(lines.full[1], "ErrorBitCnt[0][0] = (0/100)|(0) \n");
  EXPECT_EQ(lines.full[1 + 4 + 2], "ErrorBitCnt[1][2] = (3/100)|(17) \n");
  EXPECT_EQ(lines.full[9], "TotalErrorBit = 17 \n");
  EXPECT_EQ(lines.full[10], "TotalErrorCnt = 3 \n");
  EXPECT_EQ(lines.total, "TotalErrorBit = 17 \n");
  EXPECT_EQ(SweepResultLines(result, 9, 20).full.size(), 1u + 32u + 2u);  // the result holds 4 x 8
}

TEST(AccessFlashRules, PatternFileIsCutAndPadded) {
  TempFolder folder;
  // Makes a file of n equal, nonzero bytes, so padding with zeros can be told from file content,
  // and hands back its path. The stream is a temporary and is closed before the path is returned
  // to the reader.
  const auto write = [&](const char* name, size_t n) {
    std::ofstream(folder / name, std::ios::binary) << std::string(n, '\x5A');
    return folder / name;
  };
  auto short_ = ReadSweepPattern(write("short.bin", 4096));
  ASSERT_TRUE(short_);
  ASSERT_EQ(short_->size(), kSweepPatternBytes);
  // Offset 4095 is the last byte of the file and 4096 the first one of the padding. A short file
  // is accepted, not refused.
  EXPECT_EQ((*short_)[4095], 0x5A);
  EXPECT_EQ((*short_)[4096], 0);
  auto long_ = ReadSweepPattern(write("long.bin", 20000));
  ASSERT_TRUE(long_);
  EXPECT_EQ(long_->size(), kSweepPatternBytes);
  EXPECT_EQ(long_->back(), 0x5A);
  // A missing file gives an empty optional, which differs from a pattern of zeros.
  EXPECT_FALSE(ReadSweepPattern(folder / "missing.bin"));
}

// ---- against the simulated drive ----

class AccessFlashDriveTest : public AccessFlashPortTest {
 protected:
  // The dump switch is a global, so it is cleared here even when a test stops at a failed ASSERT;
  // otherwise later tests would go on writing page dumps.
  void TearDown() override {
    DumpDebugFile = 0;
    AccessFlashPortTest::TearDown();
  }
  static size_t Page() { return 16 * 512; }

  // A sweep whose poll sees `hook` before each status read.
  SweepOutcome Sweep(std::stop_token stop = {}, uint32_t busyLimit = kSweepBusyLimit) {
    // Block 3, page 0, 100 loops and mode 2 stay the same in every test, so the ends the tests see
    // come from the simulated drive, the stop token and the busy limit alone.
    SweepRequest request{3, 0, 100, 2, std::vector<uint8_t>(kSweepPatternBytes, 0x5A)};
    return RunSweep(kPort, request, stop, busyLimit);
  }
};

TEST_F(AccessFlashDriveTest, WrittenPageReadsBackAndAllChannelsRead) {
  // The request holds bank 0, block 5, page 2 and the mode byte, here 0x01. The channel is passed
  // apart from it, so the same request can be written on channel 1 and then read on both channels.
  const PageRequest request{0, 5, 2, PageModeByte(1, 0), 1};
  const PageWrite written = WriteAndReadBack(kPort, 1, request, 0xA5);
  ASSERT_EQ(written.outcome, WriteOutcome::Written);
  ASSERT_EQ(written.page.size(), Page());
  EXPECT_EQ(written.page.front(), 0xA5);
  EXPECT_EQ(written.page.back(), 0xA5);

  const auto reads = ReadPages(kPort, {0, 1}, request);
  ASSERT_EQ(reads.size(), 2u);
  EXPECT_TRUE(reads[0].ok);
  EXPECT_TRUE(reads[1].ok);
  // Only channel 1 was written, so only its page is compared; channel 0 merely has to be readable.
  EXPECT_EQ(reads[1].page, written.page);
}

TEST_F(AccessFlashDriveTest, SlcCodeRateFillsSixteenSectorsOfALargerPage) {
  // The port is plugged again with pages of 32 sectors, and the part's record is changed to the
  // same size. Both are needed: the code under test takes its sizes from AP_Flash, the simulated
  // drive from its geometry.
  sim::NandGeometry nand;
  nand.pageSectors = 32;
  diag_ = PlugDiag({}, nand);
  AP_Flash.bPageSectors = 32;
  const PageRequest request{0, 6, 0, 0, 0};
  (void)WriteAndReadBack(kPort, 0, request, 0x11);
  // Without this flag the checks inside the loop would pass unnoticed if no write command had been
  // sent.
  bool sawWrite = false;
  for (const auto& call : drive_->VendorCalls())
    if (call.opcode == 0x8A) {
      sawWrite = true;
      // The whole page of 16384 bytes is transferred although only the first 8192 are filled. The
      // two bytes on either side of that border show that the rest goes out as zeros.
      ASSERT_EQ(call.data.size(), 32u * 512);
      EXPECT_EQ(call.data[8191], 0x11);
      EXPECT_EQ(call.data[8192], 0x00);
    }
  EXPECT_TRUE(sawWrite);
}

TEST_F(AccessFlashDriveTest, FailuresOfTheDriveReachTheOutcome) {
  // Each fault is set on its own channel and block, so the write and erase failures cannot disturb
  // each other or the reads that follow.
  diag_->Nand().FailProgram(2, 0, 7);
  EXPECT_EQ(WriteAndReadBack(kPort, 2, {0, 7, 0, 1, 1}, 0x55).outcome, WriteOutcome::WriteFailed);
  diag_->Nand().FailErase(3, 0, 8);
  EXPECT_EQ(EraseAndReadBack(kPort, 3, {0, 8, 0, 0, 1}).outcome, EraseOutcome::EraseFailed);
  EXPECT_NE(Log().find("Erase STATUS_FAIL"), std::string::npos);
  // The fault sits on channel 0, bank 0, page 4, the page the request below names. Channel 1 must
  // still be read: one failed channel is marked in its own entry and does not end the walk.
  diag_->SetPageFault(0, 0, 4, sim::ControllerModes::PageFault::ReadCommandFails);
  const auto reads = ReadPages(kPort, {0, 1}, {0, 9, 4, 0, 0});
  ASSERT_EQ(reads.size(), 2u);
  EXPECT_FALSE(reads[0].ok);
  EXPECT_TRUE(reads[1].ok);
}

TEST_F(AccessFlashDriveTest, ErasedBlockReadsBackPageZero) {
  (void)WriteAndReadBack(kPort, 0, {0, 10, 0, 1, 1}, 0x33);
  const BlockErase erased = EraseAndReadBack(kPort, 0, {0, 10, 0, 1, 1});
  ASSERT_EQ(erased.outcome, EraseOutcome::Erased);
  // Only the disappearance of the old fill is checked, not which value an erased page shows.
  EXPECT_NE(erased.page.front(), 0x33);
}

TEST_F(AccessFlashDriveTest, RamViewHoldsOnlyTheBytesRead) {
  const auto ram = ReadControllerRam(kPort);
  ASSERT_TRUE(ram);
  EXPECT_EQ(ram->size(), kRamViewBytes);
  // With the read command refused the result is empty, so no buffer of unread bytes can be shown
  // as RAM content.
  diag_->RefuseOpcode(0x86);
  EXPECT_FALSE(ReadControllerRam(kPort));
}

TEST_F(AccessFlashDriveTest, FlashIdListFollowsTheModuleReply) {
  const FlashIdList list = ReadFlashIdList(kPort, 0);
  EXPECT_TRUE(list.moduleRead);
  ASSERT_EQ(list.rows.size(), 4u);  // four channels with one CE each
  for (uint8_t ch = 0; ch < 4; ++ch) {
    EXPECT_EQ(list.rows[ch].channel, ch);
    EXPECT_EQ(list.rows[ch].bankPosition, 0);
    EXPECT_EQ(list.rows[ch].id[0], 0x2C);
  }
  // The ID read fails at channel 2, so the list ends there. The rows of channels 0 and 1 are kept,
  // and channel 3 is not tried, as it would have made a third row.
  diag_->FailFlashId(2, 0);
  const FlashIdList cut = ReadFlashIdList(kPort, 0);
  EXPECT_TRUE(cut.idFailed);
  EXPECT_EQ(cut.rows.size(), 2u);
}

TEST_F(AccessFlashDriveTest, ReadPageDumpGoesToTheLogFolderWhole) {
  DumpDebugFile = 1;
  (void)WriteAndReadBack(kPort, 1, {0, 11, 3, 1, 1}, 0x7E);
  ASSERT_TRUE(ReadPages(kPort, {1}, {0, 11, 3, 1, 1})[0].ok);
  // The name is built from the channel and bank of the read, 1 and 0, with two digits each.
  const auto path = folder_ / "log" / "Readtest_CH01_BK00";
  std::ifstream file(path, std::ios::binary);
  ASSERT_TRUE(file) << path;
  const std::vector<char> bytes((std::istreambuf_iterator<char>(file)), {});
  // The file is 65536 bytes however small the page is: the 8192 bytes read come first and the rest
  // is zero. Comparing the whole file catches both a short dump and leftovers behind the page.
  std::vector<char> golden(65536, 0);
  std::fill_n(golden.begin(), Page(), '\x7E');
  EXPECT_EQ(bytes, golden);
}

TEST_F(AccessFlashDriveTest, SweepPassesWithTheDrivesCounts) {
  // Three busy replies first, so the sweep has to keep polling before it may take the counts of 17
  // error bits and 3 errors on channel 1, bank 0.
  diag_->SetJobBusyPolls(3);
  diag_->SetPatternErrors(1, 0, 17, 3);
  const SweepOutcome outcome = Sweep();
  ASSERT_EQ(outcome.end, SweepEnd::Finished);
  const SweepLines lines = SweepResultLines(outcome.result, 4, 1);
  EXPECT_EQ(lines.full[0], "MaxLoop = 100 \n");
  EXPECT_EQ(lines.full[2], "ErrorBitCnt[1][0] = (3/100)|(17) \n");
  EXPECT_EQ(lines.total, "TotalErrorBit = 17 \n");
  // The command: block 3, page 0, 100 loops, mode 2, then the 16 KB pattern.
  for (const auto& call : drive_->VendorCalls())
    if (call.opcode == 0x4E) {
      // The loop count goes out high byte first from parameter 7, unlike the words of the result,
      // which come back low byte first. The mode follows at parameter 11.
      EXPECT_EQ(call.Param32BE(7), 100u);
      EXPECT_EQ(call.Param(11), 2);
      ASSERT_EQ(call.data.size(), kSweepPatternBytes);
      EXPECT_EQ(call.data.back(), 0x5A);
    }
}

TEST_F(AccessFlashDriveTest, SweepEndsOnAReplyWithoutItsMark) {
  diag_->SetJobBusyPolls(2);
  diag_->DropStatusMark(3);
  const SweepOutcome outcome = Sweep();
  // A reply without its mark ends the sweep, whereas failed status reads are tolerated up to a
  // limit. The logged nRet = 3 is the code that ClassifySweepPoll turns into NoMark.
  EXPECT_EQ(outcome.end, SweepEnd::NoMark);
  EXPECT_NE(Log().find("Line = 870, nRet = 3"), std::string::npos);
}

TEST_F(AccessFlashDriveTest, SweepFailureLimitIsAboveSixty) {
  // Sixty failed status reads are still survived and the sweep finishes; the 61st crosses the
  // limit. Testing both sides pins the comparison as above 60, not from 60 on.
  diag_->FailStatusReads(60);
  EXPECT_EQ(Sweep().end, SweepEnd::Finished);
  diag_->FailStatusReads(61);
  const SweepOutcome outcome = Sweep();
  EXPECT_EQ(outcome.end, SweepEnd::TooManyFailures);
  EXPECT_NE(Log().find("Line = 880, nRet = 2"), std::string::npos);
  EXPECT_NE(SweepEndMessage(outcome), "");
}

TEST_F(AccessFlashDriveTest, BusyDriveIsGivenUpAtTheBoundOrAtStop) {
  // The job practically never finishes, so only the busy limit or the stop token can end the
  // sweep. A limit of 5 keeps the first case short; the second uses the default limit and has to
  // be stopped from outside.
  diag_->SetJobBusyPolls(~0u);
  EXPECT_EQ(Sweep({}, 5).end, SweepEnd::StillBusy);

  std::stop_source stop;
  std::atomic<int> polls{0};
  // The stop is requested from within the 20th command the drive sees, so it arrives while the
  // sweep is running and not before its start.
  drive_->SetCommandHook([&](const platform::ScsiCommand&, std::stop_token) {
    if (++polls == 20) stop.request_stop();
  });
  SetPortStop(kPort, stop.get_token());
  EXPECT_EQ(Sweep(stop.get_token()).end, SweepEnd::Stopped);
  // The hook refers to local variables of this test and must be gone before they are, as TearDown
  // may still send commands. The port's token is reset too, or the port would stay stopped.
  SetPortStop(kPort, {});
  drive_->SetCommandHook({});
}

TEST_F(AccessFlashDriveTest, ARefusedStartSendsNoPoll) {
  diag_->RefuseOpcode(0x4E);
  // 0x4E starts the sweep and 0x4F polls it. Polling after a refused start could take the state of
  // an earlier job for this one.
  EXPECT_EQ(Sweep().end, SweepEnd::StartFailed);
  for (const auto& call : drive_->VendorCalls()) EXPECT_NE(call.opcode, 0x4F);
}

}  // namespace
