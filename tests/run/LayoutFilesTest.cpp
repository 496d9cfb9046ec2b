// Style.cs and ORVSSD.log as golden texts, their write errors, and the save
// of the tool settings file with its packed CE and channel lists.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <fstream>

#include "OtherUser.h"
#include "TempFolder.h"
#include "platform/LocalTime.h"
#include "platform/AtomicFile.h"
#include "platform/FileLock.h"
#include "platform/ProgramFolder.h"
#include "run/settings/LayoutFiles.h"
#include "run/settings/SaveToolSettings.h"
#include "settings/ApIniState.h"
#include "settings/FlashPart.h"
#include "settings/LoadPath.h"

namespace {

std::string Read(const std::filesystem::path& path) {
  std::string text;
  platform::ReadWholeFile(path, text);
  return text;
}

// The stream is a temporary that closes at the end of the statement, so the text is in the file
// before the next line runs. An existing file is replaced whole.
void Write(const std::filesystem::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Saving drops the old [Style] section whole, stale keys such as PortPanel200 and Old included,
// and adds a new one at the end. [Main] keeps its place and has its values replaced, and sections
// the program does not know stay as they are.
TEST(StyleFile, GoldenText) {
  TempFolder folder;
  const auto file = folder.path() / "Style.cs";
  Write(file, "[Style]\r\nPortPanel200=Left 1 Top 1 Width 1 Height 1\r\nOld=1\r\n[Colours]\r\nPanel=clRed\r\n"
              "[Main]\r\nLeft=1\r\nTop=2\r\nWidth=3\r\nHeight=4\r\n");
  PanelPlace panels[kStylePanels];
  // Panels are stacked 26 apart, so panel 2 has Top 52. Panel 1 gets a negative Left, as does the
  // window, to show that the sign survives writing and parsing.
  for (int n = 0; n < kStylePanels; ++n) panels[n] = {0, 26 * n, 349, 26};
  panels[1] = {-12, 40, 349, 26};
  ASSERT_TRUE(SaveStyleFile(file, panels, {-8, 30, 1016, 739}));

  std::string expected = "[Colours]\r\nPanel=clRed\r\n[Main]\r\nLeft=-8\r\nTop=30\r\nWidth=1016\r\nHeight=739\r\n[Style]\r\n";
  for (int n = 0; n < kStylePanels; ++n)
    expected += "PortPanel" + std::to_string(n) + "=" + (n == 1 ? "Left -12 Top 40" : "Left 0 Top " + std::to_string(26 * n)) +
                " Width 349 Height 26\r\n";
  EXPECT_EQ(Read(file), expected);
  // And it reads back as written.
  EXPECT_EQ(ParsePanelPlace("Left -12 Top 40 Width 349 Height 26"), (PanelPlace{-12, 40, 349, 26}));
  // A text that is no place gives no value, not a panel at 0, 0.
  EXPECT_EQ(ParsePanelPlace("NULL"), std::nullopt);
}

TEST(StyleFile, NewFileHasEveryPanelAndTheWindow) {
  TempFolder folder;
  PanelPlace panels[kStylePanels] = {};
  ASSERT_TRUE(SaveStyleFile(folder.path() / "Style.cs", panels, {0, 0, 1000, 700}));
  const std::string text = Read(folder.path() / "Style.cs");
  // rfind with position 0 matches at the very start or not at all, so this pins that a new file
  // begins with [Style]. The next check pins that panel 127 is the last one and that [Main]
  // follows it directly.
  EXPECT_EQ(text.rfind("[Style]\r\nPortPanel0=Left 0 Top 0 Width 0 Height 0\r\n", 0), 0u);
  EXPECT_NE(text.find("PortPanel127=Left 0 Top 0 Width 0 Height 0\r\n[Main]\r\nLeft=0\r\nTop=0\r\nWidth=1000\r\nHeight=700\r\n"),
            std::string::npos);
}

TEST(YieldCounterFile, GoldenTextAndRoundTrip) {
  TempFolder folder;
  const auto file = folder.path() / "ORVSSD.log";
  std::memset(&AP_INIState, 0, sizeof AP_INIState);
  // A file that is not there is the normal first start and gives no notice, unlike a file that is
  // there but empty or damaged.
  EXPECT_FALSE(ReadYieldCounters(file));
  AP_INIState.totalCount = 120;
  AP_INIState.passCount = 117;
  ASSERT_TRUE(WriteYieldCounters(file));
  EXPECT_EQ(Read(file), "[TestRecord]\r\nTotalTestCount=120\r\nNumberOfPass=117\r\n");
  // The keys are in the other order and behind a foreign section. They must be found by name, and
  // the reset below must keep both the order and the section.
  Write(file, "[Other]\r\nKeep=me\r\n[TestRecord]\r\nNumberOfPass=3\r\nTotalTestCount=4\r\n");
  ReadYieldCounters(file);
  EXPECT_EQ(AP_INIState.totalCount, 4u);
  EXPECT_EQ(AP_INIState.passCount, 3u);
  ASSERT_TRUE(ResetYieldCounters(file));
  EXPECT_EQ(AP_INIState.totalCount, 0u);
  EXPECT_EQ(AP_INIState.passCount, 0u);
  EXPECT_EQ(Read(file), "[Other]\r\nKeep=me\r\n[TestRecord]\r\nNumberOfPass=0\r\nTotalTestCount=0\r\n");
}

// A counter that is not a number from 0 to 4294967295 starts again from 0,
// is named once, and the file as read is kept before the next write.
TEST(YieldCounterFile, CountersThatAreNotNumbersAreNamedAndTheFileIsKept) {
  // The kept copy has the time in its name, so the clock is fixed to make that name known
  // beforehand.
  platform::SetLocalTimeSource([] { return platform::LocalTime{2026, 12, 14, 10, 15, 0}; });
  // Below the range, one past its top, far past it, no digits at all, digits with a letter behind
  // them, and hex notation. Each must give 0 for that counter alone: the valid 7 beside it is
  // still taken.
  for (const char* bad : {"-5", "4294967296", "99999999999", "abc", "12x", "0x10"}) {
    SCOPED_TRACE(bad);
    TempFolder folder;
    const auto file = folder.path() / "ORVSSD.log";
    const std::string before = std::string("[TestRecord]\r\nTotalTestCount=") + bad + "\r\nNumberOfPass=7\r\n";
    Write(file, before);
    const std::optional<platform::Notice> notice = ReadYieldCounters(file);
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->kind, platform::MessageKind::Warning);
    EXPECT_NE(notice->text.find(std::string("[TestRecord] TotalTestCount=") + bad + "."), std::string::npos)
        << notice->text;
    EXPECT_EQ(AP_INIState.totalCount, 0u);
    EXPECT_EQ(AP_INIState.passCount, 7u);
    ASSERT_TRUE(WriteYieldCounters(file));
    // The second write must not make another copy, as the count of three entries below shows. By
    // then the file holds what the program wrote, not what it read.
    ASSERT_TRUE(WriteYieldCounters(file));
    EXPECT_EQ(Read(folder.path() / "ORVSSD.log.20261214-101500.orig"), before);
    int entries = 0;
    for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(folder.path())) ++entries;
    EXPECT_EQ(entries, 3) << "the log, its lock file and one kept copy";
  }
  // The fixed clock is taken away again, because it would otherwise stay set for the tests that
  // follow.
  platform::SetLocalTimeSource({});
  TempFolder folder;
  // 4294967295 is the largest value accepted and 2147483648 the first past the signed 32-bit
  // range; neither may bring a notice.
  Write(folder.path() / "ORVSSD.log", "[TestRecord]\r\nTotalTestCount=4294967295\r\nNumberOfPass=2147483648\r\n");
  EXPECT_FALSE(ReadYieldCounters(folder.path() / "ORVSSD.log"));
  EXPECT_EQ(AP_INIState.totalCount, 4294967295u);
  EXPECT_EQ(AP_INIState.passCount, 2147483648u);
}

