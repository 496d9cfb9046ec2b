// Backing a drive's code blocks up into a folder and writing such a folder
// back, against a simulated drive that a real download prepared: the names
// and page modes, the files, the pages as stored, and every failure.
#include <gtest/gtest.h>

#include <fstream>

#include "../sim/DownloadFixture.h"
#include "QVLib/procedures/Download.h"
#include "QVLib/procedures/Erase.h"
#include "platform/AtomicFile.h"
#include "run/engineering/RecoveryData.h"
#include "sim/CodeBlockPages.h"

namespace fs = std::filesystem;

namespace {

// The page tables under test, each mapping a page role to a physical page.
enum class Table { Identity, Even, Odd };

// Installs the table in the global AP_Flash, so the caller has to save and restore it. Role 54
// lands on page 54 with Identity, 108 (0x6C) with Even and 107 (0x6B) with Odd.
void UsePageTable(Table table) {
  uint16_t pages[kPageRoles];
  // Odd treats role 0 separately: 2 * 0 - 1 would wrap around in size_t and end up as page 65535.
  for (size_t r = 0; r < kPageRoles; ++r)
    pages[r] = static_cast<uint16_t>(table == Table::Identity ? r : table == Table::Even ? 2 * r : r ? 2 * r - 1 : 0);
  SetPageNoTable(AP_Flash, pages);
}

TEST(RecoveryNames, FolderAndPageFilesAreNamedByTimeAndPhysicalPage) {
  platform::LocalTime t;
  t.year = 2024, t.month = 3, t.day = 15, t.hour = 14, t.minute = 22, t.second = 7;
  // Month and day, then the time, then the port counted from one, so index 2 becomes Port03. The
  // year is not part of the name.
  EXPECT_EQ(RecoveryFolderName(t, 2), "0315_142207_Port03");
  t.month = 12, t.day = 1, t.hour = 0, t.minute = 0, t.second = 59;
  EXPECT_EQ(RecoveryFolderName(t, 127), "1201_000059_Port128");
  // The page number is written as at least two uppercase hexadecimal digits.
  EXPECT_EQ(RecoveryPageFileName(0), "Recovery_CB_Page00.bin");
  EXPECT_EQ(RecoveryPageFileName(0x7F), "Recovery_CB_Page7F.bin");
  EXPECT_EQ(RecoveryPageFileName(0xFE), "Recovery_CB_PageFE.bin");
}

TEST(RecoveryPages, RoleDecidesKindAndModeWhateverThePageTable) {
  struct Case {
    Table table;
    size_t role;
    const char* file;
    RecoveryRole kind;
    uint8_t ecc, count;
  };
  // AP_Flash is global and every case below replaces its page table. The checks in the loop are
  // EXPECTs, which do not leave the test early, so the copy is put back at the end.
  const AP_Flash_t saved = AP_Flash;
  const Case cases[] = {
      {Table::Identity, 0, "Recovery_CB_Page00.bin", RecoveryRole::InfoPage, 0, 16},
      {Table::Identity, 2, "Recovery_CB_Page02.bin", RecoveryRole::LdpcTable, 0, 16},
      {Table::Identity, 3, "Recovery_CB_Page03.bin", RecoveryRole::Restored, 1, 32},
      {Table::Identity, 54, "Recovery_CB_Page36.bin", RecoveryRole::Firmware, 1, 32},
      {Table::Identity, 127, "Recovery_CB_Page7F.bin", RecoveryRole::AfterFirmware, 1, 32},
      {Table::Even, 2, "Recovery_CB_Page04.bin", RecoveryRole::LdpcTable, 0, 16},
      {Table::Even, 53, "Recovery_CB_Page6A.bin", RecoveryRole::Restored, 1, 32},
      {Table::Even, 54, "Recovery_CB_Page6C.bin", RecoveryRole::Firmware, 1, 32},
      {Table::Even, 127, "Recovery_CB_PageFE.bin", RecoveryRole::AfterFirmware, 1, 32},
      {Table::Odd, 0, "Recovery_CB_Page00.bin", RecoveryRole::InfoPage, 0, 16},
      {Table::Odd, 1, "Recovery_CB_Page01.bin", RecoveryRole::LdpcTable, 0, 16},
      {Table::Odd, 3, "Recovery_CB_Page05.bin", RecoveryRole::Restored, 1, 32},
      {Table::Odd, 54, "Recovery_CB_Page6B.bin", RecoveryRole::Firmware, 1, 32},
  };
  for (const Case& c : cases) {
    UsePageTable(c.table);
    // The file name follows the physical page, whereas the kind and mode below are asked for by
    // role alone. Role 2 under Even is thus page 04 in the name but still the LDPC table.
    EXPECT_EQ(RecoveryPageFileName(PageNoOf(AP_Flash, c.role)), c.file) << c.role;
    EXPECT_EQ(RecoveryRoleOf(c.role), c.kind) << c.role;
    // With 32 sectors per page, roles 0 to 2 use 16 sectors without ECC, and the later roles
    // tested use all 32 with ECC.
    const RecoveryPageMode mode = RecoveryPageModeOf(c.role, 32);
    EXPECT_EQ(mode.ecc, c.ecc) << c.role;
    EXPECT_EQ(mode.count, c.count) << c.role;
  }
  AP_Flash = saved;
}

TEST(RecoveryPages, AMapByteNamesAtMostItsTwoLowestOfBlocksZeroToThree) {
  struct Case {
    uint8_t map;
    std::vector<uint16_t> blocks;
  };
  // Bits 4 to 7 are ignored and the lowest two set bits of the rest win: 0x18 has bits 3 and 4 and
  // gives block 3, 0x8C has bits 2, 3 and 7 and gives blocks 2 and 3, and 0x0F stops after blocks
  // 0 and 1.
  for (const Case& c : {Case{0x00, {}}, Case{0x01, {0}}, Case{0x0A, {1, 3}}, Case{0x0F, {0, 1}}, Case{0xF0, {}},
                        Case{0x18, {3}}, Case{0x8C, {2, 3}}})
    EXPECT_EQ(CodeBlocksOf(c.map), c.blocks) << int(c.map);
}

// Fixture for backup and restore on a simulated drive. A test usually plugs a drive prepared by a
// real download, backs it up into Folder(), changes the drive or the files, and then restores from
// there. Firmware file, time and port are shared, so helpers called separately agree on the same
// folder.
class RecoveryTest : public DownloadPortTest {
 protected:
  void SetUp() override {
    DownloadPortTest::SetUp();
    AP_INIState.bEnKeepFWDPD = 0;
    // The first code page carries the system firmware's mark: the download
    // puts the drive's DPD block and IDENTIFY image into it.
    firmware_ = synthetic::SystemFirmware(true);
    synthetic::UseCodeMapOf(firmware_);
    // firmware_ is kept as well as written out, so a test that deletes the file can put it back.
    synthetic::WriteBytes(AP_Param.sFwBin, firmware_);
    parent_ = folder_ / "backups";
    fs::create_directories(parent_);
    // A fixed time makes every backup in a test use the same folder name. Loops therefore remove
    // the folder between rounds. The year may stay unset because the name leaves it out.
    now_.month = 3, now_.day = 15, now_.hour = 14, now_.minute = 22, now_.second = 7;
  }

