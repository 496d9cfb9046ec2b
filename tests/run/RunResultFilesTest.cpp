#include "run/production/RunResultFiles.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "../ScopedEdition.h"
#include "../ScriptedDialogs.h"
#include "../OtherUser.h"
#include "../TempFolder.h"
#include "base/Logger.h"
#include "base/ReportText.h"
#include "platform/AtomicFile.h"
#include "platform/FileLock.h"
#include "platform/LogFile.h"
#include "platform/Paths.h"
#include "platform/TrustedPath.h"
#include "platform/ProgramFolder.h"
#include "platform/WriteFaults.h"
#include "run/production/PanelArrays.h"
#include "run/production/RunController.h"
#include "run/production/RunExitStatus.h"

namespace fs = std::filesystem;

namespace {

std::string ReadWhole(const fs::path& path) {
  std::string text;
  EXPECT_EQ(platform::ReadWholeFile(path, text), platform::ReadStatus::Ok) << path;
  return text;
}

ResultRowText Row(int row) {
  switch (row) {
    case 1: return {"F00", "Flash Module Test"};
    case 10: return {"D00", "Download"};
    case 46: return {"K00", ""};
    case 47: return {"T00", ""};
    default: return {"X" + std::to_string(row), "Item"};
  }
}

class RunResultFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::memset(records_, 0, sizeof records_);
    in_.logFolder = folder_.path();
    in_.resultIni = folder_ / "result.ini";
    in_.dailyLogBase = (folder_ / "20261213").string();
    in_.runStartTime = "2026/12/13 16:00:00\t";
    in_.end = {2026, 12, 13, 16, 5, 9};
    in_.columns = {{1, "Module\t"}, {10, "Down\t"}};
    in_.rowText = Row;
    in_.errorSlot = [this](int, int) { return slot_; };
    in_.options.enOutputAutoMPResult = true;
    in_.options.enTessaryLogResult = true;
    in_.options.pageBytes = 16;
  }
  PortDevInfo_t& Drive(int port, const char* sn, int32_t state) {
    PortDevInfo_t& rec = records_[port];
    CopyTextField(rec.sSN, sn, "sSN");
    CopyTextField(rec.sWWN, "000000001", "sWWN");
    CopyTextField(rec.sDevicePath, "/dev/sg" + std::to_string(port), "path");
    rec.nExecuteStatus = state;
    rec.anItemStatus[1] = 1;
    rec.anItemStatus[10] = state == STATUS_PASS ? 1 : 0;
    in_.ports.push_back(port);
    return rec;
  }

  TempFolder folder_;
  PortDevInfo_t records_[MAX_PORT_NUM];
  uint8_t slot_[ITEM_LOG_SLOT_SIZE] = {};
  RunResultInput in_;
};

const char* kHeader = "  No.\t Port.\t     StartTime \t     EndTime \t SerialNumber\t WWN\tModule\tDown\tResult\tError code\t\r\n";

}  // namespace

TEST_F(RunResultFilesTest, PassAndKilledInDownload) {
  in_.totalCount = 40;
  in_.portConnectedNum = 2;
  Drive(2, "YJ01", STATUS_PASS);
  PortDevInfo_t& killed = Drive(6, "YJ02", STATUS_FAIL);
  killed.anItemStatus[10] = STATUS_RUNNING;  // STOP while Download ran

  const RunResultOutcome out = WriteRunResultFiles(in_, records_);
  ASSERT_TRUE(out.logWritten);
  EXPECT_EQ(ReadWhole(folder_ / "20261213_000.txt"),
            std::string(kHeader) +
                "000039\t000003\t2026/12/13 16:00:00\t2026/12/13 16:05:09\tYJ01\t000000001\tPass\tPass\tPass\t\r\n"
                "000040\t000007\t2026/12/13 16:00:00\t2026/12/13 16:05:09\tYJ02\t000000001\tPass\t----\tFail\tD00\t\r\n");
  EXPECT_EQ(ReadWhole(folder_ / "result.ini"), "[Result]\r\n/dev/sg2=Pass\t\r\n/dev/sg6=(D00) Download Fail\r\n");
  EXPECT_EQ(killed.nFailItem, 10);
  EXPECT_TRUE(fs::exists(folder_ / "MP_YJ01_20261213_160509_PASS.log"));
  EXPECT_TRUE(fs::exists(folder_ / "MP_YJ02_20261213_160509_FAIL.log"));
  EXPECT_TRUE(out.errorFiles.empty());

  // A second run appends below the first and rewrites result.ini whole.
  in_.ports.clear();
  Drive(2, "YJ03", STATUS_PASS);
  WriteRunResultFiles(in_, records_);
  const std::string log = ReadWhole(folder_ / "20261213_000.txt");
  EXPECT_EQ(log.find(kHeader, 1), std::string::npos);
  EXPECT_NE(log.find("\tYJ03\t"), std::string::npos);
  EXPECT_EQ(ReadWhole(folder_ / "result.ini"), "[Result]\r\n/dev/sg2=Pass\t\r\n");
}

