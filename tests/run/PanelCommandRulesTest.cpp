// The rules behind the main window's small commands: the resize places,
// which log files a clear may delete, the program-time rows and the NAND
// index texts.
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>

#include <gtest/gtest.h>

#include "OtherUser.h"
#include "TempFolder.h"
#include "platform/Paths.h"
#include "run/engineering/LogFolderClear.h"
#include "run/engineering/NandIndexText.h"
#include "run/engineering/ProgramTimeRows.h"
#include "run/settings/WindowResize.h"
#include "settings/RDTParam.h"

namespace fs = std::filesystem;

namespace {

TEST(WindowResize, PlacesFollowTheWindowAndDivideTowardZero) {
  ResizeInputs in;
  in.W = 1000, in.H = 700, in.bottomPanelTop = 600, in.bottomPanelWidth = 980, in.prodPanelWidth = 120;
  const ResizePlaces big = MainWindowResize(in);
  // The centred places follow (W - 340) / 2 and (H - 400) / 2: 660 / 2 = 330 and 300 / 2 = 150.
  // The toolbar sits 32 above the bottom panel's 600, and 863 is the pages' width 983 less the
  // production panel's 120.
  EXPECT_EQ(big.backGround2Left, 330);
  EXPECT_EQ(big.backGround2Top, 150);
  EXPECT_EQ(big.backGround3Left, 630);
  EXPECT_EQ(big.backGround3Top, 270);
  EXPECT_EQ(big.toolBarTop, 568);
  EXPECT_EQ(big.toolBarWidth, 980);
  EXPECT_EQ(big.pagesWidth, 983);
  EXPECT_EQ(big.pagesHeight, 526);
  EXPECT_EQ(big.prodPanelLeft, 863);
  // Three less than 340 and 400, so both differences are -3, where truncating and rounding down
  // give different results.
  in.W = 337, in.H = 397;
  const ResizePlaces small = MainWindowResize(in);
  EXPECT_EQ(small.backGround2Left, -1) << "-3 / 2 is -1, not -2";
  EXPECT_EQ(small.backGround2Top, -1);
}

class LogFolderClearTest : public ::testing::Test {
 protected:
  void Write(const std::string& name) {
    // Makes the parent folder first, so names such as "sub/old.txt" work too.
    fs::create_directories((folder_ / name).parent_path());
    std::ofstream(folder_ / name) << "x";
  }
  TempFolder folder_;
};

TEST_F(LogFolderClearTest, OnlyWritableVisibleTextFilesOfTheFolderItself) {
  for (const char* name : {"20261214.txt", "P01_err.txt", "ORVSSD.log", "run.log", ".hidden.txt", "sub/old.txt",
                           "readonly.txt", "notes.TXT"})
    Write(name);
  // A folder whose name ends in .txt must not be taken for a log file.
  fs::create_directory(folder_ / "folder.txt");
  fs::permissions(folder_ / "readonly.txt", fs::perms::owner_write, fs::perm_options::remove);
  fs::create_symlink(folder_ / "run.log", folder_ / "link.txt");
  const auto files = ClearableLogFiles(folder_.path());
  // The order is compared as well; a directory walk promises none, so the list has to come back
  // sorted.
  EXPECT_EQ(files, (std::vector<fs::path>{folder_ / "20261214.txt", folder_ / "P01_err.txt"}));
  EXPECT_EQ(DeleteLogFiles(files), 2u);
  // symlink_status looks at link.txt itself, not at the run.log it points to, so a deleted link
  // would be noticed.
  for (const char* kept : {"ORVSSD.log", "run.log", ".hidden.txt", "sub/old.txt", "readonly.txt", "notes.TXT", "link.txt"})
    EXPECT_TRUE(fs::exists(fs::symlink_status(folder_ / kept))) << kept;
  EXPECT_FALSE(fs::exists(folder_ / "20261214.txt"));
  EXPECT_EQ(DeleteLogFiles({folder_ / "gone.txt"}), 0u) << "a file already gone is counted as not deleted";
}

// A log folder another user could point elsewhere (their link, or a folder
// all may write without the sticky bit) is refused, naming it and why.
TEST_F(LogFolderClearTest, AFolderAnotherUserCouldChooseIsRefused) {
  const fs::path open = folder_ / "open", closed = folder_ / "closed", linked = folder_ / "linked";
  fs::create_directories(open);
  ::chmod(open.c_str(), 0777);
  fs::create_directories(closed);
  ::chmod(closed.c_str(), 0700);
  Write("closed/20261214.txt");
  // The open folder can be tested by any user; the linked one joins the list only where its owner
  // can be changed.
  std::vector<std::pair<fs::path, std::string>> cases = {{open, "others may write its folder"}};
  if (other_user::Available()) {
    ASSERT_EQ(::symlink(closed.c_str(), linked.c_str()), 0);
    ASSERT_EQ(::lchown(linked.c_str(), other_user::kUid, other_user::kUid), 0);
    cases.push_back({linked, "the link " + platform::Quoted(linked) + " on its way belongs to user 1234"});
  }
  for (const auto& [folder, why] : cases) {
    const std::string refusal = LogFolderRefusal(folder, folder_ / "home");
    EXPECT_NE(refusal.find(platform::Quoted(folder) + " is not written into"), std::string::npos) << refusal;
    EXPECT_NE(refusal.find(why), std::string::npos) << refusal;
  }
  // The same folder reached by its own path is accepted, so the refusal above was due to the link.
  // An empty text means no objection.
  EXPECT_EQ(LogFolderRefusal(closed, folder_ / "home"), "");
  // The skip comes last so that the cases that need no root have run by then.
  if (!other_user::Available()) GTEST_SKIP() << other_user::kNeedsRoot << " for another user's link";
}

TEST_F(LogFolderClearTest, RootAndHomeAreRefused) {
  const fs::path home = folder_ / "home";
  fs::create_directories(home / "log");
  EXPECT_NE(LogFolderRefusal("/", home), "");
  // Different spellings of the refused folders: "/tmp/.." is the root, and a trailing slash or
  // "log/.." still means home. A plain comparison of the strings would let these through.
  EXPECT_NE(LogFolderRefusal("/tmp/..", home), "");
  EXPECT_NE(LogFolderRefusal(home.string() + "/", home), "");
  EXPECT_NE(LogFolderRefusal(home / "log" / "..", home), "");
  EXPECT_EQ(LogFolderRefusal(home / "log" / "", home), "");
  EXPECT_NE(ClearLogFilesQuestion(home / "log" / "", 3).find("3 .txt file(s) in " + (home / "log").string()),
            std::string::npos);
  // A Yes sets the counts to 0 as well: the question says so.
  EXPECT_NE(ClearLogFilesQuestion(home / "log", 3).find("Pass/Total counts go back to 0"), std::string::npos);
}

TEST(ProgramTimeRows, BankByBankWithTheThresholdCheckedUnsigned) {
  ProgTimeTable times{};
  for (uint32_t& t : times) t = 100;
  // Two channels, two banks: (0,0), (1,0), (0,1), (1,1), numbered from 1.
  const auto rows = ProgramTimeRows(times, 2, 2, 100);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[1].channel, 1);
  EXPECT_EQ(rows[1].bank, 0);
  EXPECT_EQ(rows[2].channel, 0);
  EXPECT_EQ(rows[2].bank, 1);
  EXPECT_EQ(rows[3].number, 4);
  EXPECT_EQ(rows[0].yield, "--") << "equal to the threshold";