  // A drive whose code blocks (0 and 1 of every channel) hold what a real
  // download wrote.
  std::shared_ptr<FaultyController> PlugDownloaded() {
    auto controller = PlugFaulty();
    // EXPECT rather than ASSERT, because a fatal assertion can only be used in a function
    // returning void.
    EXPECT_TRUE(VP_PROC_DownloadProgram(kPort, buffer_, "SN0001", 0, "WWN", "")) << Log();
    return controller;
  }

 public:
  // The erase carries no data: only the USB carrier tells its failure at once.
  std::shared_ptr<FaultyController> PlugUsbFaulty() {
    // The port's present drive has to go before the USB one is attached. This helper is public
    // because a test case calls it through a RecoveryTest reference, which protected access would
    // not allow from a derived test class.
    DetachPortDevice(kPort);
    sim::ControllerModesConfig config;
    config.initial = sim::Mode::Gdp;
    config.nand = Geometry();
    auto controller = std::make_shared<FaultyController>(config);
    drive_ = sim::AddModeDrive("sim:usb", UsbDrive(), controller);
    AttachPortDevice(kPort, "sim:usb");
    AP_Instance[kPort].bUSBCmdPath = 1;
    controller->SetChannelOpen(true);
    return controller;
  }
  RecoveryBackup BackUp() { return BackUpRecoveryData(kPort, parent_, now_, {}); }
  // Built from the same time and port as BackUp uses, so a test can name the folder before it
  // exists.
  fs::path Folder() const { return parent_ / RecoveryFolderName(now_, kPort); }
  // Only the index file's path is passed; the page files are looked for in the same folder.
  RecoveryOutcome Restore(bool changeFw, const RecoveryProgress& progress = {}) {
    return DownloadRecoveryData(kPort, {Folder() / "Index.bin", changeFw}, progress);
  }
  static std::vector<uint8_t> ReadAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    // A file that cannot be opened gives an empty vector, so callers check the size before they
    // compare contents.
    return {std::istreambuf_iterator<char>(in), {}};
  }
  fs::path PageFile(int page) const { return Folder() / RecoveryPageFileName(static_cast<uint16_t>(page)); }
  // Counts the erase commands in the recorded opcodes. Tests compare the count before and after a
  // call, since earlier steps may have erased too.
  int Erases() {
    int n = 0;
    for (uint8_t op : Opcodes()) n += op == 0x8B;
    return n;
  }