// Counters past the signed range are written as the unsigned numbers they
// are, and read back as written, without a word.
TEST(YieldCounterFile, TheWholeRangeIsWrittenAndReadBack) {
  TempFolder folder;
  const auto file = folder.path() / "ORVSSD.log";
  // Reading the missing file first sets the starting point from which the next write counts its
  // runs, so the full values set below are what gets written.
  EXPECT_FALSE(ReadYieldCounters(file));
  AP_INIState.totalCount = 4294967295u;
  AP_INIState.passCount = 2147483650u;
  ASSERT_TRUE(WriteYieldCounters(file));
  EXPECT_EQ(Read(file), "[TestRecord]\r\nTotalTestCount=4294967295\r\nNumberOfPass=2147483650\r\n");
  // Zeroed so that the values checked next can have come from the file alone.
  AP_INIState.totalCount = AP_INIState.passCount = 0;
  EXPECT_FALSE(ReadYieldCounters(file));
  EXPECT_EQ(AP_INIState.totalCount, 4294967295u);
  EXPECT_EQ(AP_INIState.passCount, 2147483650u);
}

// Another copy of the program books into the same file between this one's
// read and its write (two copies on one folder): each write adds the runs
// booked since to what the file holds then, and the record (what the
// window shows) becomes the file's counts. The top stays the top.
TEST(YieldCounterFile, EachWriteAddsItsRunsToWhatTheFileHoldsThen) {
  TempFolder folder;
  const auto file = folder.path() / "ORVSSD.log";
  Write(file, "[TestRecord]\r\nTotalTestCount=10\r\nNumberOfPass=9\r\n");
  EXPECT_FALSE(ReadYieldCounters(file));
  Write(file, "[TestRecord]\r\nTotalTestCount=14\r\nNumberOfPass=12\r\n");  // the other copy's four runs
  // The record goes from 10/9 to 14/13, which is four runs and four passes since the read. Added
  // to the 14/12 now in the file, they give 18/16; writing the record itself would have lost the
  // other copy's runs.
  AP_INIState.totalCount += 4;
  AP_INIState.passCount += 4;
  ASSERT_TRUE(WriteYieldCounters(file));
  EXPECT_EQ(Read(file), "[TestRecord]\r\nTotalTestCount=18\r\nNumberOfPass=16\r\n");
  EXPECT_EQ(AP_INIState.totalCount, 18u);
  EXPECT_EQ(AP_INIState.passCount, 16u);
  // The write before moved the starting point to 18/16, so the difference is now 0. If it had
  // stayed at 10/9, the same runs would be booked twice.
  ASSERT_TRUE(WriteYieldCounters(file));  // nothing booked since: nothing added
  EXPECT_EQ(Read(file), "[TestRecord]\r\nTotalTestCount=18\r\nNumberOfPass=16\r\n");

  Write(file, "[TestRecord]\r\nTotalTestCount=4294967294\r\nNumberOfPass=4294967290\r\n");
  // Three more runs on 4294967294 would wrap round, so the total stops at 4294967295. The passes
  // still fit: 4294967290 + 3 = 4294967293.
  AP_INIState.totalCount += 3;
  AP_INIState.passCount += 3;
  ASSERT_TRUE(WriteYieldCounters(file));
  EXPECT_EQ(Read(file), "[TestRecord]\r\nTotalTestCount=4294967295\r\nNumberOfPass=4294967293\r\n");
}

