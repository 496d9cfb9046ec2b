// The firmware download against a simulated drive: what each loader page
// holds afterwards, the read-back checks, the boot of what was written, the
// failure codes and what is kept when a download fails.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>

#include <sys/stat.h>

#include "DownloadFixture.h"
#include "OtherUser.h"
#include "TempFolder.h"
#include "QVLib/procedures/Download.h"
#include "QVLib/procedures/LoaderBlocks.h"
#include "QVLib/procedures/PagePlan.h"
#include "QVLib/procedures/Preformat.h"
#include "QVLib/procedures/Upload.h"
#include "QVLib/channel/VendorChannel.h"
#include "platform/AtomicFile.h"
#include "platform/WriteFaults.h"
#include "QVLib/ports/PortRunValues.h"

namespace {


// Runs whole downloads on a simulated controller and checks the pages and SPI bytes written, the
// failure codes, the log and the mode the drive boots into. A test plugs a drive, arranges
// settings, files or a fault, calls Download, and then reads the simulated storage directly.
// Failures are judged by two things above all: whether an erase had already been sent, and what
// the result buffer and the port's station fault say. Where command faults are needed, the hooks
// of FaultyController fail or alter single commands. The settings records, the result buffer and
// the scratch folder are shared with the fixture, so loops over several cases must reset what they
// depend on.
class DownloadTest : public DownloadPortTest {
 protected:
  // These tests read what the drives received.
  sim::KeepHistoryOfNewDrives keepHistory_;

  std::string LogTail() {
    const std::string log = Log();
    // A log of 4000 characters or fewer is returned whole; without the test the unsigned
    // subtraction would wrap.
    return log.substr(log.size() > 4000 ? log.size() - 4000 : 0);
  }
  // The result buffer is not cleared here, so tests that depend on its old content zero it first.
  bool Download() { return VP_PROC_DownloadProgram(kPort, buffer_, "SN0001", 0, "WWN", ""); }
  bool Erased() {
    for (uint8_t op : Opcodes())
      if (op == kEraseBlock) return true;
    return false;
  }
};

TEST_F(DownloadTest, SystemFirmwareDownloadWritesEveryDiePassesItsReadBackAndBoots) {
  auto controller = PlugDownload();
  ASSERT_TRUE(Download()) << Log();
  for (uint8_t ch = 0; ch < 4; ++ch)
    for (uint16_t block : {0, 1}) {
      const auto info = Stored(*controller, ch, block, 0);
      ASSERT_FALSE(info.empty());
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(info.data())), "LDBK BLOCKS V00");
      // Bytes 64 and 66 are the same in every copy and match the two loader blocks, 0 and 1.
      EXPECT_EQ(info[64], 0);
      EXPECT_EQ(info[66], 1);
      const auto code = Stored(*controller, ch, block, 54);
      ASSERT_EQ(code.size(), kPageBytes);
      // Code pages start at byte 0x1000 of the firmware file, so page 54 holds the bytes from
      // there on.
      EXPECT_TRUE(std::equal(code.begin(), code.end(), firmware_.begin() + 0x1000));
    }
  // The first code part is 3 pages and 100 bytes: it fills pages 54 to 56 and puts its last 100
  // bytes on page 57, where 0xAA fills the rest. The second part starts on a page of its own, 58.
  const auto last = Stored(*controller, 2, 1, 57);
  EXPECT_TRUE(std::equal(last.begin(), last.begin() + 100, firmware_.begin() + 0x1000 + 3 * kPageBytes));
  EXPECT_EQ(last[100], 0xAA);
  EXPECT_EQ(gPortPagePlan[kPort].wCodePartFirstPage[1], 58);
  EXPECT_NE(Log().find("Search LDBK OK!!!"), std::string::npos);
  EXPECT_NE(Log().find("Check SYS FW bin OK"), std::string::npos);
  // The simulated drive boots what its loader blocks hold, so this proves that the written pages
  // work together and not only one by one.
  ASSERT_EQ(VA_JumpToLoader(kPort, JUMP_STORED_FIRMWARE), 1) << LogTail();
  EXPECT_EQ(ModeAfterBoot(*controller), sim::Mode::System);
}