  fs::path parent_;
  platform::LocalTime now_;
  sim::KeepHistoryOfNewDrives keepHistory_;
};

TEST_F(RecoveryTest, BackupThenPlainDownloadRestoresEveryPageAsStoredAndBoots) {
  auto controller = PlugDownloaded();
  std::vector<int> reports;
  // The callback collects the percentages so that the first and last can be checked: 0 at the
  // start, 100 at the end.
  const RecoveryBackup backup =
      BackUpRecoveryData(kPort, parent_, now_, [&](int percent) { reports.push_back(percent); });
  ASSERT_TRUE(backup.outcome.ok) << backup.outcome.message << Log();
  EXPECT_EQ(backup.outcome.message, "Back Up Done");
  EXPECT_EQ(backup.folder, Folder());
  EXPECT_EQ(reports.front(), 0);
  EXPECT_EQ(reports.back(), 100);
  std::vector<uint8_t> index(32, 0);
  // The index holds eight bytes per channel, so the four channels begin at bytes 0, 8, 16 and 24.
  // The value 0x03 has bits 0 and 1 set, for blocks 0 and 1.
  for (int ch = 0; ch < 4; ++ch) index[ch * 8] = 0x03;
  EXPECT_EQ(ReadAll(Folder() / "Index.bin"), index);
  for (int page = 0; page < 128; ++page) {
    const auto stored = Stored(*controller, 0, 0, static_cast<uint16_t>(page));
    const auto file = ReadAll(PageFile(page));
    // Fatal on purpose: the comparison after the restore walks over these files up to kPageBytes
    // and would run past a shorter one.
    ASSERT_EQ(file.size(), kPageBytes) << page;
    // A page the download never wrote has no stored data; its backup file is a full page of 0xFF.
    if (stored.empty()) EXPECT_EQ(file, std::vector<uint8_t>(kPageBytes, 0xFF)) << page;
    else EXPECT_EQ(file, stored) << page;
  }
  EXPECT_NE(Log().find("Read Page(127) Pass \n"), std::string::npos);

  // Emptying the code blocks first ensures that the pages found below come from the restore and
  // not from the download.
  ASSERT_TRUE(VP_PROC_ClearCodeBlock(kPort));
  const RecoveryOutcome outcome = Restore(false);
  EXPECT_EQ(outcome.message, "Download Done") << Log();
  for (uint8_t ch = 0; ch < 4; ++ch)
    for (uint16_t block : {0, 1})
      for (uint16_t page = 0; page < 128; ++page) {
        const sim::NandStore::StoredPage* stored = controller->Nand().Page(ch, 0, block, page);
        ASSERT_NE(stored, nullptr) << page;
        EXPECT_EQ(stored->ecc, page < 3 ? 0 : 1) << page;
        EXPECT_EQ(stored->scramble, 1);
        const auto file = ReadAll(PageFile(page));
        // Pages 0 to 2 are written with 16 sectors, so just the first 16 * 512 = 8192 bytes of
        // their files reach the drive. Later pages are compared whole.
        const size_t written = page < 3 ? 16 * 512 : kPageBytes;
        EXPECT_TRUE(std::equal(file.begin(), file.begin() + written, stored->data.begin())) << page;
      }
  EXPECT_NE(Log().find("VA WritePage  Pass CH3,BK0,BLK1,Page127 \n"), std::string::npos);
  EXPECT_EQ(AP_INIState.bRecoveryMode, 0);
  // Booting is the final proof that the pages form a usable firmware, beyond being equal byte for
  // byte.
  EXPECT_EQ(ModeAfterBoot(*controller), sim::Mode::System);
}