  times = {};
  // An entry of 0 gives no row, so an empty table gives an empty list.
  EXPECT_TRUE(ProgramTimeRows(times, 4, 8, 1).empty());
  // The table is flat with 8 banks to a channel, so channel 1, bank 2 is entry 10. As a signed
  // number this time would be negative.
  times[1 * 8 + 2] = 0x80000000u;  // channel 1, bank 2
  times[3 * 8 + 7] = 50;
  struct Case {
    uint32_t threshold;
    const char* big;
    const char* small;
  };
  // Threshold 0 switches the check off. At 49 both 0x80000000 and 50 are above it; at 0x7FFFFFFF
  // just the first is, which a signed comparison would miss. Nothing exceeds 0xFFFFFFFF, though
  // read as -1 it would mark the 50.
  for (const Case& c : {Case{0, "--", "--"}, Case{49, "Warning", "Warning"}, Case{0x7FFFFFFFu, "Warning", "--"},
                        Case{0xFFFFFFFFu, "--", "--"}}) {
    const auto marked = ProgramTimeRows(times, 4, 8, c.threshold);
    ASSERT_EQ(marked.size(), 2u);
    EXPECT_EQ(marked[0].timeUs, 0x80000000u);
    EXPECT_EQ(marked[0].yield, c.big) << c.threshold;
    EXPECT_EQ(marked[1].yield, c.small) << c.threshold;
  }
  // A setup beyond the table is cut to its 4 x 8.
  EXPECT_EQ(ProgramTimeRows(times, 16, 32, 0).size(), 2u);
}

TEST(NandIndexText, BoundedToTheFieldAndSafeForAFolderName) {
  EXPECT_EQ(NandIndexFieldText(""), "xx");
  EXPECT_EQ(NandIndexFieldText("A1"), "A1");
  EXPECT_EQ(NandIndexFieldText("ab d"), "ab_d");
  // The slash is replaced because it would split the name into folders. Dots may stay within a
  // longer name, but ".." alone would mean the parent folder and becomes "_".
  EXPECT_EQ(NandIndexFieldText("../x"), ".._x");
  EXPECT_EQ(NandIndexFieldText(".."), "_");
  // A field has 6 bytes, which leaves five characters and the terminator.
  EXPECT_EQ(NandIndexFieldText("abcdefgh"), "abcde");

  // Filled with a non-zero byte so that any byte the store leaves untouched shows up in the
  // checks.
  std::memset(AP_RDT_Param.sNandIndex, 0x7E, sizeof AP_RDT_Param.sNandIndex);
  const std::string texts[kNandIndexFields] = {"ABCD", "", "/", "\xE9\xE9\xE9\xE9"};
  StoreNandIndexTexts(texts);
  EXPECT_EQ(std::memcmp(AP_RDT_Param.sNandIndex[0], "ABCD\0", 6), 0) << "four letters and the terminator";
  EXPECT_STREQ(AP_RDT_Param.sNandIndex[1], "xx");
  EXPECT_STREQ(AP_RDT_Param.sNandIndex[2], "_");
  EXPECT_STREQ(AP_RDT_Param.sNandIndex[3], "____");
  EXPECT_EQ(AP_RDT_Param.sNandIndex[1][5], 0) << "the rest of a field is cleared";
  // AP_RDT_Param is global, so the texts are cleared again for the tests that follow.
  std::memset(AP_RDT_Param.sNandIndex, 0, sizeof AP_RDT_Param.sNandIndex);

  EXPECT_EQ(EnabledNandIndexEdits(0), 0);
  EXPECT_EQ(EnabledNandIndexEdits(2), 2);
  // There are four edits, so a larger count is capped at 4.
  EXPECT_EQ(EnabledNandIndexEdits(8), 4);
}

}  // namespace