// Both files past their limit (holes: nothing to read) are named, not read,
// and never written over; a layout file that cannot be read leaves the
// panels where they are.
TEST(LayoutFiles, FilesPastTheLimitAreNamedAndNeverWrittenOver) {
  TempFolder folder;
  const auto counters = folder.path() / "ORVSSD.log", style = folder.path() / "Style.cs";
  for (const auto& file : {counters, style}) {
    { std::ofstream create(file); }
    // Growing an empty file leaves a hole: it reports 1 << 30 = 1073741824 bytes but takes hardly
    // any disk space, so the test stays quick.
    std::filesystem::resize_file(file, uint64_t{1} << 30);
  }
  const std::string tooLarge = " has 1073741824 bytes, more than the 1048576 such a file may have";
  // 77 is a value the file cannot give. Finding 0 afterwards shows that the failed read set the
  // counter and did not just leave it alone.
  AP_INIState.totalCount = AP_INIState.passCount = 77;
  const std::optional<platform::Notice> countersNotice = ReadYieldCounters(counters);
  ASSERT_TRUE(countersNotice);
  EXPECT_NE(countersNotice->text.find("The counters file cannot be read: \"" + counters.string() + "\"" + tooLarge),
            std::string::npos)
      << countersNotice->text;
  EXPECT_EQ(AP_INIState.totalCount, 0u);
  std::optional<platform::Notice> styleNotice;
  const TIniFile read = ReadStyleFile(style, styleNotice);
  ASSERT_TRUE(styleNotice);
  EXPECT_NE(styleNotice->text.find("The panel layout file cannot be read: \"" + style.string() + "\"" + tooLarge),
            std::string::npos)
      << styleNotice->text;
  // The caller gets an ini without the section, so it finds no places to apply and the panels stay
  // put.
  EXPECT_FALSE(read.SectionExists("Style"));

  AP_INIState.totalCount = AP_INIState.passCount = 4;
  // The failed reads above matter here: a file that could not be read at the start is refused by
  // the later write, since its contents would be lost unseen.
  EXPECT_FALSE(WriteYieldCounters(counters));
  PanelPlace panels[kStylePanels] = {};
  const platform::WriteResult refused = SaveStyleFile(style, panels, {0, 0, 1000, 700});
  EXPECT_FALSE(refused);
  EXPECT_NE(refused.error.find("could not be read at start"), std::string::npos) << refused.error;
  for (const auto& file : {counters, style}) {
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, off_t{1} << 30) << file;
    // st_blocks counts units of 512 bytes, so fewer than 64 means under 32 KiB on disk. Together
    // with the unchanged size it shows that the hole was not filled.
    EXPECT_LT(st.st_blocks, 64) << file << " still a hole";
  }
  int entries = 0;
  for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(folder.path())) ++entries;
  EXPECT_EQ(entries, 2) << "no copy and no temporary file";
  // A layout file that grew past the limit while the program ran.
  ReadStyleFile(folder.path() / "none.cs", styleNotice);
  // styleNotice still held the notice of the first read, so this also shows that a read of a
  // missing file clears it.
  EXPECT_FALSE(styleNotice);
  EXPECT_FALSE(SaveStyleFile(style, panels, {0, 0, 1000, 700}));
}