TEST_F(RecoveryTest, ChangeSysFwKeepsTheTablesAndPutsTheDrivesIdentityIntoTheToolsFirmware) {
  auto controller = PlugDownloaded();
  ASSERT_TRUE(BackUp().outcome.ok) << Log();
  // The backup's table page 10 and the identity in its firmware page differ
  // from what the drive holds now.
  auto table = ReadAll(PageFile(10));
  // XOR with a nonzero value always changes the byte, so the edited table differs from the drive's
  // whatever it held.
  table[200] ^= 0x5A;
  ASSERT_TRUE(platform::WriteFileAtomically(PageFile(10), table));
  auto firmware = ReadAll(PageFile(54));
  // The IDENTIFY image starts at byte 96 of the firmware page and its serial number at byte 20 of
  // the image. The text is exactly 20 characters, filling the field without a terminating NUL.
  std::memcpy(firmware.data() + 96 + 20, "RECOVERED SERIAL 01 ", 20);
  firmware[944 + 300] = 0x77;
  ASSERT_TRUE(platform::WriteFileAtomically(PageFile(54), firmware));
  // Must follow the backup, which reads these blocks. After this the edited files are the only
  // source of the changed table and identity.
  ASSERT_TRUE(VP_PROC_ClearCodeBlock(kPort));

  const RecoveryOutcome outcome = Restore(true);
  EXPECT_EQ(outcome.message, "Download Done") << Log();
  for (uint8_t ch = 0; ch < 4; ++ch)
    for (uint16_t block : {0, 1}) {
      // The table page comes from the backup folder even though the firmware code comes from the
      // tool's file.
      EXPECT_EQ(Stored(*controller, ch, block, 10), table);
      const auto info = Stored(*controller, ch, block, 0);
      ASSERT_FALSE(info.empty());
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(info.data())), "LDBK BLOCKS V00");
      const auto code = Stored(*controller, ch, block, 54);
      ASSERT_EQ(code.size(), kPageBytes);
      // Bytes 96 to 607 are the 512-byte IDENTIFY image, which must be the backup's edited one.
      // The rest of the code page is not compared as a whole, because it comes from other
      // firmware.
      EXPECT_TRUE(std::equal(firmware.begin() + 96, firmware.begin() + 608, code.begin() + 96)) << "IDENTIFY";
      EXPECT_EQ(code[944 + 300], 0x77) << "the drive's DPD block";
      // The backup folder does contain a file for page 100, so an empty page shows that this mode
      // does not copy it.
      EXPECT_TRUE(Stored(*controller, ch, block, 100).empty()) << "nothing after the firmware";
    }
  EXPECT_EQ(Log().find("write dummy bin page"), std::string::npos);
  EXPECT_EQ(AP_INIState.bRecoveryMode, 0);
  EXPECT_EQ(ModeAfterBoot(*controller), sim::Mode::System);
}

