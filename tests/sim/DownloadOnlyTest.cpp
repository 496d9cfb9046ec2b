// The earlier edition's download without preformat, against a simulated
// drive that holds the tables, NAND info page, partial-good pages and
// firmware of an earlier download: what is kept, what is read back, and
// that nothing is erased before the drive's DPD block was found.
#include <gtest/gtest.h>

#include <thread>

#include "DownloadFixture.h"
#include "QVLib/procedures/Download.h"
#include "QVLib/procedures/DownloadOnly.h"
#include "settings/Edition.h"
#include "tables/FwDpd.h"
#include "settings/RecordView.h"
#include "sim/FirmwareHeadPage.h"

namespace {


// Runs the download with the Preformat item off against a simulated drive whose NAND was filled
// beforehand, and checks which pages survive and which commands were sent. A test plugs a drive,
// fills it with PutEarlierDownload, changes a setting or plants a fault, and then calls Download.
// The results are read straight from the NAND store, the drive's command history, the log and the
// result buffer. The settings records and the edition switch are shared by the whole process, so
// what a test changes there is put back afterwards.
TEST(IsDownloadOnlyTest, OnlyDownloadExactlyOneWithPreformatOffCounts) {
  // The Download item must be exactly 1: 2 and 0xFF are nonzero and still do not count.
  const struct {
    uint8_t download, preformat;
    bool only;
  } cases[] = {{1, 0, true}, {2, 0, false}, {0xFF, 0, false}, {1, 1, false}, {0, 0, false}};
  const uint8_t saved9 = AP_INIState.enTestItemIndex[9], saved10 = AP_INIState.enTestItemIndex[10];
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "download " << int(c.download) << " preformat " << int(c.preformat));
    AP_INIState.enTestItemIndex[10] = c.download;
    AP_INIState.enTestItemIndex[9] = c.preformat;
    EXPECT_EQ(IsDownloadOnly(), c.only);
    // IsDownloadOnly follows the two items whatever the edition, while EarlierDownloadOnly also
    // needs the earlier edition. Each pass ends on the current edition, so the next one starts
    // from it.
    settings::SetEdition(settings::Edition::Earlier);
    EXPECT_EQ(EarlierDownloadOnly(), c.only);
    settings::SetEdition(settings::Edition::Current);
    EXPECT_FALSE(EarlierDownloadOnly());  // the current edition has no download-only branches
  }
  AP_INIState.enTestItemIndex[9] = saved9;
  AP_INIState.enTestItemIndex[10] = saved10;
}

// Puts the earlier edition, the kept DPD block and the partial-good pages in force for each test
// here; a test that needs another setting changes it after SetUp.
class DownloadOnlyTest : public DownloadPortTest {
 protected:
  // As a member it exists before a test plugs its drive, so Count finds that drive's commands.
  sim::KeepHistoryOfNewDrives keepHistory_;

  void SetUp() override {
    DownloadPortTest::SetUp();
    settings::SetEdition(settings::Edition::Earlier);
    savedKeep_ = AP_INIState.bEnKeepFWDPD;
    AP_INIState.bEnKeepFWDPD = 1;
    AP_INIState.bEnPartialGood = 1;
    // A system firmware whose head page carries its mark: the page the DPD block goes into.
    firmware_ = synthetic::SystemFirmware(true);
    // Overwrites the file the base SetUp wrote, so the path in AP_Param still leads to the
    // firmware that firmware_ holds.
    synthetic::WriteBytes(AP_Param.sFwBin, firmware_);
  }
  void TearDown() override {
    settings::SetEdition(settings::Edition::Current);
    AP_INIState.bEnKeepFWDPD = savedKeep_;
    AP_INIState.bEnPartialGood = 0;
    // A download leaves the DPD block it found in this slot. Clearing it keeps a later test from
    // matching a stale copy.
    std::memset(AP_INIState.FWDPD[kPort], 0, kFwDpdSize);
    DownloadPortTest::TearDown();
  }