// The earlier edition's daily log names its last column "Free" and writes a
// failed drive's result as its state number; result.ini is the same.
TEST_F(RunResultFilesTest, ResultColumnsOfEachEdition) {
  struct Case {
    settings::Edition edition;
    const char* lastHeaderColumn;
    const char* failedResult;
  };
  const Case cases[] = {
      {settings::Edition::Current, "Result\tError code\t\r\n", "\tFail\tD00\t\r\n"},
      {settings::Edition::Earlier, "Result\tFree\t\r\n", "\t-1\tD00\t\r\n"},
  };
  for (const Case& c : cases) {
    SetUp();
    in_.ports.clear();
    const ScopedEdition edition(c.edition);
    const fs::path dailyLog = folder_ / (std::string("20261213") + "_000.txt");
    fs::remove(dailyLog);
    Drive(0, "YJ01", STATUS_PASS);
    Drive(1, "YJ02", STATUS_FAIL).anItemStatus[10] = -1;
    records_[1].nFailItem = 10;
    ASSERT_TRUE(WriteRunResultFiles(in_, records_).logWritten);
    const std::string log = ReadWhole(dailyLog);
    const std::string header = log.substr(0, log.find("\r\n") + 2);
    EXPECT_TRUE(header.ends_with(std::string("Down\t") + c.lastHeaderColumn)) << EditionName(c.edition) << header;
    EXPECT_NE(log.find(std::string("\tYJ01\t000000001\tPass\tPass\tPass\t\r\n")), std::string::npos) << log;
    EXPECT_NE(log.find(std::string("\tYJ02\t000000001\tPass\tFail") + c.failedResult), std::string::npos) << log;
    EXPECT_EQ(ReadWhole(folder_ / "result.ini"), "[Result]\r\n/dev/sg0=Pass\t\r\n/dev/sg1=(D00) Download Fail\r\n");
  }
}

// A drive its watchdog ended while an item ran: the files name that item,
// the panel (which reads nFailItem) keeps the time-out.
TEST_F(RunResultFilesTest, WatchdogKillNamesTheRunningItemAndStatesFiveToEightFail) {
  PortDevInfo_t& hung = Drive(0, "A", STATUS_FAIL);
  hung.anItemStatus[10] = STATUS_RUNNING;
  hung.nErrorCode = hung.nFailItem = ERROR_WATCHDOG_TIMEOUT;
  Drive(1, "B", STATUS_SN_FAIL);
  Drive(2, "C", STATUS_NONE);  // took part, never ran
  WriteRunResultFiles(in_, records_);
  const std::string log = ReadWhole(folder_ / "20261213_000.txt");
  EXPECT_NE(log.find("\tA\t000000001\tPass\t----\tFail\tD00\t\r\n"), std::string::npos) << log;
  EXPECT_EQ(hung.nFailItem, ERROR_WATCHDOG_TIMEOUT);
  EXPECT_NE(log.find("\tB\t000000001\tPass\t----\tSN Fail\t\r\n"), std::string::npos) << log;
  EXPECT_TRUE(fs::exists(folder_ / "MP_A_20261213_160509_FAIL.log"));
  EXPECT_TRUE(fs::exists(folder_ / "MP_B_20261213_160509_FAIL.log"));
  EXPECT_TRUE(fs::exists(folder_ / "MP_C_20261213_160509_FAIL.log"));
  EXPECT_EQ(ReadWhole(folder_ / "result.ini"), "[Result]\r\n/dev/sg0=(D00) Download Fail\r\n/dev/sg1=SN Fail\t\r\n/dev/sg2=----\t\r\n");
}