TEST_F(RecoveryTest, BackupFailuresNameThePageAndStillWriteTheIndex) {
  using Fault = sim::ControllerModes::PageFault;
  struct Case {
    const char* name;
    std::function<void(FaultyController&)> inject;
    bool ok;
    const char* log;
  };
  // The first three faults hit block 0 of channel 0 alone, so another code block still supplies
  // the page and the backup succeeds. The last one spoils page 5 on all four channels, leaving no
  // copy to fall back on.
  const Case cases[] = {
      {"read command of block 0", [](auto& c) { c.SetBlockFault(0, 0, 0, Fault::ReadCommandFails); }, true,
       "Read C:0 B:0 BK:1 Page:5 Success\n"},
      {"status command of block 0", [](auto& c) { c.SetBlockFault(0, 0, 0, Fault::StatusCommandFails); }, true,
       "Read C:0 B:0 BK:0 Page:5 Sts Command Fail\n"},
      {"status 0 on block 0", [](auto& c) { c.SetBlockFault(0, 0, 0, Fault::StatusZero); }, true,
       "Read C:0 B:0 BK:0 Page:5 Status Fail\n"},
      {"page 5 nowhere", [](auto& c) {
         for (uint8_t ch = 0; ch < 4; ++ch) c.SetPageFault(ch, 0, 5, Fault::StatusZero);
       }, false, "Read Page(5) Fail \n"},
  };
  for (const Case& c : cases) {
    auto controller = PlugDownloaded();
    // The folder name repeats in every round; a page 6 file left from an earlier round would hide
    // that the failing backup skipped it.
    fs::remove_all(Folder());
    // The fault is set after the download, so preparing the drive is not disturbed by it.
    c.inject(*controller);
    const RecoveryBackup backup = BackUp();
    EXPECT_EQ(backup.outcome.ok, c.ok) << c.name;
    EXPECT_NE(Log().find(c.log), std::string::npos) << c.name;
    EXPECT_TRUE(fs::exists(Folder() / "Index.bin")) << c.name;
    // A page that cannot be read ends the page loop, so page 6 exists exactly when the backup
    // succeeded. The index is written either way.
    EXPECT_EQ(fs::exists(PageFile(6)), c.ok) << c.name << ": later roles skipped";
    if (!c.ok) {
      EXPECT_EQ(backup.outcome.message, "Back Up Fail: page 5 could not be read from any code block");
    }
  }
}

TEST_F(RecoveryTest, BackupFileThatCannotBeWrittenIsReportedAndAFolderFromTheSameSecondIsReused) {
  PlugDownloaded();
  // This also creates the backup folder itself, which the index file below needs.
  fs::create_directories(PageFile(7));  // a folder where the page file should go
  fs::path file = Folder() / "Index.bin";
  std::ofstream(file) << "older";
  const RecoveryBackup backup = BackUp();
  EXPECT_EQ(backup.outcome.message, "Back Up Fail: Recovery_CB_Page07.bin was not written");
  EXPECT_TRUE(fs::exists(PageFile(127))) << "the backup went on";
  // The five bytes of "older" are replaced by the full 32-byte index.
  EXPECT_EQ(fs::file_size(file), 32u) << "overwritten whole";

  // A regular file is given as the parent, so no folder can be created below it and the result
  // names none.
  const RecoveryBackup refused = BackUpRecoveryData(kPort, file, now_, {});
  EXPECT_EQ(refused.outcome.message, "Cannot create openfile directory 1 .");
  EXPECT_TRUE(refused.folder.empty());
}

