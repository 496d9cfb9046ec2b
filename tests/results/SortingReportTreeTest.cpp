// The report tree's folders, names and heads, and the texts a read-out
// makes of a whole-info page.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include <sys/stat.h>

#include "../OtherUser.h"
#include "../TempFolder.h"
#include "platform/WriteFaults.h"
#include "results/SortingLogTexts.h"
#include "results/SortingReportTree.h"
#include "settings/ApIniState.h"
#include "settings/FlashPart.h"

namespace {

namespace fs = std::filesystem;
using namespace results;

// Follows a report tree from its folder name, through the making of its folders and marker, to the
// files and heads written into it. Folder making goes in numbered steps and stops at the first
// that fails, so the tests check the step number together with what is and isn't on disk
// afterwards. Report files hold their text until they are closed and tell a failure through a
// callback. The last tests turn a hand-made whole-info page into log lines, limits and the
// settings echo. A fixed time and port keep every expected folder name constant.
DriveFolderName NameAt(std::string serial) {
  DriveFolderName n;
  n.time.month = 3, n.time.day = 3, n.time.hour = 9, n.time.minute = 5, n.time.second = 7;
  // The port counts from 0 here and from 1 in the name, so this becomes Port01.
  n.port = 0;
  n.serial = std::move(serial);
  return n;
}

TEST(SortingReportTree, PerDriveFolderNames) {
  struct Case {
    std::string serial;
    bool nandIndex, skipSerial;
    const char* expected;
  };
  // Separators, control characters, blanks and a serial of dots must not reach the path as they
  // are, so they turn into underscores. An empty serial becomes one underscore too, which after
  // the joining one gives the double underscore at the end.
  const Case cases[] = {
      {"ABC", false, false, "0303_090507_Port01_ABC"},
      {"ABC", false, true, "0303_090507_Port01"},
      {"ABC", true, true, "0303_090507_Port01_ABC_a_c_b_"},  // the index wins over the skip; an empty one stays empty
      {"A/B\\C", false, false, "0303_090507_Port01_A_B_C"},
      {"..", false, false, "0303_090507_Port01__"},
      {std::string("S\x01N\t1 2"), false, false, "0303_090507_Port01_S_N_1_2"},
      {"", false, false, "0303_090507_Port01__"},
  };
  for (const Case& c : cases) {
    DriveFolderName n = NameAt(c.serial);
    n.withNandIndex = c.nandIndex, n.skipSerial = c.skipSerial;
    // The name takes the middle two entries in swapped order, a, c, b, and the empty fourth one
    // leaves just its underscore at the end.
    n.nandIndex = {"a", "b", "c", ""};
    EXPECT_EQ(PerDriveFolderName(n), c.expected) << c.serial;
  }
}

// The per-drive path may be 200 characters with its closing '/'; one more
// is refused once the folder has been made.
TEST(SortingReportTree, PathLengthIsTestedAfterTheFolderIsMade) {
  TempFolder temp;
  for (size_t length : {kMaxReportPathLength, kMaxReportPathLength + 1}) {
    SCOPED_TRACE(length);
    const fs::path program = temp.path() / std::to_string(length);
    fs::create_directories(program);
    // These are all the parts of the path except the serial, which is then padded with S to reach
    // the wanted length exactly.
    const std::string fixed = (program / "Sorting_Log").string() + "/" + "0303_090507_Port01_" + "/";
    // The subtraction below is unsigned and would wrap to a huge serial if the temporary folder's
    // own path were already too long.
    ASSERT_LT(fixed.size(), length);
    const DriveFolderName n = NameAt(std::string(length - fixed.size(), 'S'));
    const FolderOutcome made = MakeReportFolders(program, n, false);
    EXPECT_EQ(made.drivePathLength, length);
    EXPECT_TRUE(fs::is_directory(made.folders.drive));
    if (length == kMaxReportPathLength) {
      EXPECT_FALSE(made.failure);
      EXPECT_TRUE(fs::is_directory(made.folders.sortingLogNg));
    } else {
      ASSERT_TRUE(made.failure);
      EXPECT_EQ(made.failure->step, 2);
      EXPECT_EQ(made.failure->message, "Path length too long!");
      EXPECT_EQ(made.failure->logLine, "create dir Fail(02) !!\n");
      // ECC_INFO belongs to a later step, so its absence shows that the steps ended at the length
      // test.
      EXPECT_FALSE(fs::exists(made.folders.drive + "ECC_INFO"));
    }
  }
}

TEST(SortingReportTree, RawDataFolderOnlyWhenAsked) {
  TempFolder temp;
  for (bool raw : {false, true}) {
    // The time is fixed, so different serials are what keep the two runs in separate folders.
    DriveFolderName n = NameAt(raw ? "RAW" : "NORAW");
    const FolderOutcome made = MakeReportFolders(temp.path(), n, raw);
    ASSERT_FALSE(made.failure);
    EXPECT_EQ(fs::exists(made.folders.drive + "Raw_Data"), raw);
  }
}

// A file where a folder should be stops the steps at that folder.
TEST(SortingReportTree, FolderThatCannotBeMadeNamesItsStep) {
  TempFolder temp;
  const DriveFolderName n = NameAt("X");
  const std::string drive = (temp.path() / "Sorting_Log" / PerDriveFolderName(n)).string();
  fs::create_directories(drive);
  // The drive folder made beforehand is no obstacle, since an existing folder is accepted. The
  // plain file can't serve as one, and that is what fails the step.
  std::ofstream(drive + "/All_BadBlock") << "in the way";
  const FolderOutcome made = MakeReportFolders(temp.path(), n, false);
  ASSERT_TRUE(made.failure);
  EXPECT_EQ(made.failure->step, 5);
  EXPECT_EQ(made.failure->message, "") << "the box names the folder itself";
  EXPECT_EQ(made.failure->error, TreeNotWrittenText(drive + "/", "Cannot create \"" + drive +
                                                                    "/All_BadBlock/\" (a file is in its place)"));
  // ECC_INFO was made by an earlier step and stays; a failure at this point does not undo the
  // folders before it.
  EXPECT_TRUE(fs::is_directory(drive + "/ECC_INFO"));
}

// No tree is written without its marker: a marker the disk refuses takes the
// folder just made with it, and the failure names the folder and the reason.
TEST(SortingReportTree, MarkerThatCannotBeWrittenLeavesNoTree) {
  TempFolder temp;
  const DriveFolderName n = NameAt("M");
  const std::string drive = (temp.path() / "Sorting_Log" / PerDriveFolderName(n)).string() + "/";
  for (const int error : {ENOSPC, EROFS}) {
    SCOPED_TRACE(error);
    // The fault lasts for one pass of the loop. Both passes use the same folder name, so the
    // second also relies on the first having left nothing behind.
    const platform::ScopedWriteFault fault(error, kIncompleteMarkerName);
    const FolderOutcome made = MakeReportFolders(temp.path(), n, true);
    ASSERT_TRUE(made.failure);
    EXPECT_EQ(made.failure->step, 1);
    EXPECT_EQ(made.failure->message, "");
    EXPECT_EQ(made.failure->error.rfind("The report in \"" + drive + "\" could not be written whole.\n", 0), 0u)
        << made.failure->error;
    EXPECT_NE(made.failure->error.find(std::strerror(error)), std::string::npos) << made.failure->error;
    EXPECT_FALSE(fs::exists(drive));
  }
}

TEST(SortingReportTree, ReportFileIsWrittenWholeOnCloseAndToldOnceWhenItCannotBe) {
  TempFolder temp;
  {
    ReportFile f(temp.path() / "a.ms1", {});
    f.Write("one\r\n");
    f.Printf("%d\n", 2);
    // Nothing is on disk while the object lives; the end of the scope closes the file and writes
    // both pieces in one go.
    EXPECT_FALSE(fs::exists(temp.path() / "a.ms1"));
  }
  std::ifstream in(temp.path() / "a.ms1", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "one\r\n2\n");
  // The callback keeps references to these two, so they are declared before the report file and
  // outlive it: its destructor closes the file as well.
  int told = 0;
  std::string why;
  ReportFile bad(temp.path() / "missing" / "b.ms1", [&](const std::string&, const std::string& error) {
    ++told;
    why = error;
  });
  bad.Write("x");
  EXPECT_FALSE(bad.Close());
  EXPECT_TRUE(bad.Close());  // closed: nothing more to tell
  EXPECT_EQ(told, 1);
  EXPECT_NE(why.find(std::strerror(ENOENT)), std::string::npos) << why;
}

// Another user's links planted beside the program, in a folder all may
// write: one at the report tree's folder would lead the whole tree into a
// folder only root may enter, one at a report file's name to a file only
// root may read. Both are refused, naming the link; nothing is written
// where they lead.
TEST(SortingReportTree, AnotherUsersLinkInTheTreeIsRefused) {
  // Making files that belong to another user takes root, so the test is skipped for everyone else.
  if (!other_user::Available()) GTEST_SKIP() << other_user::kNeedsRoot;
  TempFolder temp;
  const fs::path program = temp / "program", closed = temp / "closed", secret = temp / "secret";
  other_user::MakeShared(program);
  fs::create_directories(closed);
  ::chmod(closed.c_str(), 0700);
  std::ofstream(secret) << "root only";
  ::chmod(secret.c_str(), 0600);

  ASSERT_TRUE(other_user::PlantLink(closed, program / "Sorting_Log"));
  const FolderOutcome made = MakeReportFolders(program, NameAt("L"), false);
  ASSERT_TRUE(made.failure);
  // Step 0 is the Sorting_Log folder itself, so the link is met before anything is made below it.
  EXPECT_EQ(made.failure->step, 0);
  EXPECT_NE(made.failure->error.find("the link \"" + (program / "Sorting_Log").string() + "\" on its way belongs to user 1234"),
            std::string::npos)
      << made.failure->error;
  EXPECT_TRUE(fs::is_empty(closed));

  const fs::path name = program / "L_TotalResult.ms1";
  ASSERT_TRUE(other_user::PlantLink(secret, name));
  std::string why;
  // The constructor reports nothing; the refusal comes at Close, when the held text would be
  // written.
  ReportFile report(name, [&](const std::string&, const std::string& error) { why = error; });
  report.Write("rows");
  EXPECT_FALSE(report.Close());
  EXPECT_NE(why.find("\"" + name.string() + "\" is a symbolic link"), std::string::npos) << why;
  std::ifstream in(secret, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "root only");
  struct stat st {};
  ASSERT_EQ(::stat(secret.c_str(), &st), 0);
  // The content and the permission bits are both compared, because a write through the link could
  // have changed either. The mask drops the file-type bits from the mode.
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST(SortingReportTree, CapacitySettingOfAPureSlcPart) {
  // The settings are globals shared with other tests, so they are copied here and put back at the
  // end. The checks between use EXPECT, which carries on after a failure, so the restore is still
  // reached.
  const AP_Flash_t flash = AP_Flash;
  const uint8_t pure = AP_INIState.bEnPureSLC;
  AP_Flash.wBlockPages = 384;
  // The page count is divided by bNandType + 1: 384 / 3 = 128 here, and 384 / 4 = 96 once the type
  // is 3.
  AP_Flash.bNandType = 2;
  AP_INIState.bEnPureSLC = 1;
  const std::string text = CapacitySettingText();
  EXPECT_NE(text.find("[AP_INIState]\nwPagesNum=128\nfIDEMACapacity="), std::string::npos) << text;
  AP_Flash.bNandType = 3;
  EXPECT_NE(CapacitySettingText().find("wPagesNum=96\n"), std::string::npos);
  AP_Flash = flash;
  AP_INIState.bEnPureSLC = pure;
}

TEST(SortingReportTree, Heads) {
  const ReportGeometry g{4, 8, 2, 1010, 10};
  EXPECT_EQ(AllBadHead(g),
            "TOTAL CH: 4, TOTAL BK: 8, 2 LUN, TOTAL BLK: 1010, EXTEND BLK: 10\r\n"
            "====================All Bad====================\r\n");
  const std::string total = TotalResultHead(g);
  // The lone carriage return before "Total CH" is part of the expected text, so tidying the line
  // ends would break the match.
  EXPECT_NE(total.find(std::string(74, '=') + "\r\n\rTotal CH: 4, Total BK: 8, 2 LUN, Total BLKs(+Extend): 1010, "
                                                 "ExtendBLKs: 10\r\n" +
                       std::string(74, '=') + "\r\n\r\nResult\t"),
            std::string::npos);
  EXPECT_TRUE(total.ends_with(std::string(217, '-') + "\r\n"));
  // The arguments are bank 3, LUN 1 and channel 2. The two kinds of file differ in the case of BK
  // and CH as well as in the extension, which matters where file names are case-sensitive.
  EXPECT_EQ(SortingLogFileName("A/B", 3, 1, 2), "A_B_S_BK3(1)CH2.ms1");
  EXPECT_EQ(FactoryFileName("S", 3, 1, 2), "S_F_Bk3(1)Ch2.ms0");
}

// ---- whole-info texts ----

std::vector<uint8_t> WholeInfo() {
  // The page starts zeroed, so fields a test does not set read as 0 or as empty text.
  std::vector<uint8_t> p(4704, 0);
  std::memcpy(&p[64], "S10007", 6);
  p[70] = 0xAA;
  // Byte 152 is the erase-fail limit per plane and byte 168 the bad-block limit per drive, as the
  // limits checked further down show.
  p[152] = 5;
  p[168] = 200;
  return p;
}

TEST(SortingLogTexts, FirmwareVersionLine) {
  std::vector<uint8_t> p = WholeInfo();
  EXPECT_NE(MakeDieLogHead(p, 0, false, 2, false).text.find("Sorting FIRMWARE VERSION : S10007\r\n"),
            std::string::npos);
  // With the 0xAA after the sixth character gone, the label changes to the other spelling. The
  // version still ends after six characters, so X and Y are not printed.
  p[70] = 'X', p[71] = 'Y';
  EXPECT_NE(MakeDieLogHead(p, 0, false, 2, false).text.find("Sorting FIRMWARE VERVION : S10007\r\n"),
            std::string::npos);
}

TEST(SortingLogTexts, HeadLinesByCase) {
  std::vector<uint8_t> p = WholeInfo();
  const std::string plain = MakeDieLogHead(p, 7, false, 2, false).text;
  EXPECT_TRUE(plain.starts_with("Factory Bad Blocks: 7\r\n" + std::string(55, '-') + "\r\n"));
  EXPECT_EQ(plain.find("Sfr"), std::string::npos);
  EXPECT_EQ(plain.find("[Inherit Mode]"), std::string::npos);
  EXPECT_NE(plain.find("Remap Result (Per Drive) = 0x0\r\n"), std::string::npos);
  // Slots are three bytes each from 1280: a signed number, then the value low byte first. 0xFE is
  // -2, and 0x34, 0x12 make 0x1234 = 4660. Slots left at zero print no line, which is why the
  // plain head has none.
  p[1280 + 3] = 0xFE, p[1281 + 3] = 0x34, p[1282 + 3] = 0x12;  // slot 1: number -2
  const std::string withSfr = MakeDieLogHead(p, 0, true, 2, true).text;
  EXPECT_NE(withSfr.find("Sfr-2 = 4660(0x1234)\r\n"), std::string::npos);
  EXPECT_NE(withSfr.find("[Inherit Mode]\r\n"), std::string::npos);
  EXPECT_EQ(withSfr.find("Remap Result"), std::string::npos) << "not in the earlier edition";
  const DieLogHead head = MakeDieLogHead(p, 0, false, 2, false);
  EXPECT_EQ(head.limits.badPerDrive, 200);
  EXPECT_EQ(head.limits.eraseFailPerPlane, 5);
}

TEST(SortingLogTexts, SettingsEcho) {
  const std::vector<uint8_t> p = WholeInfo();
  const auto lines = SettingsEchoLines(p, 1, false);
  int eraseLines = 0;
  for (const auto& l : lines) eraseLines += l.text == "Erase Fail Th = 5";
  // The one limit byte is echoed on two lines, so both have to follow it.
  EXPECT_EQ(eraseLines, 2);
  EXPECT_EQ(lines[8].text, "MLC LDPC Threshold = 0");
  EXPECT_EQ(lines[1].text, "= GDP: ") << "a NUL among the characters ends the line";
  // This edition's echo is four lines shorter, so a line's index in one list need not fit the
  // other.
  EXPECT_EQ(SettingsEchoLines(p, 2, true).size() + 4, lines.size());
  // The view splits the version after its first and third characters, S, 10 and 007, and passes
  // the closing 0xAA through unchanged.
  EXPECT_EQ(RdtVersionView(p), " S 10_007\xAA");
}

}  // namespace