TEST_F(RunResultFilesTest, TheExitStatusTellsWhetherEveryResultFileWasWritten) {
  BeginRunRecord();
  EXPECT_EQ(AutoExecuteQuitStatus(), kExitRunNotDone);  // nothing written yet
  Drive(0, "A", STATUS_FAIL);                           // a failed drive is a result, not an error
  EXPECT_TRUE(WriteRunResultFiles(in_, records_).allWritten);
  EXPECT_EQ(AutoExecuteQuitStatus(), kExitRunDone);
  NoteRunRefused();  // the run's drive count did not match
  EXPECT_EQ(AutoExecuteQuitStatus(), kExitRunNotDone);

  BeginRunRecord();
  fs::remove(in_.resultIni);
  fs::create_directory(in_.resultIni);  // result.ini cannot be written
  const RunResultOutcome out = WriteRunResultFiles(in_, records_);
  EXPECT_TRUE(out.logWritten);
  EXPECT_FALSE(out.allWritten);
  EXPECT_EQ(AutoExecuteQuitStatus(), kExitRunNotDone);
}

TEST_F(RunResultFilesTest, SameSerialNumbersAndUnsafeTextsGetTheirOwnFiles) {
  Drive(0, "YJ_", STATUS_PASS);
  Drive(1, "YJ_", STATUS_PASS);
  Drive(2, "../x", STATUS_PASS);
  const RunResultOutcome out = WriteRunResultFiles(in_, records_);
  ASSERT_EQ(out.markers.size(), 3u);
  EXPECT_EQ(out.markers[0].filename(), "MP_YJ__20261213_160509_PASS.log");
  EXPECT_EQ(out.markers[1].filename(), "MP_YJ__20261213_160509_PASS(1).log");
  EXPECT_EQ(out.markers[2].parent_path(), folder_.path());
}

TEST_F(RunResultFilesTest, RotatesAtTheLimitAndFindsNoLogToOpen) {
  ASSERT_TRUE(platform::WriteFileAtomically(folder_ / "20261213_000.txt", std::string(kResultLogSizeLimit, 'x')));
  Drive(0, "A", STATUS_PASS);
  RunResultOutcome out = WriteRunResultFiles(in_, records_);
  EXPECT_EQ(out.logIndex, 1);
  EXPECT_EQ(ReadWhole(folder_ / "20261213_001.txt").rfind(kHeader, 0), 0u);
  EXPECT_EQ(fs::file_size(folder_ / "20261213_000.txt"), static_cast<uintmax_t>(kResultLogSizeLimit));

  fs::create_directory(folder_ / "20261213_002.txt");  // cannot be read as a file
  in_.logIndex = 2;
  fs::remove(folder_ / "result.ini");
  ScriptedDialogs dialogs;
  // The box names the file and the reason, and what else the run did not write.
  dialogs.ExpectError("[0]Fail to open/create log file!\n\"" + (folder_ / "20261213_002.txt").string() + "\"" +
                      " is not a regular file (a folder)\nSo the run's other result files were not written either: "
                      "result.ini, 1 marker file.");
  out = WriteRunResultFiles(in_, records_);
  EXPECT_FALSE(out.logWritten);
  EXPECT_FALSE(fs::exists(folder_ / "result.ini"));
}