TEST_F(RecoveryTest, IncompleteFolderErasesNothingAndStillSendsTheDriveToItsFirmware) {
  struct Case {
    const char* name;
    std::function<void(const fs::path& folder)> spoil;
    std::optional<fs::path> index;  // nothing: the dialog was cancelled
    const char* message;
  };
  const fs::path folder = Folder();
  // The 129 files are the index and 128 pages, so one bad file leaves 128. The size limits are
  // tested with 100 bytes, below the minimum of 8192, and with 0x20001 bytes, one more than 128
  // KB.
  const Case cases[] = {
      {"cancelled", [](auto&) {}, std::nullopt, "Download Fail: no index file was chosen, nothing was written"},
      {"no index", [](auto&) {}, folder / "missing.bin",
       "Download Fail: 128 of the 129 files were read, nothing was written (first: missing.bin could not be read)"},
      {"page gone", [](auto& f) { fs::remove(f / "Recovery_CB_Page30.bin"); }, folder / "Index.bin",
       "Download Fail: 128 of the 129 files were read, nothing was written (first: Recovery_CB_Page30.bin could not "
       "be read)"},
      {"page short", [](auto& f) { fs::resize_file(f / "Recovery_CB_Page03.bin", 100); }, folder / "Index.bin",
       "Download Fail: 128 of the 129 files were read, nothing was written (first: Recovery_CB_Page03.bin is "
       "shorter than 8192 bytes)"},
      {"page too large", [](auto& f) { fs::resize_file(f / "Recovery_CB_Page09.bin", 0x20001); }, folder / "Index.bin",
       "Download Fail: 128 of the 129 files were read, nothing was written (first: Recovery_CB_Page09.bin is "
       "larger than 128 KB)"},
      {"index too large", [](auto& f) { fs::resize_file(f / "Index.bin", 0x20001); }, folder / "Index.bin",
       "Download Fail: 128 of the 129 files were read, nothing was written (first: Index.bin is larger than 128 KB)"},
  };
  for (const Case& c : cases) {
    auto controller = PlugDownloaded();
    fs::remove_all(Folder());
    ASSERT_TRUE(BackUp().outcome.ok);
    c.spoil(Folder());
    // Taken after the download and backup, so that any difference comes from the refused restore.
    const int erases = Erases();
    const RecoveryOutcome outcome = DownloadRecoveryData(kPort, {c.index, false}, {});
    EXPECT_EQ(outcome.message, c.message) << c.name;
    EXPECT_EQ(Erases(), erases) << c.name;
    // Even a restore that wrote nothing must leave the drive running its firmware, which was never
    // erased.
    EXPECT_EQ(ModeAfterBoot(*controller), sim::Mode::System) << c.name << ": sent to its firmware";
  }
}

TEST_F(RecoveryTest, WriteFailuresAreNamedAndTheDownloadGoesOnOrStopsAsItMust) {
  struct Case {
    const char* name;
    // The test object is passed along with the controller because one case swaps the whole drive,
    // while the others alter the NAND or the firmware file.
    std::function<void(RecoveryTest&, FaultyController&)> inject;
    bool changeFw;
    const char* message;
    bool erased;
  };
  const Case cases[] = {
      {"erase", [](auto& t, auto&) {
         // Returning false from the hook makes the command fail. It lets all calls through except
         // the erase whose parameter 6 is 2, so the erases of blocks 0 and 1 succeed first.
         t.PlugUsbFaulty()->before = [](sim::VendorCall& call) { return call.opcode != 0x8B || call.Param(6) != 2; };
       }, false,
       "Download Fail: erasing the code blocks failed, nothing was written", false},
      {"page write", [](auto&, auto& c) { c.Nand().FailProgram(2, 0, 1); }, false,
       "Download Fail: page 0 write failed on CH2/BK0/BLK1", true},
      {"code step", [](auto&, auto&) { fs::remove(fs::path(AP_Param.sFwBin)); }, true,
       "Download Fail: ChangeFWtoCB page 54: Write Codes failed", true},
  };
  for (const Case& c : cases) {
    auto controller = PlugDownloaded();
    fs::remove_all(Folder());
    ASSERT_TRUE(BackUp().outcome.ok);
    c.inject(*this, *controller);
    // Counted after the injection, which may itself plug in a new drive.
    const int erasesBefore = Erases();
    const RecoveryOutcome outcome = Restore(c.changeFw);
    // One case deletes the firmware file; it is written back because the download that prepares a
    // drive reads it.
    synthetic::WriteBytes(fs::path(AP_Param.sFwBin), firmware_);
    EXPECT_EQ(outcome.message, c.message) << c.name;
    EXPECT_EQ(AP_INIState.bRecoveryMode, 0) << c.name;
    if (c.erased) {
      // In the page write case this shows that page 0 failing on one block did not stop later
      // pages. In the code step case page 53 was written before the step at page 54 failed. The
      // controller is still the attached drive in both.
      EXPECT_FALSE(Stored(*controller, 0, 0, 53).empty()) << c.name << ": went on";
    } else {
      // Here the USB drive has replaced the one controller points to, so the checks use the
      // recorded opcodes instead of its stored pages.
      EXPECT_EQ(Opcodes().back(), 0x8B) << c.name << ": nothing after the failed erase";
      EXPECT_EQ(Erases() - erasesBefore, 3) << c.name << ": blocks 0 and 1, then 2 failed";
    }
  }
}