  // What an earlier download left: its tables, a NAND info page, four
  // signed partial-good pages and the firmware's head page with its DPD
  // block. The Download item is on and the Preformat item off.
  void PutEarlierDownload(sim::NandStore& nand, uint8_t seed = 0x40) {
    // This comes first because it fills pages 3 to 53, with page 23 blank; the loops below then
    // replace pages 23 and 48 to 51. It also turns the Preformat item off and zeroes the work
    // buffer, so the old tables remain only on the drive.
    PutEarlierTables(nand);
    AP_INIState.enTestItemIndex[10] = 1;
    infoPage_ = Pattern(kPageBytes, 23);
    partialGood_.clear();
    for (int k = 0; k < 4; ++k) {
      // Each page gets its own seed, 48 to 51, so two pages swapped by the download would show.
      auto page = Pattern(kPageBytes, static_cast<uint8_t>(48 + k));
      const auto& sig = tables::SignatureOf(tables::PageKind::Parameter);
      std::copy(sig.begin(), sig.end(), page.begin());
      partialGood_.push_back(page);
    }
    dpd_ = Pattern(kFwDpdSize, seed);
    for (uint8_t ch = 0; ch < 4; ++ch)
      for (uint16_t block : {0, 1}) {
        PutPage(nand, ch, block, 23, infoPage_, 1);
        for (int k = 0; k < 4; ++k) PutPage(nand, ch, block, static_cast<uint16_t>(48 + k), partialGood_[k], 1);
      }
    // Page 54 is the first code page, which a new download writes again. The DPD block in it
    // survives only if it is read before the erase and put into the new firmware.
    sim::PutFirmwareHeadPage(nand, {0, 1}, 54, dpd_);
  }
  // On failure, byte 0 of buffer_ is the code and the bytes after it give details.
  bool Download() { return VP_PROC_DownloadProgram(kPort, buffer_, "SN0001", 0, "WWN", ""); }
  // Counts on the drive plugged last, so plugging a new one starts again from zero. A page of
  // 0xFFFF means no page filter.
  size_t Count(uint8_t opcode, uint16_t page = 0xFFFF) {
    size_t n = 0;
    for (const auto& call : drive_->VendorCalls())
      if (call.opcode == opcode && (page == 0xFFFF || CallPage(call) == page)) ++n;
    return n;
  }
  // The page must reach past the end of the block. Stored returns an empty vector for an erased
  // page, so check the size first where that can happen.
  std::vector<uint8_t> DpdOf(const std::vector<uint8_t>& page) {
    return {page.begin() + kFwDpdPageOffset, page.begin() + kFwDpdPageOffset + kFwDpdSize};
  }

  uint8_t savedKeep_ = 0;
  // These hold what the latest PutEarlierDownload wrote; a second call replaces them.
  std::vector<uint8_t> infoPage_, dpd_;
  std::vector<std::vector<uint8_t>> partialGood_;
};

TEST_F(DownloadOnlyTest, KeepsTheDrivesInfoPagePartialGoodPagesAndDpdBlock) {
  auto controller = PlugDownload();
  PutEarlierDownload(controller->Nand());
  ASSERT_TRUE(Download()) << Log();
  // Four channels with one die each and two loader blocks make 8 copies, which is also the number
  // of erases expected below.
  for (uint8_t ch = 0; ch < 4; ++ch)
    for (uint16_t block : {0, 1}) {
      SCOPED_TRACE(testing::Message() << "ch " << int(ch) << " block " << block);
      EXPECT_EQ(Stored(*controller, ch, block, 23), infoPage_);
      const auto head = Stored(*controller, ch, block, 54);
      ASSERT_EQ(head.size(), kPageBytes);
      EXPECT_TRUE(DpdOf(head) == dpd_);
    }
  for (int k = 0; k < 4; ++k) EXPECT_EQ(Stored(*controller, 0, 0, static_cast<uint16_t>(48 + k)), partialGood_[k]);
  EXPECT_TRUE(std::equal(dpd_.begin(), dpd_.end(), AP_INIState.FWDPD[kPort]));
  // Only the loader blocks of the mapped dies were erased, not every code block.
  EXPECT_EQ(Count(kEraseBlock), 8u);
  const std::string log = Log();
  EXPECT_NE(log.find("Download only keep smart info !"), std::string::npos);
  EXPECT_NE(log.find("Read C:0 B:0 Page:54 FW DPD"), std::string::npos);
  EXPECT_NE(log.find("Check SYS FW bin OK"), std::string::npos);
}