// Every result file that could not be written is named, with its reason, in
// one box after the others were written.
TEST_F(RunResultFilesTest, FilesThatCannotBeWrittenAreNamedInOneBox) {
  Drive(0, "A", STATUS_PASS);
  PortDevInfo_t& failed = Drive(1, "B", STATUS_FAIL);
  failed.nErrorCode = failed.nFailItem = 10;
  fs::create_directory(in_.resultIni);  // a folder in result.ini's place
  const platform::ScopedWriteFault full(ENOSPC, "Error_");
  const std::string errorFile = (folder_ / "Error_202612131605_02_B.txt").string();
  ScriptedDialogs dialogs;
  dialogs.ExpectError("These result files of the run could not be written:\nCannot write \"" + in_.resultIni.string() +
                      "\" (rename: Is a directory)\nCannot write \"" + errorFile + "\" (write: No space left on device)");
  BeginRunRecord();
  const RunResultOutcome out = WriteRunResultFiles(in_, records_);
  EXPECT_TRUE(out.logWritten);
  EXPECT_FALSE(out.allWritten);
  EXPECT_EQ(out.markers.size(), 2u);
  EXPECT_EQ(AutoExecuteQuitStatus(), kExitRunNotDone);
}

// Another user's link under the daily log's next name, in the log folder:
// the run's rows are not appended to what it leads to, the box says why,
// and no lock file is made beside it.
TEST_F(RunResultFilesTest, ALinkPlantedAsTheDailyLogIsRefusedAndTold) {
  if (!other_user::Available()) GTEST_SKIP() << other_user::kNeedsRoot;
  TempFolder elsewhere;
  const fs::path secret = elsewhere / "authorized_keys";
  ASSERT_TRUE(platform::WriteFileAtomically(secret, std::string_view("ssh-ed25519 AAAA root\n")));
  ::chmod(secret.c_str(), 0600);
  other_user::MakeClosed(folder_.path());
  const fs::path log = folder_ / "20261213_000.txt";
  ASSERT_TRUE(other_user::PlantLink(secret, log));
  ASSERT_TRUE(other_user::PlantLink(elsewhere / "DailyLog", folder_ / "DailyLog"));
  Drive(0, "A", STATUS_PASS);
  ScriptedDialogs dialogs;
  const std::string others = "\nSo the run's other result files were not written either: result.ini, 1 marker file.";
  dialogs.ExpectError("[0]Fail to open/create log file!\nCannot write " + platform::Quoted(log) + ": " +
                      platform::LinkInPlaceRefusal(folder_ / "DailyLog").value_or("") + others);
  const RunResultOutcome out = WriteRunResultFiles(in_, records_);
  EXPECT_FALSE(out.logWritten);
  fs::remove(folder_ / "DailyLog");
  ScriptedDialogs again;
  again.ExpectError("[0]Fail to open/create log file!\n" + platform::LinkInPlaceRefusal(log).value_or("") + others);
  EXPECT_FALSE(WriteRunResultFiles(in_, records_).logWritten);
  EXPECT_EQ(ReadWhole(secret), "ssh-ed25519 AAAA root\n");
  for (const char* lock : {"authorized_keys.lock", "DailyLog.lock"})
    EXPECT_FALSE(fs::exists(elsewhere / lock)) << lock;
}

// A log folder all may write, with its sticky bit: another user's daily
// log and result.ini there (rows of theirs) are not carried into the
// station's files; nothing is written there, and the box names the folder.
TEST_F(RunResultFilesTest, NothingIsWrittenOrCarriedOverInALogFolderOthersMayWrite) {
  if (!other_user::Available()) GTEST_SKIP() << other_user::kNeedsRoot;
  other_user::MakeShared(folder_.path());
  const fs::path daily = folder_ / "20261213_000.txt";
  const std::string theirs = "their row, YJ9999999999, PASS\r\n";
  for (const fs::path& file : {in_.resultIni, daily}) ASSERT_TRUE(other_user::WriteFile(file, theirs, 0666));
  Drive(0, "A", STATUS_PASS);
  ScriptedDialogs dialogs;
  const std::optional<std::string> refused = platform::WriteFolderRefusal(folder_.path());
  ASSERT_TRUE(refused);
  EXPECT_NE(refused->find("others may write it (mode 1777)"), std::string::npos) << *refused;
  dialogs.ExpectError("[0]Fail to open/create log file!\nCannot write " + platform::Quoted(daily) + ": " + *refused +
                      "\nSo the run's other result files were not written either: result.ini, 1 marker file.");
  const RunResultOutcome out = WriteRunResultFiles(in_, records_);
  EXPECT_FALSE(out.logWritten);
  for (const fs::path& file : {in_.resultIni, daily}) {
    struct stat st {};
    ASSERT_EQ(::lstat(file.c_str(), &st), 0) << file;
    EXPECT_EQ(st.st_uid, other_user::kUid) << file;
    EXPECT_EQ(ReadWhole(file), theirs) << file;
  }
}