TEST_F(RecoveryTest, APageFileThatVanishedBeforeItsWriteStopsTheDownloadBeforeThatPage) {
  auto controller = PlugDownloaded();
  ASSERT_TRUE(BackUp().outcome.ok);
  int reports = 0;
  // Reports: the start, 128 roles of the check pass, its end, then the
  // write pass role by role.
  const RecoveryOutcome outcome = Restore(false, [&](int) {
    // Report 136 is the sixth of the write pass, which belongs to role 5. The file is removed
    // after it passed the check and just before it is needed for writing.
    if (++reports == 1 + 128 + 1 + 6) fs::remove(PageFile(5));
  });
  // rfind with position 0 tests for a prefix, so the message may continue after this text.
  EXPECT_EQ(outcome.message.rfind("Download Fail: Recovery_CB_Page05.bin could not be read; the download stopped "
                                  "before page 5 was written", 0), 0u) << outcome.message;
  EXPECT_FALSE(Stored(*controller, 0, 0, 4).empty());
  // Page 4 shows that writing had begun; page 5 must stay erased rather than be filled from a
  // buffer that was never loaded.
  EXPECT_TRUE(Stored(*controller, 0, 0, 5).empty()) << "no zeroed page programmed";
}

TEST_F(RecoveryTest, TheFirmwarePageGivesTheDrivesIdentityAndMap) {
  auto controller = PlugDiag({}, Geometry());
  // Bytes 0 and 8 belong to channels 0 and 1, each with blocks 0 and 1 marked.
  const std::array<uint8_t, 32> map{0x03, 0, 0, 0, 0, 0, 0, 0, 0x03};
  sim::FirmwarePage page;
  page.identify = sim::IdentifyWithTexts("SER-42", "FW01", "Drive Model X");
  page.info = std::string(70, 'i');  // no NUL within the field
  sim::StoreInCodeBlocks(controller->Nand(), map, 54, sim::FirmwarePageBytes(page, map, kPageBytes), 1);
  // Only channel 1, block 1 answers with a good copy.
  using Fault = sim::ControllerModes::PageFault;
  controller->SetBlockFault(0, 0, 0, Fault::StatusZero);
  controller->SetBlockFault(0, 0, 1, Fault::ReadCommandFails);
  // These blocks are outside the map and hold no copy, but the search below may try them as well.
  for (uint16_t b : {2, 3}) controller->SetBlockFault(0, 0, b, Fault::StatusZero);
  controller->SetBlockFault(1, 0, 0, Fault::StatusCommandFails);
  // With the map cleared, the read cannot look up the code blocks and has to find a good copy by
  // trying. The map inside that copy must then end up here.
  std::memset(AP_Instance[kPort].LdrBlkStatus, 0, 32);
  const RecoveryDriveInfo info = ReadRecoveryDriveInfo(kPort);
  ASSERT_TRUE(info.found) << Log();
  // The texts keep their padding to the full field widths: 20 characters for the serial, 8 for the
  // firmware and 40 for the model. The 70-character info is cut at 64, since no NUL ends it
  // sooner.
  EXPECT_EQ(info.serial, "SER-42              ");
  EXPECT_EQ(info.firmware, "FW01    ");
  EXPECT_EQ(info.model, "Drive Model X" + std::string(27, ' '));
  EXPECT_EQ(info.fwInfo, std::string(64, 'i'));
  EXPECT_EQ(info.capacity.substr(info.capacity.size() - 3), " MB");
  EXPECT_EQ(std::vector<uint8_t>(AP_Instance[kPort].LdrBlkStatus, AP_Instance[kPort].LdrBlkStatus + 32),
            std::vector<uint8_t>(map.begin(), map.end()));
  const std::string log = Log();
  EXPECT_NE(log.find("Read C:0 B:0 BK:0 Page:54 Status Fail\n"), std::string::npos);
  EXPECT_NE(log.find("Read C:1 B:0 BK:0 Page:54 Sts Command Fail\n"), std::string::npos);
  EXPECT_NE(log.find("Read C:1 B:0 BK:1 Page:54 Success\n"), std::string::npos);
  const std::string found = "BK:1 Page:54 Success";
  // Searching on from behind the first success finds no second one, so reading stopped at the
  // first good copy.
  EXPECT_EQ(log.find("Page:54 Success", log.find(found) + found.size()), std::string::npos) << "one copy";

  controller->RefuseOpcode(0x89);
  // A value unlike the 0x03 just read, so the check can tell an untouched map from one written
  // again by the failed read.
  AP_Instance[kPort].LdrBlkStatus[8] = 0x01;
  EXPECT_FALSE(ReadRecoveryDriveInfo(kPort).found);
  EXPECT_EQ(AP_Instance[kPort].LdrBlkStatus[8], 0x01) << "the map stays";
}