// A file that is there but lacks a counter was not written whole by this
// program: it is told, and kept before the first write changes it.
TEST(YieldCounterFile, ACounterMissingFromAFileIsNamedAndTheFileIsKept) {
  platform::SetLocalTimeSource([] { return platform::LocalTime{2026, 12, 14, 10, 15, 0}; });
  // Each row has the file's text, the counters expected after the read, and the part of the notice
  // that names what is missing. An empty file lacks both counters, and NumberOfPass in another
  // section does not count as this one's.
  struct Case {
    const char* before;
    uint32_t total, pass;
    const char* named;
  } cases[] = {
      {"[TestRecord]\r\nTotalTestCount=1000\r\n", 1000, 0, ": no [TestRecord] NumberOfPass."},
      {"[TestRecord]\r\nNumberOfPass=990\r\n", 0, 990, ": no [TestRecord] TotalTestCount."},
      {"", 0, 0, ": no [TestRecord] TotalTestCount, no [TestRecord] NumberOfPass."},
      {"[Other]\r\nNumberOfPass=990\r\n", 0, 0, ": no [TestRecord] TotalTestCount, no [TestRecord] NumberOfPass."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.before);
    TempFolder folder;
    const auto file = folder.path() / "ORVSSD.log";
    Write(file, c.before);
    // A missing counter must become 0 and not stay at this 77.
    AP_INIState.totalCount = AP_INIState.passCount = 77;
    const std::optional<platform::Notice> notice = ReadYieldCounters(file);
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->kind, platform::MessageKind::Warning);
    EXPECT_NE(notice->text.find(c.named), std::string::npos) << notice->text;
    EXPECT_EQ(AP_INIState.totalCount, c.total);
    EXPECT_EQ(AP_INIState.passCount, c.pass);
    // Four runs on top of what was read: a total of 1000 is written as 1004, a missing one as 4.
    AP_INIState.totalCount += 4;
    AP_INIState.passCount += 4;
    ASSERT_TRUE(WriteYieldCounters(file));
    // The copy must hold the text from before the first write, since that write adds the missing
    // counter and the difference could not be seen afterwards.
    EXPECT_EQ(Read(folder.path() / "ORVSSD.log.20261214-101500.orig"), c.before);
    EXPECT_NE(Read(file).find("TotalTestCount=" + std::to_string(c.total + 4) + "\r\n"), std::string::npos);
  }
  platform::SetLocalTimeSource({});
}