TEST_F(RunResultFilesTest, ErrorFileOfATableCompare) {
  PortDevInfo_t& rec = Drive(1, "S1", STATUS_FAIL);
  rec.nErrorCode = rec.nFailItem = 10;
  rec.anItemStatus[10] = -1;
  slot_[0] = 0xD2;
  slot_[1] = 2;
  for (int i = 0; i < 12; ++i) slot_[2 + i] = static_cast<uint8_t>(i);
  in_.options.pageBytes = 12;
  const RunResultOutcome out = WriteRunResultFiles(in_, records_);
  ASSERT_EQ(out.errorFiles.size(), 1u);
  EXPECT_EQ(out.errorFiles[0].filename(), "Error_202612131605_02_S1.txt");
  EXPECT_EQ(ReadWhole(out.errorFiles[0]),
            "ch 2 remap table compare fail\r\n"
            "0000 : 00, 01, 02, 03, 04, 05, 06, 07\r\n"
            "0008 : 08, 09, 0A, 0B\r\n");
}

// A run killed while its daily log was saved leaves the log's new text in
// the save's temporary file. At the next start the lines the log lacks are
// added to it when the log is that text's beginning, else kept beside it;
// they are told, never removed; a leftover that holds nothing new goes.
TEST(DailyLogLeftovers, LinesTheLogLacksAreAddedOrKeptBesideIt) {
  const std::string head = std::string(kHeader) + "000001\tL1\r\n";
  struct Case {
    const char* name;
    std::optional<std::string> log;  // none: no log
    std::string leftover;
    std::string logAfter;  // empty: no log
    std::string keptBeside;
    std::string told;  // a part of the box, empty: no box
  };
  const std::string kept = "20261213_000_unsaved-lines.txt";
  const Case cases[] = {
      {"nothing new", head, head, head, "", ""},
      {"killed before its lines", head, head.substr(0, 30), head, "", ""},
      {"lines added", head, head + "000002\tL2\r\n000003\tL3\r\n", head + "000002\tL2\r\n000003\tL3\r\n", "",
       "the 2 result lines it had not saved are now in "},
      {"a new log", std::nullopt, std::string(kHeader) + "000001\tL1\r\n", head, "",
       "the 1 result line it had not saved is now in "},
      {"only the new log's header", std::nullopt, std::string(kHeader).substr(0, 20), "", "", ""},
      {"a line cut short", head, head + "000002\tL2\r\n0000", head, head + "000002\tL2\r\n0000",
       "the last line is cut short"},
      {"the log changed since", head + "000002\tX\r\n", head + "000002\tL2\r\n", head + "000002\tX\r\n",
       head + "000002\tL2\r\n", "the log has changed since"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    const fs::path log = folder / "20261213_000.txt";
    if (c.log) {
      ASSERT_TRUE(platform::WriteFileAtomically(log, *c.log));
    }
    const fs::path leftover = folder / ".20261213_000.txt.tmpAb12Cd";
    ASSERT_TRUE(platform::WriteFileAtomically(leftover, c.leftover));
    const fs::path other = folder / ".result.ini.tmpXy34Zw";  // no daily log's: left to the stale sweep
    ASSERT_TRUE(platform::WriteFileAtomically(other, std::string("[Result]\r\n")));
    const fs::path link = folder / ".20261213_001.txt.tmpLi9kEd";  // a link is no save's temporary file
    fs::create_symlink(leftover, link);

    const DailyLogLeftovers found = KeepDailyLogLeftovers(folder.path());
    EXPECT_FALSE(fs::exists(leftover));
    EXPECT_TRUE(fs::exists(other));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_FALSE(fs::exists(folder / "20261213_001.txt"));
    EXPECT_TRUE(found.spare.empty());
    EXPECT_EQ(fs::exists(log), !c.logAfter.empty());
    if (!c.logAfter.empty()) {
      EXPECT_EQ(ReadWhole(log), c.logAfter);
    }
    EXPECT_EQ(fs::exists(folder / kept), !c.keptBeside.empty());
    if (!c.keptBeside.empty()) {
      EXPECT_EQ(ReadWhole(folder / kept), c.keptBeside);
    }
    const std::optional<platform::Notice> notice = DailyLogLeftoversNotice(found);
    ASSERT_EQ(notice.has_value(), !c.told.empty());
    if (notice) {
      EXPECT_NE(notice->text.find(c.told), std::string::npos) << notice->text;
      EXPECT_NE(notice->text.find("\"" + (c.keptBeside.empty() ? log : folder / kept).string() + "\""), std::string::npos)
          << notice->text;
    }
  }
}

// Lines that cannot be kept anywhere leave the temporary file in place (the
// start's sweep spares it) and the box says so.
TEST(DailyLogLeftovers, ATemporaryFileWhoseLinesCannotBeKeptStays) {
  TempFolder folder;
  fs::create_directory(folder / "20261213_000.txt");  // the log cannot be read
  const fs::path leftover = folder / ".20261213_000.txt.tmpAb12Cd";
  ASSERT_TRUE(platform::WriteFileAtomically(leftover, std::string(kHeader) + "000001\tL1\r\n"));
  const platform::ScopedWriteFault full(ENOSPC, "_unsaved-lines");
  const DailyLogLeftovers found = KeepDailyLogLeftovers(folder.path());
  ASSERT_EQ(found.spare, std::vector<fs::path>{leftover});
  EXPECT_EQ(platform::RemoveStaleTemporaryFiles(folder.path(), 0, found.spare).size(), 0u);
  EXPECT_TRUE(fs::exists(leftover));
  const std::optional<platform::Notice> notice = DailyLogLeftoversNotice(found);
  ASSERT_TRUE(notice);
  EXPECT_NE(notice->text.find("is not a regular file (a folder)"), std::string::npos) << notice->text;
  EXPECT_NE(notice->text.find("\"" + leftover.string() + "\" is left as it is"), std::string::npos) << notice->text;
}

// In a log folder another user could choose (all may write it, without the
// sticky bit) the lines are neither added nor kept beside the log: the
// temporary file stays and the box says why.
TEST(DailyLogLeftovers, NothingIsKeptInAFolderAnotherUserCouldChoose) {
  TempFolder folder;
  ::chmod(folder.path().c_str(), 0777);
  const std::string head = std::string(kHeader) + "000001\tL1\r\n";
  ASSERT_TRUE(platform::WriteFileAtomically(folder / "20261213_000.txt", head));
  const fs::path leftover = folder / ".20261213_000.txt.tmpAb12Cd";
  ASSERT_TRUE(platform::WriteFileAtomically(leftover, head + "000002\tL2\r\n"));
  const DailyLogLeftovers found = KeepDailyLogLeftovers(folder.path());
  EXPECT_EQ(found.spare, std::vector<fs::path>{leftover});
  EXPECT_FALSE(fs::exists(folder / "20261213_000_unsaved-lines.txt"));
  EXPECT_EQ(ReadWhole(folder / "20261213_000.txt"), head);
  const std::optional<platform::Notice> notice = DailyLogLeftoversNotice(found);
  ASSERT_TRUE(notice);
  EXPECT_NE(notice->text.find("others may write its folder " + platform::Quoted(folder.path())), std::string::npos)
      << notice->text;
  EXPECT_NE(notice->text.find(platform::Quoted(leftover) + " is left as it is"), std::string::npos) << notice->text;
}

// A leftover larger than any daily log's save is never read: it stays where
// it is (the sweep spares it), named in the box, and nothing is copied.
TEST(DailyLogLeftovers, ALeftoverPastTheLimitStaysUnreadAndIsNamed) {
  TempFolder folder;
  ASSERT_TRUE(platform::WriteFileAtomically(folder / "20261213_000.txt", std::string(kHeader)));
  const fs::path leftover = folder / ".20261213_000.txt.tmpAb12Cd";
  ASSERT_TRUE(platform::WriteFileAtomically(leftover, std::string(kHeader)));
  fs::resize_file(leftover, uint64_t{1} << 30);  // sparse: a gibibyte that takes no room
  const DailyLogLeftovers found = KeepDailyLogLeftovers(folder.path());
  EXPECT_EQ(found.spare, std::vector<fs::path>{leftover});
  EXPECT_EQ(fs::file_size(leftover), uint64_t{1} << 30);
  EXPECT_FALSE(fs::exists(folder / "20261213_000_unsaved-lines.txt"));
  EXPECT_EQ(ReadWhole(folder / "20261213_000.txt"), kHeader);
  const std::optional<platform::Notice> notice = DailyLogLeftoversNotice(found);
  ASSERT_TRUE(notice);
  EXPECT_NE(notice->text.find("\"" + leftover.string() + "\" has 1073741824 bytes"), std::string::npos) << notice->text;
  EXPECT_NE(notice->text.find("is left as it is"), std::string::npos) << notice->text;
}

// Many leftovers, of several log folders, make one box: how many, where,
// and what became of each kind, the first few named.
TEST(DailyLogLeftovers, ManyLeftoversAreToldInOneBox) {
  TempFolder first, second;
  DailyLogLeftovers found;
  for (int k = 0; k < 40; ++k) {  // new logs: their lines become the logs
    const fs::path leftover = first / FormatText(".20261213_%03d.txt.tmpAb12Cd", k);
    ASSERT_TRUE(platform::WriteFileAtomically(leftover, std::string(kHeader) + "000001\tL1\r\n"));
  }
  ASSERT_TRUE(platform::WriteFileAtomically(first / ".20261214_000.txt.tmpAb12Cd", std::string(kHeader)));  // nothing new
  ASSERT_TRUE(platform::WriteFileAtomically(second / "20261213_000.txt", std::string(kHeader) + "000001\tX\r\n"));
  ASSERT_TRUE(platform::WriteFileAtomically(second / ".20261213_000.txt.tmpAb12Cd",
                                            std::string(kHeader) + "000001\tL1\r\n"));  // the log changed since
  found.Add(KeepDailyLogLeftovers(first.path()));
  found.Add(KeepDailyLogLeftovers(second.path()));
  const std::optional<platform::Notice> notice = DailyLogLeftoversNotice(found);
  ASSERT_TRUE(notice);
  for (const std::string& part :
       {"42 of their temporary files are in \"" + first.path().string() + "\", \"" + second.path().string() + "\".",
        std::string("\n40 now have their result lines in their logs:\n- the 1 result line it had not saved is now in "),
        std::string("\n- and 37 more."), std::string("\n1 left lines its log lacks, kept beside it:\n- "),
        std::string("\n1 held nothing its log lacks and is gone.")})
    EXPECT_NE(notice->text.find(part), std::string::npos) << part << "\n" << notice->text;
  EXPECT_TRUE(fs::exists(first / "20261213_039.txt"));
  // The rest are named in the program's log where it is on, and the box
  // says which it is.
  EXPECT_TRUE(notice->text.ends_with("\nThe program's log is off ([RDSetting] DumpDBG=0), so no list names every "
                                     "one; those kept or left are in the folders above."))
      << notice->text;
  DumpDBG = 1;
  const std::string logged = DailyLogLeftoversNotice(found)->text;
  DumpDBG = 0;
  EXPECT_TRUE(logged.ends_with("\nThe program's log \"" + (platform::ProgramFolder() / "DebugViewLog.txt").string() +
                               "\" names every one."))
      << logged;
}