// A firmware page's parts lie up to byte 1004; a part of 512-byte pages has
// no such page, and four channels of 64 KB pages do not fit the page buffer:
// neither reads past its page, nor backs up pages cut short.
TEST_F(RecoveryTest, PagesThatCannotHoldOrFitTheFirmwarePageAreRefused) {
  auto controller = PlugDownloaded();
  const std::array<uint8_t, 32> map{0x03, 0, 0, 0, 0, 0, 0, 0, 0x03};
  sim::FirmwarePage page;
  page.identify = sim::IdentifyWithTexts("SER-42", "FW01", "Drive Model X");
  // A valid firmware page is in place, so the page size set below is what causes the refusal.
  sim::StoreInCodeBlocks(controller->Nand(), map, 54, sim::FirmwarePageBytes(page, map, kPageBytes), 1);
  struct Case {
    uint8_t sectors;
    const char* backupMessage;
  };
  // One sector gives 512-byte pages, too short for parts reaching byte 1004. With 128 sectors a
  // page is 128 * 512 = 65536 bytes, and four channels need 262144. A null message means that no
  // backup is tried.
  const Case cases[] = {
      {1, nullptr},
      {128, "Back Up Fail: 4 channels of 65536-byte pages do not fit the page buffer"},
  };
  for (const Case& c : cases) {
    AP_Flash.bPageSectors = c.sectors;
    EXPECT_FALSE(ReadRecoveryDriveInfo(kPort).found) << int(c.sectors);
    if (!c.backupMessage) continue;
    // Clears the folder so that its absence afterwards shows the refusal came before anything was
    // created.
    fs::remove_all(Folder());
    const RecoveryBackup backup = BackUp();
    EXPECT_FALSE(backup.outcome.ok);
    EXPECT_EQ(backup.outcome.message, c.backupMessage);
    EXPECT_FALSE(fs::exists(Folder())) << "no folder of cut pages";
  }
}

}  // namespace