// A file that cannot be read holds counters nobody knows: the run counts
// from 0, is told so, and never writes over it, not even once it can be
// read again.
TEST(YieldCounterFile, AFileThatCannotBeReadIsNeverWrittenOver) {
  // Neither is a regular file. Opening a pipe that has no writer normally blocks, so a read that
  // simply opened it and waited would hang here.
  for (const char* what : {"a named pipe", "a folder"}) {
    SCOPED_TRACE(what);
    TempFolder folder;
    const auto file = folder.path() / "ORVSSD.log";
    if (std::string(what) == "a folder") std::filesystem::create_directory(file);
    else ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    AP_INIState.totalCount = AP_INIState.passCount = 77;
    const std::optional<platform::Notice> notice = ReadYieldCounters(file);
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->kind, platform::MessageKind::Warning);
    EXPECT_NE(notice->text.find("cannot be read"), std::string::npos) << notice->text;
    EXPECT_NE(notice->text.find(what), std::string::npos) << notice->text;
    EXPECT_EQ(AP_INIState.totalCount, 0u);
    EXPECT_EQ(AP_INIState.passCount, 0u);

    // Runs are booked so that the write has something to add and is not refused merely for lack of
    // a change.
    AP_INIState.totalCount = AP_INIState.passCount = 4;
    const platform::WriteResult refused = WriteYieldCounters(file);
    EXPECT_FALSE(refused);
    EXPECT_NE(refused.error.find("could not be read at start"), std::string::npos) << refused.error;
    std::error_code ec;
    EXPECT_FALSE(std::filesystem::is_regular_file(file, ec)) << "still " << what;

    // The obstacle gives way to a good file. The refusal must hold all the same: this run began
    // from 0 without seeing the 1000/990, so its counts do not belong to them.
    std::filesystem::remove(file);
    const std::string counted = "[TestRecord]\r\nTotalTestCount=1000\r\nNumberOfPass=990\r\n";
    Write(file, counted);
    EXPECT_FALSE(WriteYieldCounters(file));
    EXPECT_EQ(Read(file), counted);
    int entries = 0;
    for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(folder.path())) ++entries;
    EXPECT_EQ(entries, 1) << "no copy and no temporary file";
  }
}

TEST(LayoutFiles, WriteErrorsAreReturned) {
  TempFolder folder;
  // The empty last part just adds a separator. The folder is never made, so the saves into it have
  // nowhere to write.
  const auto gone = folder.path() / "gone" / "";
  PanelPlace panels[kStylePanels] = {};
  const platform::WriteResult style = SaveStyleFile(gone / "Style.cs", panels, {});
  EXPECT_FALSE(style);
  EXPECT_FALSE(style.error.empty());
  EXPECT_FALSE(WriteYieldCounters(gone / "ORVSSD.log"));
  std::filesystem::create_directory(folder.path() / "ORVSSD.log");  // a folder where the file should be
  EXPECT_FALSE(WriteYieldCounters(folder.path() / "ORVSSD.log"));
}

// The settings record, the flash record, the remembered load, the ini path and the program folder
// are shared by the whole process. They are cleared after each test as well, so that nothing
// reaches tests outside this fixture.
class SaveToolSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::memset(&AP_INIState, 0, sizeof AP_INIState);
    std::memset(&AP_Flash, 0, sizeof AP_Flash);
  }
  void TearDown() override {
    SetUp();
    ForgetSettingsLoad();
    IniFilePath.clear();
    platform::SetProgramFolder({});
  }
  static std::vector<uint8_t> Banks() { return {AP_INIState.MPFwBankSet, AP_INIState.MPFwBankSet + 8}; }
};