TEST_F(DownloadTest, FreshDrivePreformattedThenDownloadedBootsTheSystemFirmware) {
  auto controller = PlugDownload();
  UseFourChannelPreformatSettings(kBlocks);
  // The bad block lies outside blocks 0 and 1, which the checks below read.
  controller->Nand().MarkFactoryBad(1, 0, 20);
  ASSERT_TRUE(PROC_GetLoaderBlock(kPort, buffer_.data(), buffer_.size()));
  std::vector<uint8_t> result(kPreformatResultBytes, 0);
  uint8_t code = 0;
  // With the Preformat item on, the download takes its table pages from the work buffer, so
  // preformat has to run before it.
  ASSERT_TRUE(VP_PROC_Preformat(kPort, result, 0, 0, 0, 0, &code)) << int(code);
  ASSERT_TRUE(Download()) << Log();
  EXPECT_TRUE(tables::HasSignature(Stored(*controller, 0, 0, 3), tables::SignatureOf(tables::PageKind::Defect)));
  ASSERT_EQ(VA_JumpToLoader(kPort, JUMP_STORED_FIRMWARE), 1) << LogTail();
  EXPECT_EQ(ModeAfterBoot(*controller), sim::Mode::System);
}

TEST_F(DownloadTest, EachFaultAfterTheEraseFailsWithItsCodeAndTheTablesStayRecoverable) {
  struct Case {
    const char* what;
    uint16_t page;   // the logical page whose write or read meets the fault
    bool onRead;     // the read-back of the page, else its write
    // Expected in byte 1 of the result; byte 0 is 217 for all of these faults.
    uint8_t code;
    // True for the two read faults, which strike only after every page has been written.
    bool boots;      // the code is complete all the same
  } cases[] = {
      {"info page", 0, false, 160, false},
      {"LDPC page", 2, false, 161, false},
      {"table page", 20, false, 162, false},
      {"NAND page", 47, false, 163, false},
      {"partial-good page", 49, false, 164, false},
      {"settings page", 53, false, 174, false},
      {"code page", 56, false, 166, false},
      {"loader search", 0, true, 167, true},
      {"code read-back", 55, true, 173, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto controller = PlugFaulty();
    // Turns the Preformat item off, so the only tables are those on the drive, and the erase would
    // destroy them if they had not been saved to a file first.
    const std::vector<uint8_t> earlier = PutEarlierTables(controller->Nand());
    bool erased = false;
    controller->before = [&](sim::VendorCall& call) {
      // Faults count only from the first erase on. The download reads the old table pages before
      // it, and those reads must succeed.
      if (call.opcode == kEraseBlock) erased = true;
      const bool hit = erased && CallPage(call) == c.page && call.opcode == (c.onRead ? kReadPage : kWritePage);
      // A write fails only for block 1 with parameter 3 equal to 2, so a single bad copy must be
      // enough to fail the download. A read fails on both loader blocks of every channel, so no
      // other copy can answer for it.
      return !(hit && (c.onRead ? CallBlock(call) <= 1 : CallBlock(call) == 1 && call.Param(3) == 2));
    };
    std::fill(buffer_.begin(), buffer_.end(), 0);
    EXPECT_FALSE(Download());
    EXPECT_EQ(buffer_[0], 217);
    EXPECT_EQ(buffer_[1], c.code);
    std::string saved;
    ASSERT_EQ(platform::ReadWholeFile(SavedTablePagesPath(kPort, "SN0001"), saved), platform::ReadStatus::Ok);
    const std::vector<uint8_t> expected = [&] {
      auto e = earlier;
      // The stream starts at page 3, so the system page, page 19, is its page 16.
      std::memset(e.data() + 16 * kPageBytes + 20, 0, 4);  // the system page's bytes 20-23 are cleared
      return e;
    }();
    EXPECT_TRUE(saved.size() == expected.size() && std::memcmp(saved.data(), expected.data(), saved.size()) == 0);
    // The boot below reads the loader blocks too and must not meet the fault. The hook also refers
    // to variables of this pass, so it must not outlive it.
    controller->before = nullptr;
    ASSERT_EQ(VA_JumpToLoader(kPort, JUMP_STORED_FIRMWARE), 1) << LogTail();
    EXPECT_EQ(ModeAfterBoot(*controller), c.boots ? sim::Mode::System : sim::Mode::Loader);
  }
}

TEST_F(DownloadTest, MissingOrOversizedInputsAreRefusedBeforeAnythingIsErased) {
  // In the case past page 127, the second part starts on page 58, so its 80 pages would run to
  // page 137 of a block that has 128.
  struct Case {
    const char* what;
    std::function<void()> arrange;
  } cases[] = {
      {"LDPC table", [] { AP_Param.sLDPCBin2 = "/nonexistent/ldpc2.bin"; }},
      {"NAND table", [] { AP_Param.NandMENSDR.clear(); }},
      {"system firmware", [] { AP_Param.sSysBin = "/nonexistent/sys.bin"; }},
      {"dummy bin", [] { AP_INIState.bEnWriteDummyBin = 1, AP_Param.sDummyBin = "/nonexistent/dummy0.bin"; }},
      {"code past page 127", [] { SysBinCodeMap[1].dwCodePartLenth = 80 * kPageBytes; }},
      {"too many code parts", [] { AP_FwSet.bCodeCount = 16; }},
      {"die without a firmware bank", [] { AP_INIState.MPFwBankSet[0] = 0xFF; }},
      {"K1 file of 43 pages",
       [this] {
         UseSortingFirmware(3 * kPageBytes);
         AP_INIState.EnK1K2K3 = 1;
         // One byte more than 42 pages takes up a 43rd page.
         AP_Param.sFwBinCopy = WriteFile("k1.bin", Pattern(42 * kPageBytes + 1, 1));
       }},
      {"SPI firmware reaching the LDPC tables",
       [this] {
         // The image follows a 32-byte tag and ends with a 4-byte checksum, so this size brings
         // its end to 0x3A024.
         UseSortingFirmware(0x3A000);
         AP_RDT_Param.bRDTSortMode = 3;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteInputFiles();
    // The tool mode and the K1, dummy-bin and bank settings of an earlier case are put back, so
    // they cannot be what refuses this one.
    AP_INIState.bToolMode = 0;
    AP_INIState.EnK1K2K3 = AP_INIState.bEnWriteDummyBin = 0;
    AP_INIState.MPFwBankSet[0] = 0;
    auto controller = PlugDownload();
    // Comes after the resets above, which would otherwise undo the case's change.
    c.arrange();
    EXPECT_FALSE(Download());
    EXPECT_FALSE(Erased());
    EXPECT_NE(Log().find("Download refused"), std::string::npos);
  }
}

// The station's disk, not the drive: table pages that cannot be kept stop
// the download before the erase, noted as the port's station fault.
TEST_F(DownloadTest, TablePagesThatCannotBeKeptStopBeforeTheEraseAsTheStationsFault) {
  for (int error : {ENOSPC, EROFS}) {
    SCOPED_TRACE(error);
    // Clears the fault noted in the previous pass, so the text checked below comes from this
    // error.
    ResetAllPortRunValues();
    auto controller = PlugDownload();
    {
      // Limited to files named like the table pages and to this block, so other writes still work.
      platform::ScopedWriteFault full(error, "TablePages_");
      EXPECT_FALSE(Download());
    }
    EXPECT_FALSE(Erased());
    const std::string why = PortRunValuesOf(kPort).stationFault;
    // Searching backwards from position 0 can match only at the start, so this checks how the
    // message begins.
    EXPECT_EQ(why.rfind("its table pages could not be kept before the erase, so nothing was erased or downloaded "
                        "(Cannot write \"" + SavedTablePagesPath(kPort, "SN0001").string() + "\"",
                        0),
              0u)
        << why;
    EXPECT_NE(why.find(std::strerror(error)), std::string::npos) << why;
  }
  // A download the disk takes notes no fault.
  ResetAllPortRunValues();
  auto controller = PlugDownload();
  EXPECT_TRUE(Download()) << LogTail();
  EXPECT_EQ(PortRunValuesOf(kPort).stationFault, "");
}

// Another user's link at log/'s name, in a program folder all may write,
// leading to a folder only root may enter: the table pages are not kept
// there, so nothing is erased, and the port's fault names the folder.
TEST_F(DownloadTest, TablePagesGoIntoNoFolderAnotherUserCouldChoose) {
  if (!other_user::Available()) GTEST_SKIP() << other_user::kNeedsRoot;
  TempFolder scratch;
  const std::filesystem::path closed = scratch / "closed", log = folder_ / "log";
  std::filesystem::create_directories(closed);
  ::chmod(closed.c_str(), 0700);
  // The folder has to be gone before a link can take its name.
  std::filesystem::remove_all(log);
  other_user::MakeClosed(folder_.path());
  ASSERT_TRUE(other_user::PlantLink(closed, log));
  ResetAllPortRunValues();
  {
    auto controller = PlugDownload();
    EXPECT_FALSE(Download());
    EXPECT_FALSE(Erased());
  }
  const std::string why = PortRunValuesOf(kPort).stationFault;
  EXPECT_NE(why.find("\"" + log.string() + "\" is not written into: another local user could choose the folder"),
            std::string::npos)
      << why;
  // Nothing may have been written through the link either.
  EXPECT_TRUE(std::filesystem::is_empty(closed));
  // Their link gone, log/ is made, the station's own, and the download goes on.
  std::filesystem::remove(log);
  ResetAllPortRunValues();
  auto controller = PlugDownload();
  EXPECT_TRUE(Download()) << LogTail();
  // The directory test follows links, so a link to a folder would pass it; the second test rules
  // that out.
  EXPECT_TRUE(std::filesystem::is_directory(log) && !std::filesystem::is_symlink(log));
}

// A table page no die reads good stops the download before the erase with
// no failure code: the page the drive answered through the result buffer is
// not taken for one (this one starts as a defect-table failure would).
TEST_F(DownloadTest, ATablePageNoDieReadsGoodLeavesNoFailureCode) {
  constexpr uint8_t kStatusRead = 0x00;
  auto controller = PlugFaulty();
  PutEarlierTables(controller->Nand());
  uint16_t lastRead = 0;
  // The page read itself succeeds and the status read after it fails, which makes page 20 bad on
  // every die. The page number is remembered from the read command, so that only the status reads
  // following page 20 are failed.
  controller->before = [&](sim::VendorCall& call) {
    if (call.opcode == kReadPage) lastRead = CallPage(call);
    return !(call.opcode == kStatusRead && lastRead == 20);
  };
  controller->after = [](sim::VendorCall& call) {
    // 208 is the code for a defect table without its signature. If the page data stayed in the
    // result buffer, its first byte would pass for that code.
    if (call.opcode == kReadPage && CallPage(call) == 20) call.data[0] = 208;
  };
  std::fill(buffer_.begin(), buffer_.end(), 0);
  EXPECT_FALSE(Download());
  EXPECT_FALSE(Erased());
  EXPECT_EQ(buffer_[0], 0);
  EXPECT_EQ(buffer_[1], 0);
}

TEST_F(DownloadTest, ATableWithoutItsSignatureStopsTheDownloadWithThePage) {
  auto controller = PlugDownload();
  // The work buffer starts with page 3, so this is page 5, the third of the four defect-table
  // pages.
  uint8_t* third = AP_Instance[kPort].pWorkBuf + 2 * kWorkPageStride;
  third[0] ^= 0xFF;
  EXPECT_FALSE(Download());
  EXPECT_EQ(buffer_[0], 208);
  // Byte 1 is the page's index among the table pages, here 2, and the page's own bytes follow from
  // byte 2 on.
  EXPECT_EQ(buffer_[1], 2);
  EXPECT_EQ(buffer_[2], third[0]);
  EXPECT_EQ(buffer_[2 + 100], third[100]);
  EXPECT_FALSE(Erased());
}

TEST_F(DownloadTest, SortingFirmwareDownloadWritesPatternAndCodePagesAndBootsTheSortingFirmware) {
  auto controller = PlugDownload();
  // The length is not a whole number of pages, so the last code page is only partly filled.
  UseSortingFirmware(2 * kPageBytes + 300);
  ASSERT_TRUE(Download()) << Log();
  EXPECT_NE(Log().find("Check SORT FW bin"), std::string::npos);
  const auto pattern = Stored(*controller, 1, 0, 7);
  ASSERT_FALSE(pattern.empty());
  EXPECT_EQ(std::memcmp(pattern.data(), "SORT", 4), 0);
  EXPECT_EQ(Stored(*controller, 1, 0, 30)[0], 0x5A);
  // Page 4 starts with the first byte of the second LDPC file, the one made from seed 22.
  const auto ldpc = Stored(*controller, 3, 1, 4);
  ASSERT_FALSE(ldpc.empty());
  EXPECT_EQ(ldpc[0], Pattern(4096, 22)[0]);
  const auto code = Stored(*controller, 0, 0, 54);
  EXPECT_EQ(std::memcmp(code.data() + 768, "RDT_S", 5), 0);
  // The download puts the die map into the code at byte 832, so the stored page differs there from
  // the file, while the mark at 768 stays.
  EXPECT_EQ(std::memcmp(code.data() + 832, AP_INIState.bBank_Ch_Remap, 32), 0);
  ASSERT_EQ(VA_JumpToLoader(kPort, JUMP_STORED_FIRMWARE), 1) << LogTail();
  EXPECT_EQ(ModeAfterBoot(*controller), sim::Mode::Rdt);
}

TEST_F(DownloadTest, SortingFirmwareInSpiModeGoesToTheSpiFlashOnly) {
  auto controller = PlugDownload();
  UseSortingFirmware(2 * kPageBytes);
  AP_RDT_Param.bRDTSortMode = 3;
  ASSERT_TRUE(Download()) << Log();
  const uint32_t size = 2 * kPageBytes;
  const auto head = controller->SpiBytes(0, 32);
  EXPECT_EQ(std::memcmp(head.data(), "FM_SPI_TAG_V0001", 16), 0);
  // The length is stored low byte first and counts the checksum word, hence the 4 bytes more than
  // the firmware.
  EXPECT_EQ(head[16] | head[17] << 8 | head[18] << 16, static_cast<int>(size + 4));
  const auto image = controller->SpiBytes(32, size + 4);
  uint32_t sum = 0;
  // Adds the image up as little-endian 32-bit words. The sum wraps at 32 bits, which is what lets
  // one added word bring it to 0.
  for (size_t at = 0; at + 4 <= image.size(); at += 4)
    sum += uint32_t(image[at]) | uint32_t(image[at + 1]) << 8 | uint32_t(image[at + 2]) << 16 |
           uint32_t(image[at + 3]) << 24;
  EXPECT_EQ(sum, 0u) << "the checksum word makes the image's words add up to 0";
  EXPECT_EQ(std::memcmp(image.data() + 832, AP_INIState.bBank_Ch_Remap, 32), 0) << "the head chunk carries the die map";
  EXPECT_EQ(controller->SpiBytes(0x3B000, 4096), Pattern(4096, 22));
  EXPECT_EQ(std::memcmp(controller->SpiBytes(0x3C000, 4).data(), "SORT", 4), 0);
  EXPECT_TRUE(Stored(*controller, 0, 0, 0).empty()) << "nothing goes to the loader blocks";
}

TEST_F(DownloadTest, SpiBinIsProgrammedInPaddedSectorsAndAMissingOneStopsEverything) {
  auto controller = PlugDownload();
  AP_INIState.bDownloadSPI = 1;
  EXPECT_FALSE(Download());
  EXPECT_TRUE(Opcodes().empty()) << "nothing reaches the drive without spi.bin";
  const auto spi = Pattern(1000, 9);
  WriteFile("spi.bin", spi);
  ASSERT_TRUE(Download()) << Log();
  std::vector<uint32_t> lengths;
  for (const auto& call : drive_->VendorCalls())
    if (call.opcode == 0x0C) lengths.push_back(call.Param32BE(7));
  // Makes sure the step back by two below stays inside the list.
  ASSERT_GE(lengths.size(), 2u);
  // The 1000 bytes go out as 512 and 488. Only the last two commands are compared, since others
  // with this opcode may come before them.
  EXPECT_EQ((std::vector<uint32_t>(lengths.end() - 2, lengths.end())), (std::vector<uint32_t>{512, 488}));
  EXPECT_EQ(controller->SpiBytes(0, 1000), spi);
  // The 24 bytes up to the end of the second 512-byte sector read as 0xFF.
  EXPECT_EQ(controller->SpiBytes(1000, 24), std::vector<uint8_t>(24, 0xFF));
}

TEST_F(DownloadTest, EnableSpiWritesTheConfigurationBlockAndTheIpcByte) {
  auto controller = PlugDownload();
  AP_FwSet.bEnSPI = 1;
  AP_FwSet.bSPI_IPC_Config = 0;
  ASSERT_TRUE(Download()) << Log();
  const auto block = controller->SpiBytes(0, 64);
  EXPECT_EQ(std::memcmp(block.data(), "QV7R5V00-004", 12), 0);
  EXPECT_EQ(block[12], 16);
  EXPECT_EQ(block[26] | block[27] << 8, 0x8000);
  unsigned sum = 0;
  for (uint8_t b : block) sum += b;
  // The 64 bytes of the block add up to 0 in their low 8 bits, so a change to any single byte
  // breaks the check.
  EXPECT_EQ(sum % 256, 0u);
  EXPECT_EQ(controller->SpiBytes(0x2000, 1)[0], 0);
}

TEST_F(DownloadTest, UploadAfterADownloadCopiesTheCodePagesPerPort) {
  auto controller = PlugDownload();
  ASSERT_TRUE(Download()) << Log();
  AP_Bins.sizeKB[0] = 8 * 3;  // three 8 KB pages and one more
  ASSERT_TRUE(VP_PROC_UploadProgram(kPort, buffer_));
  std::string copy;
  ASSERT_EQ(platform::ReadWholeFile(folder_ / UploadDumpName(kPort, 0, 1, 2), copy), platform::ReadStatus::Ok);
  // 24 KB make three pages, and the upload adds one more.
  ASSERT_EQ(copy.size(), 4 * kPageBytes);
  // Only three pages are compared, because the fourth, page 57, holds just 100 bytes of firmware
  // and then fill bytes.
  EXPECT_EQ(std::memcmp(copy.data(), firmware_.data() + 0x1000, 3 * kPageBytes), 0);
}

}  // namespace