TEST_F(DownloadOnlyTest, EveryWrittenPageIsReadBackOnceAndTwiceWithCodeCompare) {
  for (uint8_t compare : {0, 1}) {
    SCOPED_TRACE(int(compare));
    // A new drive for each pass, so the counts below belong to this setting alone.
    auto controller = PlugDownload();
    PutEarlierDownload(controller->Nand());
    AP_INIState.En_CodeCompare = compare;
    ASSERT_TRUE(Download()) << Log();
    // The code page 55: written to 8 loader blocks, read back by the
    // download-only compare, En_CodeCompare and the firmware check.
    const size_t writes = Count(kWritePage, 55);
    EXPECT_EQ(writes, 8u);
    // With compare 0, 8 reads are taken off, and with compare 1, 16. The subtraction is unsigned,
    // so a missing read-back wraps to a huge number and fails the check below as surely as too
    // many reads would.
    const size_t checkReads = Count(kReadPage, 55) - writes * (1 + compare);
    EXPECT_LE(checkReads, writes) << "the firmware check reads each copy at most once";
  }
  AP_INIState.En_CodeCompare = 0;
}

TEST_F(DownloadOnlyTest, WithoutKeepFwDpdTheFirmwareGetsAFreshBlockAndThePageCheckAgrees) {
  auto controller = PlugDownload();
  PutEarlierDownload(controller->Nand());
  AP_INIState.bEnKeepFWDPD = 0;
  ASSERT_TRUE(Download()) << Log();
  // Only the difference from the drive's old block is checked, not what the fresh one holds.
  EXPECT_FALSE(DpdOf(Stored(*controller, 0, 0, 54)) == dpd_);
  EXPECT_NE(Log().find("Check SYS FW bin OK"), std::string::npos);
}