// The numbers of the ticked boxes are packed to the front of the list, entries behind them keep
// what they had, and all from the part's count on become 255. With four CEs and boxes 1 and 3
// ticked, 0 1 2 3 becomes 1 3 2 3. The 255 wins over a packed number: with a count of 0 nothing is
// left of the two ticks. A ticked box past the count is still packed, as the last case shows.
TEST_F(SaveToolSettingsTest, PackedLists) {
  struct Case {
    const char* name;
    uint8_t ces;
    std::array<uint8_t, 8> ticked, before, after;
  };
  const Case cases[] = {
      {"all eight", 8, {1, 1, 1, 1, 1, 1, 1, 1}, {9, 9, 9, 9, 9, 9, 9, 9}, {0, 1, 2, 3, 4, 5, 6, 7}},
      {"1 and 3 of four CEs", 4, {0, 1, 0, 1}, {0, 1, 2, 3, 255, 255, 255, 255}, {1, 3, 2, 3, 255, 255, 255, 255}},
      {"no part chosen", 0, {1, 1, 0, 0}, {0, 1, 2, 3, 4, 5, 6, 7}, {255, 255, 255, 255, 255, 255, 255, 255}},
      {"a ticked box past the part's count", 2, {0, 0, 1}, {7, 7, 7, 7, 7, 7, 7, 7}, {2, 7, 255, 255, 255, 255, 255, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AP_Flash.bMPBank = c.ces;
    std::memcpy(AP_INIState.bCEMP_CB, c.ticked.data(), 8);
    std::memcpy(AP_INIState.MPFwBankSet, c.before.data(), 8);
    PackFirmwareBankLists();
    EXPECT_EQ(Banks(), std::vector<uint8_t>(c.after.begin(), c.after.end()));
  }
  // The channel list follows the same rule with four entries: boxes 1 and 2 fill both places that
  // two channels allow, and the rest is 255.
  AP_Flash.bMPChannel = 2;
  const uint8_t channels[4] = {0, 1, 1, 0};
  std::memcpy(AP_INIState.bCHMP_CB, channels, 4);
  PackFirmwareBankLists();
  EXPECT_EQ(std::vector<uint8_t>(AP_INIState.MPFwChannelSet, AP_INIState.MPFwChannelSet + 4),
            (std::vector<uint8_t>{1, 2, 255, 255}));
}

TEST_F(SaveToolSettingsTest, SavesToTheLoadedFileWhereverItIs) {
  // Two folders keep the program's own place apart from that of the settings file, so a save that
  // went to the wrong one shows in the check that the program folder is empty.
  TempFolder program, elsewhere;
  platform::SetProgramFolder(program.path());
  const auto loaded = elsewhere.path() / "Line3.ini";
  Write(loaded, "[Setting]\r\nMPVersion=0\r\n");
  // The save depends on a load that worked, so this must come before SaveMPTINI; the end of the
  // test takes the load back and expects a refusal.
  ASSERT_TRUE(ReadIni(loaded.string()));
  IniFilePath = loaded;  // an absolute Linux path stays as it is
  AP_Flash.bMPBank = 4;
  AP_Flash.bMPChannel = 4;
  // Box 2 is the only one ticked, so entry 0 becomes 2. With four banks, entry 4 is the first past
  // the count and becomes 255.
  AP_INIState.bCEMP_CB[2] = 1;
  ASSERT_TRUE(SaveMPTINI());
  const std::string text = Read(loaded);
  EXPECT_NE(text.find("MPFwBankSet0=2\r\n"), std::string::npos);
  EXPECT_NE(text.find("MPFwBankSet4=255\r\n"), std::string::npos);
  EXPECT_TRUE(std::filesystem::is_empty(program.path()));

  // After a load that failed nothing is written over the file.
  ForgetSettingsLoad();
  EXPECT_FALSE(SaveMPTINI());
  EXPECT_EQ(Read(loaded), text);
}

}  // namespace

// Another user's link as ORVSSD.log in the log folder: the counters are not
// written through it, nor its lock file made beside what it leads to.
TEST(YieldCounterFile, ALinkInItsPlaceIsRefusedAndWhatItLeadsToIsUntouched) {
  // The link has to belong to another user, which takes root to set up; without it the test is
  // skipped, not failed.
  if (!other_user::Available()) GTEST_SKIP() << other_user::kNeedsRoot;
  TempFolder folder;
  const auto logFolder = folder.path() / "log";
  other_user::MakeClosed(logFolder);
  const auto secret = folder.path() / "authorized_keys";
  Write(secret, "ssh-ed25519 AAAA root\n");
  ::chmod(secret.c_str(), 0600);
  const auto file = logFolder / "ORVSSD.log";
  ASSERT_TRUE(other_user::PlantLink(secret, file));
  AP_INIState.totalCount = AP_INIState.passCount = 4;
  const platform::WriteResult refused = WriteYieldCounters(file);
  EXPECT_FALSE(refused);
  EXPECT_NE(refused.error.find("symbolic link"), std::string::npos) << refused.error;
  EXPECT_EQ(Read(secret), "ssh-ed25519 AAAA root\n");
  // The lock file's name is worked out from the link's target here, because a lock taken on the
  // resolved path would have appeared beside it.
  EXPECT_FALSE(std::filesystem::exists(platform::FileLock::LockFileOf(secret)));
  // The link must still be there too: a write that put a new file in its place would have removed
  // it.
  EXPECT_TRUE(std::filesystem::is_symlink(file));
}
