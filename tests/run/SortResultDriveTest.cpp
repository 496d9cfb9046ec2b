// The SORT status poll's work on one simulated drive running the sorting
// firmware (the dumps and factory-bad lists as golden files), and the port
// panel's result button on drives in each mode.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "../SyntheticImages.h"
#include "../sim/ModeFixture.h"
#include "QVLib/procedures/ImageLoad.h"
#include "base/Logger.h"
#include "run/sorting/SortResultButton.h"
#include "run/sorting/SortStatusPoll.h"
#include "settings/RDTParam.h"
#include "tables/FileChecks.h"

namespace {

// A page is 8,192 bytes and a factory-bad region in these tests is 784, so the borders of pages
// and regions do not line up and a region can cross from one page into the next.
constexpr uint32_t kPage = 16 * 512;

class SortResultDriveTest : public ModePortInFolderTest {
 protected:
  void SetUp() override {
    ModePortInFolderTest::SetUp();
    DumpDebugFile = 1;
    // A checked GDP image for the loads.
    synthetic::WriteBytes(folder_.path() / "GDP.bin", synthetic::GdpImage());
    // The image has to be on disk before it is checked. A failed ASSERT here is fatal for SetUp,
    // so gtest skips the test body, while TearDown still runs.
    static const std::array<uint8_t, kLoaderBlockMapSize> noBlocks{};
    ASSERT_TRUE(CheckGDPBin(true, noBlocks).ok);
  }
  // DumpDebugFile is a global that outlives the fixture, so it is put back to 0 here or it would
  // stay on for whatever test runs next.
  void TearDown() override {
    DumpDebugFile = 0;
    ModePortInFolderTest::TearDown();
  }
  // Reads in binary mode so that "\r\n" and raw bytes come back unchanged. A missing file gives
  // the same "" as an empty one, which is why the tests ask the file system wherever that
  // difference matters.
  std::string File(const std::string& name) {
    std::ifstream in(folder_.path() / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  // Builds a zeroed page from offset and value pairs. Offsets are counted from the start of that
  // page and are not range-checked, so each must stay below kPage.
  static std::vector<uint8_t> Page(std::initializer_list<std::pair<size_t, uint8_t>> bytes) {
    std::vector<uint8_t> page(kPage, 0);
    for (auto [at, value] : bytes) page[at] = value;
    return page;
  }
};

TEST_F(SortResultDriveTest, FinishedDriveLeavesItsDumpsAndFactoryBadLists) {
  auto modes = PlugIn(sim::Mode::Rdt);
  // The first four bytes of the reply are the mark and the fifth is the status; 5 is read as Pass.
  modes->SetReply(0x4D, {'S', 'O', 'R', 'T', 5});
  std::vector<uint8_t> dieInfo(kPage, 0);
  // Die entries are 48 bytes apart. The two starting with 0x80 are counted, and their bytes at
  // offset 8 add up: 3 + 4 gives the TotalBadCount of 7 in the log. The 0xEE at offset 96, where a
  // third entry would start, must not be counted, so DieInfoNum stays 2.
  dieInfo[0] = dieInfo[48] = 0x80;
  dieInfo[8] = 3, dieInfo[56] = 4;
  dieInfo[96] = 0xEE;
  modes->SetSortStatusPage(1, dieInfo);
  // 0x06 sets bits 1 and 2, lowest bit first, so blocks 1 and 2 are bad. With two planes they fall
  // in units 0 and 1.
  modes->SetSortStatusPage(2, Page({{0, 0x06}}));
  // Channel 1's region starts at 16 x 784 bytes: in the second page.
  modes->SetSortStatusPage(3, Page({{16 * 784 - kPage + 1, 0xF0}}));
  modes->SetSortStatusPage(4, Page({}));
  // The last read's whole transfer: channel 3's region starts at 48 x 784
  // bytes, 13,056 bytes into it, past the page itself.
  std::vector<uint8_t> last(2 * kPage, 0);
  // This is the last byte of the first page of the transfer. The joined dump must end with it,
  // which shows that the rest of the transfer is left out of the file. It lies in region 41,
  // channel 2 bank 9, past the 8 banks polled, so no list shows it.
  last[kPage - 1] = 0x5A;
  last[48 * 784 - 3 * kPage + 2] = 0x40;  // block 22, unit 11
  modes->SetSortStatusPage(5, last);
  SortPollGeometry g;
  g.regionBytes = 784, g.pageBytes = kPage, g.planes = 2, g.channels = 4, g.banks = 8, g.diesPerCe = 1;

  const SortPollResult r = PollSortPort(kPort, "sim:modes", true, g);
  EXPECT_EQ(r.outcome, SortPollOutcome::Pass);
  EXPECT_EQ(r.resultLine, "sim:modes=Pass");
  EXPECT_EQ(File("CheckSORT_Page0.raw").substr(0, 5), std::string("SORT\x05"));
  EXPECT_EQ(File("CheckSORT_Page1.raw"), std::string(dieInfo.begin(), dieInfo.end()));
  const std::string all = File("CheckSORT_AllFBB.raw");
  ASSERT_EQ(all.size(), 4 * kPage);
  EXPECT_EQ(all.substr(3 * kPage), File("CheckSORT_Page5.raw"));
  EXPECT_EQ(uint8_t(all.back()), 0x5A);
  EXPECT_EQ(File("F_Bk0(0)Ch0.ms0"),
            "Bank:0 Ch:0 LUN:0\tunit:0x0000  block:0x0001\r\nBank:0 Ch:0 LUN:0\tunit:0x0001  block:0x0002\r\n");
  EXPECT_EQ(File("F_Bk0(0)Ch1.ms0"),
            "Bank:0 Ch:1 LUN:0\tunit:0x0006  block:0x000c,0x000d\r\nBank:0 Ch:1 LUN:0\tunit:0x0007  block:0x000e,0x000f\r\n");
  // An empty list still leaves a file, so its content and its existence are checked separately.
  EXPECT_EQ(File("F_Bk0(0)Ch2.ms0"), "");
  EXPECT_TRUE(std::filesystem::exists(folder_.path() / "F_Bk0(0)Ch2.ms0"));
  EXPECT_EQ(File("F_Bk0(0)Ch3.ms0"), "Bank:0 Ch:3 LUN:0\tunit:0x000b  block:0x0016\r\n");
  // From bank 4 on, channel 3's regions lie past what the four reads brought.
  EXPECT_TRUE(std::filesystem::exists(folder_.path() / "F_Bk3(0)Ch3.ms0"));
  // The four reads bring 3 x 8,192 + 16,384 = 40,960 bytes. Channel 3's bank 3 region ends at
  // 37,632 + 4 x 784 = 40,768 and fits; bank 4's would end at 41,552, so no list is written for
  // it.
  EXPECT_FALSE(std::filesystem::exists(folder_.path() / "F_Bk4(0)Ch3.ms0"));
  const std::string log = Log();
  EXPECT_NE(log.find("SORT_RESULT_PASS \n"), std::string::npos);
  EXPECT_NE(log.find("TotalBadCount = 7 ,DieInfoNum = 2 \n"), std::string::npos) << log;
  EXPECT_NE(log.find("Write asAutoTestResult sim:modes=Pass\n"), std::string::npos);
  EXPECT_NE(log.find("region past the factory-bad pages"), std::string::npos);
}

TEST_F(SortResultDriveTest, AnswersThatGiveNoDumps) {
  struct Case {
    std::vector<uint8_t> reply;
    SortPollOutcome outcome;
    const char* line;
  };
  // Status 7 still gives a Fail line, while a drive that is sorting or lacks the mark gives an
  // empty one. The last case keeps status 5, so the wrong fourth letter alone must turn a Pass
  // into NoMark.
  const Case cases[] = {
      {{'S', 'O', 'R', 'T', 1}, SortPollOutcome::Sorting, ""},
      {{'S', 'O', 'R', 'T', 7}, SortPollOutcome::NotSorting, "sim:modes=Fail"},
      {{'S', 'O', 'R', 'X', 5}, SortPollOutcome::NoMark, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.reply[4]));
    auto modes = PlugIn(sim::Mode::Rdt);
    modes->SetReply(0x4D, c.reply);
    const SortPollResult r = PollSortPort(kPort, "sim:modes", true, SortPollGeometry{});
    EXPECT_EQ(r.outcome, c.outcome);
    EXPECT_EQ(r.resultLine, c.line);
    EXPECT_FALSE(std::filesystem::exists(folder_.path() / "CheckSORT_Page0.raw"));
  }
  // The drive plugged in last is still there, so the failure comes from the transport and not from
  // a missing port.
  drive_->InjectFault(sim::Fault::TransportError, 1000);
  EXPECT_EQ(PollSortPort(kPort, "sim:modes", true, SortPollGeometry{}).outcome, SortPollOutcome::ReadFailed);
}

// The drive's mode decides what the button does before any verdict.
TEST_F(SortResultDriveTest, ResultButtonByDriveMode) {
  struct Case {
    const char* name;
    sim::Mode mode;
    SortButtonOptions options;
    SortButtonOutcome outcome;
    bool gdpLoaded;
  };
  SortButtonOptions recovery;
  recovery.recovery = true;
  SortButtonOptions gdpResult;
  gdpResult.gdpGetResult = true;
  SortButtonOptions gdpResultBoard = gdpResult;
  gdpResultBoard.runSortingMode = 6;
  const Case cases[] = {
      {"recovery, GDP", sim::Mode::Gdp, recovery, SortButtonOutcome::OpenRecovery, false},
      {"recovery, loader", sim::Mode::Loader, recovery, SortButtonOutcome::AskAutoDetect, false},
      // No result block on the drive: the quick verdict is 3.
      {"sorting firmware, no load", sim::Mode::Rdt, {}, SortButtonOutcome::NoResult, false},
      {"GDPGetResult on the SPI board: no load", sim::Mode::Rdt, gdpResultBoard, SortButtonOutcome::NoResult, false},
      {"GDPGetResult: GDP loaded", sim::Mode::Rdt, gdpResult, SortButtonOutcome::NoResult, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto modes = PlugIn(c.mode);
    // The count is taken before the button's work, so the comparison below sees just the GDP
    // starts that the button caused.
    const unsigned inits = modes->GdpInits();
    EXPECT_EQ(SortResultButtonWork(kPort, c.options), c.outcome);
    EXPECT_EQ(modes->GdpInits() > inits, c.gdpLoaded);
  }
}

TEST_F(SortResultDriveTest, ResultButtonRefusesAPartitionedSystemDrive) {
  PlugIn(sim::Mode::System);
  std::vector<uint8_t> mbr(512, 0);
  // Byte 450 is the type field of the first MBR entry (446 + 4), and 7 is the type NTFS uses. The
  // 0x55 0xAA signature at the end makes the sector a valid MBR.
  mbr[450] = 7;
  mbr[510] = 0x55, mbr[511] = 0xAA;
  drive_->WriteStore(0, mbr);
  EXPECT_EQ(SortResultButtonWork(kPort, {}), SortButtonOutcome::RemovePartition);
  SortButtonOptions noCheck;
  noCheck.noCheckPartition = true;
  // Past the check, a system drive runs neither the sorting firmware nor GDP.
  EXPECT_NE(SortResultButtonWork(kPort, noCheck), SortButtonOutcome::RemovePartition);
}

}  // namespace