TEST_F(DownloadOnlyTest, EachFaultFailsTheDownloadAndTheEraseOnlyAfterAGoodCopy) {
  struct Case {
    const char* what;
    std::function<void(sim::NandStore&)> fault;
    const char* logLine;
    bool erases;  // the loader blocks were erased before the failure
  } cases[] = {
      {"no readable DPD copy on any die",
       [this](sim::NandStore& nand) {
         // Written with the code-rate ECC: every copy reads back bad.
         for (uint8_t ch = 0; ch < 4; ++ch)
           for (uint16_t block : {0, 1}) PutPage(nand, ch, block, 54, Pattern(kPageBytes, 9), 0);
       },
       "######### - download only , get FW DPD fail", false},
      {"a failed erase", [](sim::NandStore& nand) { nand.FailErase(2, 0, 1); }, "VA BlockErase  Fail CH2,BK0,BLK1",
       true},
      {"a read-back difference", [](sim::NandStore& nand) { nand.CorruptProgram(1, 0, 0); },
       "[Fail] VP WriteDataToLoaderBlock\tdwBufIndex = 0 ", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto controller = PlugDownload();
    PutEarlierDownload(controller->Nand());
    // Faults are planted after the filling, which would otherwise write good copies over the bad
    // page 54 of the first case.
    c.fault(controller->Nand());
    ClearLog();
    EXPECT_FALSE(Download());
    EXPECT_NE(Log().find(c.logLine), std::string::npos) << Log();
    EXPECT_EQ(Count(kEraseBlock) > 0, c.erases);
    if (!c.erases) {
      // With no erase sent, even the last die's second block must still hold its old page.
      EXPECT_EQ(Stored(*controller, 3, 1, 23), infoPage_);
    }
  }
}

TEST_F(DownloadOnlyTest, APartialGoodPageWithoutItsSignatureStopsBeforeAnythingIsErased) {
  auto controller = PlugDownload();
  PutEarlierDownload(controller->Nand());
  // Seed 50 is the one the signed page 50 was made from, so the two differ only in the signature
  // bytes.
  auto unsigned50 = Pattern(kPageBytes, 50);
  // All eight copies are replaced, so no other die can supply a signed page 50.
  for (uint8_t ch = 0; ch < 4; ++ch)
    for (uint16_t block : {0, 1}) PutPage(controller->Nand(), ch, block, 50, unsigned50, 1);
  EXPECT_FALSE(Download());
  EXPECT_EQ(buffer_[0], DOWNLOAD_FAIL_PARTIAL_GOOD_SIGNATURE);
  EXPECT_EQ(buffer_[1], 0);
  // The rejected page itself is returned from byte 2 on.
  EXPECT_TRUE(std::equal(unsigned50.begin(), unsigned50.end(), buffer_.begin() + 2));
  EXPECT_EQ(Count(kEraseBlock), 0u);
}

TEST_F(DownloadOnlyTest, TwoPortsAtOnceEachPutItsOwnDrivesDpdBlockIntoItsFirmware) {
  constexpr uint8_t kOther = kPort + 1;
  auto first = PlugDownload();
  PutEarlierDownload(first->Nand(), 0x40);
  // Copied now, because filling the second drive replaces dpd_. The seeds 0x40 and 0x90 make the
  // blocks differ, so a mix-up between the ports would show.
  const std::vector<uint8_t> firstDpd = dpd_;
  // The same drive on the next port, with another DPD block.
  sim::ControllerModesConfig config;
  config.initial = sim::Mode::Gdp;
  config.nand = Geometry();
  config.bootFromLoaderBlocks = true;
  auto second = std::make_shared<sim::PreformatController>(config);
  auto otherDrive = sim::AddModeDrive("sim:download-other", {}, second);
  DetachPortDevice(kOther);
  AttachPortDevice(kOther, "sim:download-other");
  second->SetChannelOpen(true);
  // SetUp and PlugDownload prepare kPort only, so the second port's command path and loader blocks
  // are set by hand.
  AP_Instance_t& other = AP_Instance[kOther];
  other.bUSBCmdPath = 0;
  other.bSATACmdMode = 2;
  other.ucLoaderBlockNum = 2;
  std::memcpy(other.LdrBlkStatus, AP_Instance[kPort].LdrBlkStatus, sizeof other.LdrBlkStatus);
  std::memcpy(other.RawLdrBlkStatus, AP_Instance[kPort].RawLdrBlkStatus, sizeof other.RawLdrBlkStatus);
  other.aLoaderBlockNo[0] = 0;
  other.aLoaderBlockNo[1] = 1;
  ResetPortLoaderFacts(kOther);
  PutEarlierDownload(second->Nand(), 0x90);
  const std::vector<uint8_t> secondDpd = dpd_;

  // Each port works on its own copies of the records, as a run's workers do.
  auto copyRecords = [] {
    auto records = std::make_unique<PortRecords>();
    records->settings = AP_INIState;
    records->flash = AP_Flash;
    records->fwSet = AP_FwSet;
    return records;
  };
  // Taken after both drives are filled, because that is what switches the Preformat item off and
  // the Download item on. The copies must outlive the threads, which hold references to them.
  auto firstRecords = copyRecords(), secondRecords = copyRecords();
  std::vector<uint8_t> otherBuffer(buffer_.size(), 0);
  bool ok[2] = {};
  auto download = [](uint8_t port, PortRecords& records, std::span<uint8_t> buffer, bool& result) {
    // The binding has to last for the whole call, so that the download on this thread works on its
    // port's records.
    PortRecordsBinding binding(records);
    result = VP_PROC_DownloadProgram(port, buffer, "SN0001", 0, "WWN", "");
  };
  std::thread a(download, kPort, std::ref(*firstRecords), std::span<uint8_t>(buffer_), std::ref(ok[0]));
  std::thread b(download, kOther, std::ref(*secondRecords), std::span<uint8_t>(otherBuffer), std::ref(ok[1]));
  a.join();
  b.join();
  // Comes before the ASSERT, which leaves the test at once on failure and would leave the second
  // port attached.
  DetachPortDevice(kOther);
  ASSERT_TRUE(ok[0] && ok[1]) << Log();
  for (uint16_t block : {0, 1}) {
    EXPECT_TRUE(DpdOf(Stored(*first, 2, block, 54)) == firstDpd);
    EXPECT_TRUE(DpdOf(Stored(*second, 2, block, 54)) == secondDpd);
  }
}

TEST_F(DownloadOnlyTest, TheCurrentEditionClearsTheCodeBlocksAndRebuildsItsPages) {
  // The drive and the items are those of the first test and only the edition differs, so the
  // changed page 23 comes from the edition.
  settings::SetEdition(settings::Edition::Current);
  auto controller = PlugDownload();
  PutEarlierDownload(controller->Nand());
  ASSERT_TRUE(Download()) << Log();
  EXPECT_NE(Stored(*controller, 0, 0, 23), infoPage_);
  EXPECT_EQ(Log().find("Is Download Only"), std::string::npos);
}

}  // namespace
