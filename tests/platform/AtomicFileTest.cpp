#include "platform/AtomicFile.h"

#include <algorithm>
#include <cstdio>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "OtherUser.h"
#include "TempFolder.h"
#include "platform/WriteFaults.h"

using namespace platform;

TEST(AtomicFile, ReplacesContentAndLeavesNoTemporaryFile) {
  // Flushed or not, the file is replaced whole under its name.
  using Writer = WriteResult (*)(const std::filesystem::path&, std::string_view);
  for (Writer write : {Writer{WriteFileAtomically}, Writer{WriteFileUnflushed}}) {
    TempFolder tmp;
    const auto target = tmp / "ZARODU.ini";
    std::ofstream(target) << "old content that is longer";
    ASSERT_TRUE(write(target, std::string_view("new\r\n")));

    std::string read;
    ASSERT_EQ(ReadWholeFile(target, read), ReadStatus::Ok);
    EXPECT_EQ(read, "new\r\n");
    int entries = 0;
    for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(tmp.path())) ++entries;
    EXPECT_EQ(entries, 1);
    EXPECT_TRUE(FlushFileSystemOf(tmp.path()));
  }
}

// The last look before the rename sees the temporary file and the backup
// written; its refusal is the write's error, and the file in place stays.
TEST(AtomicFile, ALastLookBeforeTheRenameMayRefuseTheSave) {
  TempFolder tmp;
  const auto target = tmp / "ZARODU.ini", backup = tmp / "ZARODU.ini.bak";
  std::ofstream(target) << "another program's";
  int temporaries = 0;
  const auto look = [&]() -> std::optional<std::string> {
    for (auto& e : std::filesystem::directory_iterator(tmp.path()))
      temporaries += IsAtomicWriteTemporaryName(e.path().filename().string()) ? 1 : 0;
    return "changed meanwhile";
  };
  const std::string_view mine = "mine";
  const WriteResult refused = WriteResolvedFileKeepingBackup(
      target, target, std::span(reinterpret_cast<const uint8_t*>(mine.data()), mine.size()), backup, look);
  EXPECT_FALSE(refused);
  EXPECT_EQ(refused.error, "changed meanwhile");
  EXPECT_EQ(temporaries, 1);
  std::string read;
  ASSERT_EQ(ReadWholeFile(target, read), ReadStatus::Ok);
  EXPECT_EQ(read, "another program's");
  int entries = 0;
  for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(tmp.path())) ++entries;
  EXPECT_EQ(entries, 2) << "the file and its backup, no temporary file";
}

TEST(AtomicFile, FailureIsReportedAndTheOldFileStays) {
  TempFolder tmp;
  const auto target = tmp / "missing-folder" / "result.ini";
  for (const WriteResult& result :
       {WriteFileAtomically(target, std::string_view("x")), WriteFileUnflushed(target, std::string_view("x")),
        FlushFileSystemOf(target)}) {
    EXPECT_FALSE(result.ok);
    EXPECT_NE(result.error.find("result.ini"), std::string::npos);
  }
}

TEST(AtomicFile, AnInjectedFullOrReadOnlyDiskFailsTheWriteAndKeepsTheFile) {
  for (int error : {ENOSPC, EROFS}) {
    TempFolder tmp;
    const auto target = tmp / "ZARODU.ini";
    std::ofstream(target) << "kept";
    {
      ScopedWriteFault fault(error, "ZARODU");
      const WriteResult result = WriteFileAtomically(target, std::string_view("new"));
      EXPECT_FALSE(result.ok);
      EXPECT_NE(result.error.find(std::strerror(error)), std::string::npos) << result.error;
      EXPECT_TRUE(WriteFileAtomically(tmp / "other.ini", std::string_view("x")));  // another path writes
    }
    std::string read;
    ASSERT_EQ(ReadWholeFile(target, read), ReadStatus::Ok);
    EXPECT_EQ(read, "kept");
    EXPECT_TRUE(WriteFileAtomically(target, std::string_view("new")));  // the fault ended with its scope
  }
}

TEST(AtomicFile, ReadTellsMissingFromUnreadable) {
  TempFolder tmp;
  std::string out;
  EXPECT_EQ(ReadWholeFile(tmp / "none", out), ReadStatus::Missing);
  EXPECT_EQ(ReadWholeFile(tmp.path(), out), ReadStatus::Unreadable);  // a folder
}

// A file past the caller's limit is refused from its size, unread: a hole
// of 1 GiB is told as fast as a small file.
TEST(AtomicFile, ReadRefusesAFilePastItsLimit) {
  TempFolder tmp;
  const auto huge = tmp / "huge";
  { std::ofstream create(huge); }
  std::filesystem::resize_file(huge, uint64_t{1} << 30);
  std::string out = "before", error;
  EXPECT_EQ(ReadWholeFile(huge, out, &error, 4096), ReadStatus::Unreadable);
  EXPECT_EQ(error, "\"" + huge.string() + "\" has 1073741824 bytes, more than the 4096 such a file may have");
  EXPECT_EQ(out, "before");
  std::ofstream(tmp / "small") << "12345";
  EXPECT_EQ(ReadWholeFile(tmp / "small", out, &error, 5), ReadStatus::Ok);
  EXPECT_EQ(out, "12345");
}

// A folder in the place of a file saved with a backup: the error says so,
// not an error that no call returned.
TEST(AtomicFile, AFolderInPlaceOfAFileWithABackupIsNamed) {
  TempFolder tmp;
  const auto target = tmp / "ZARODU.ini";
  std::filesystem::create_directory(target);
  const std::string bytes = "[Setting]\r\n";
  const WriteResult saved = WriteFileAtomicallyKeepingBackup(
      target, std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), tmp / "ZARODU.ini.bak");
  EXPECT_FALSE(saved);
  EXPECT_NE(saved.error.find("\"" + target.string() + "\" is not a regular file (a folder)"), std::string::npos) << saved.error;
  EXPECT_EQ(saved.error.find("Input/output error"), std::string::npos) << saved.error;
  EXPECT_TRUE(std::filesystem::is_directory(target));
}

TEST(AtomicFile, BoundedReadFillsTheBufferOnlyWithAFileThatFits) {
  TempFolder tmp;
  std::ofstream(tmp / "four") << "abcd";
  ASSERT_EQ(::mkfifo((tmp / "fifo").c_str(), 0600), 0);
  struct Case {
    const char* what;
    std::filesystem::path file;
    size_t bufferSize;
    uint64_t minimum;
    BoundedReadStatus status;
    std::string buffer;  // afterwards; it starts as dots
  };
  const Case cases[] = {
      {"fits", tmp / "four", 6, 0, BoundedReadStatus::Read, "abcd.."},
      {"exactly fits", tmp / "four", 4, 4, BoundedReadStatus::Read, "abcd"},
      {"too large", tmp / "four", 3, 0, BoundedReadStatus::TooLarge, "..."},
      {"too short", tmp / "four", 6, 5, BoundedReadStatus::TooShort, "......"},
      {"missing", tmp / "none", 6, 0, BoundedReadStatus::Unreadable, "......"},
      {"a folder", tmp.path(), 6, 0, BoundedReadStatus::Unreadable, "......"},
      {"a named pipe, never waited on", tmp / "fifo", 6, 0, BoundedReadStatus::Unreadable, "......"},
  };
  for (const Case& c : cases) {
    std::string buffer(c.bufferSize, '.');
    const BoundedRead read =
        ReadFileInto(c.file, std::span(reinterpret_cast<uint8_t*>(buffer.data()), buffer.size()), c.minimum);
    EXPECT_EQ(read.status, c.status) << c.what;
    EXPECT_EQ(buffer, c.buffer) << c.what;
    if (c.file == tmp / "four") {
      EXPECT_EQ(read.size, 4u) << c.what;
    }
  }
}

TEST(AtomicFile, StaleTemporaryFilesOfOurPatternAreRemovedAndNothingElse) {
  TempFolder tmp;
  std::filesystem::create_directories(tmp / "log" / "2026");
  const std::vector<std::string> stale = {".ZARODU.ini.tmpAb12Cd", "log/.result.ini.tmp000000",
                                          "log/2026/.MP_X_PASS.log.tmpzzzzzz"};
  const std::vector<std::string> kept = {"ZARODU.ini", ".ZARODU.ini.tmp12345", ".hidden", "x.tmpAb12Cd",
                                         ".ZARODU.ini.tmpAb-2Cd", "log/daily_000.txt"};
  // Left from an earlier session: older than any save takes.
  const auto earlier = std::filesystem::file_time_type::clock::now() - std::chrono::minutes(10);
  for (const auto& name : stale) std::ofstream(tmp / name) << "x";
  for (const auto& name : kept) std::ofstream(tmp / name) << "x";
  for (const auto& name : stale) std::filesystem::last_write_time(tmp / name, earlier);
  for (const auto& name : kept) std::filesystem::last_write_time(tmp / name, earlier);
  std::filesystem::create_directories(tmp / ".dir.tmpAAAAAA");  // a folder is never ours

  EXPECT_EQ(RemoveStaleTemporaryFiles(tmp.path()).size(), 1u);  // the folder itself only
  EXPECT_EQ(RemoveStaleTemporaryFiles(tmp / "log", 1).size(), 2u);
  for (const auto& name : stale) EXPECT_FALSE(std::filesystem::exists(tmp / name)) << name;
  for (const auto& name : kept) EXPECT_TRUE(std::filesystem::exists(tmp / name)) << name;
  EXPECT_TRUE(std::filesystem::is_directory(tmp / ".dir.tmpAAAAAA"));
}

// Another station's save in progress in a shared folder: a temporary file
// younger than any save takes, or one beside a file whose lock another
// program holds (a save stopped however long), is left; the same file
// older and unlocked is a killed save's and goes.
TEST(AtomicFile, TheSweepLeavesAnotherProgramsSaveInProgress) {
  TempFolder tmp;
  const auto old = std::filesystem::file_time_type::clock::now() - std::chrono::minutes(10);
  const auto young = tmp / ".shared.ini.tmpYoung1", locked = tmp / ".ZARODU.ini.tmpL0cked";
  std::ofstream(young) << "x";
  std::ofstream(locked) << "x";
  std::filesystem::last_write_time(locked, old);
  const auto lockFile = tmp / "ZARODU.ini.lock";
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t another = ::fork();
  if (another == 0) {
    ::flock(::open(lockFile.c_str(), O_RDWR | O_CREAT, 0644), LOCK_EX);
    ::write(ready[1], "x", 1);
    ::pause();
    ::_exit(0);
  }
  char byte;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  EXPECT_TRUE(RemoveStaleTemporaryFiles(tmp.path()).empty());
  EXPECT_TRUE(std::filesystem::exists(young));
  EXPECT_TRUE(std::filesystem::exists(locked));
  ::kill(another, SIGKILL);
  ::waitpid(another, nullptr, 0);
  ::close(ready[0]);
  ::close(ready[1]);
  std::filesystem::last_write_time(young, old);
  EXPECT_EQ(RemoveStaleTemporaryFiles(tmp.path()).size(), 2u);
  EXPECT_FALSE(std::filesystem::exists(locked));
}

// The start's sweep on a log folder of many files, named twice (a link):
// each folder is read once, and only the leftovers' names are looked at.
TEST(AtomicFile, TheSweepReadsEachFolderOnceAndLooksAtLeftoverNamesOnly) {
  TempFolder tmp;
  std::filesystem::create_directories(tmp / "log" / "2026");
  std::filesystem::create_directory_symlink(tmp / "log", tmp / "same-log");
  const std::vector<std::string> stale = {".ZARODU.ini.tmpAb12Cd", "log/.MP_X_PASS.log.tmpzzzzzz",
                                          "log/2026/.result.ini.tmp000000"};
  const auto earlier = std::filesystem::file_time_type::clock::now() - std::chrono::minutes(10);
  for (const auto& name : stale) {
    std::ofstream(tmp / name) << "x";
    std::filesystem::last_write_time(tmp / name, earlier);
  }
  for (int i = 0; i < 300; ++i) std::ofstream(tmp / "log" / ("TablePages_" + std::to_string(i) + ".raw"));
  std::map<std::filesystem::path, int> reads;
  std::vector<std::filesystem::path> looked;
  SetSweepWatchForTests([&](SweepStep step, const std::filesystem::path& path) {
    if (step == SweepStep::ReadFolder) ++reads[std::filesystem::canonical(path)];
    else looked.push_back(path);
  });
  SweepBudget budget;
  const TemporaryFiles files = FindTemporaryFiles({{tmp.path(), 0}, {tmp / "log", 2}, {tmp / "same-log/", 2}}, budget);
  const auto removed = RemoveStaleTemporaryFiles(files, {}, budget);
  SetSweepWatchForTests({});

  EXPECT_EQ(removed.size(), stale.size());
  for (const auto& name : stale) EXPECT_FALSE(std::filesystem::exists(tmp / name)) << name;
  EXPECT_EQ(reads.size(), 3u);  // the folder, log and log/2026
  for (const auto& [folder, times] : reads) EXPECT_EQ(times, 1) << folder;
  for (const auto& path : looked) EXPECT_TRUE(IsAtomicWriteTemporaryName(path.filename().string())) << path;
  EXPECT_EQ(looked.size(), stale.size());
  EXPECT_FALSE(budget.Ended());
}

// A stop asked (an end signal) ends the sweep where it is: no folder more is
// read and nothing more removed. A limit reached ends the walk, but what it
// found still goes.
TEST(AtomicFile, TheSweepEndsOnAStopAndAtItsLimit) {
  struct Case {
    const char* what;
    bool stop;
    size_t limit;
  };
  for (const Case& c : {Case{"stop asked", true, kSweepEntryLimit}, Case{"limit reached", false, 20}}) {
    TempFolder tmp;
    std::filesystem::create_directories(tmp / "sub");
    for (int i = 0; i < 100; ++i) std::ofstream(tmp / ("file" + std::to_string(i)));
    const auto leftover = tmp / "sub" / ".x.ini.tmpAAAAAA";
    std::ofstream(leftover) << "x";
    std::filesystem::last_write_time(leftover, std::filesystem::file_time_type::clock::now() - std::chrono::minutes(10));
    int asked = 0, reads = 0;
    SetSweepWatchForTests([&](SweepStep step, const std::filesystem::path&) { reads += step == SweepStep::ReadFolder; });
    SweepBudget budget([&] { return c.stop && ++asked > 10; }, c.limit);
    const TemporaryFiles files = FindTemporaryFiles({{tmp.path(), 1}}, budget);
    const auto removed = RemoveStaleTemporaryFiles(files, {}, budget);
    SetSweepWatchForTests({});
    EXPECT_TRUE(budget.Ended()) << c.what;
    EXPECT_LE(budget.Entries(), 20u) << c.what;
    EXPECT_EQ(reads, 1) << c.what << ": the subfolder is never read";
    EXPECT_TRUE(removed.empty()) << c.what;
    EXPECT_TRUE(std::filesystem::exists(leftover)) << c.what;
  }
  // What the walk found before its limit goes all the same.
  TempFolder tmp;
  const auto leftover = tmp / ".y.ini.tmpBBBBBB";
  std::ofstream(leftover) << "x";
  std::filesystem::last_write_time(leftover, std::filesystem::file_time_type::clock::now() - std::chrono::minutes(10));
  SweepBudget one({}, 1);
  const TemporaryFiles files = FindTemporaryFiles({{tmp.path(), 0}}, one);
  EXPECT_EQ(RemoveStaleTemporaryFiles(files, {}, one).size(), 1u);
}

TEST(AtomicFile, PrivateFoldersAreFreshAndOwnerOnly) {
  TempFolder tmp;
  std::string error;
  const auto a = MakePrivateFolder(tmp.path(), "peltrix-diskformat.", &error);
  const auto b = MakePrivateFolder(tmp.path(), "peltrix-diskformat.", &error);
  ASSERT_FALSE(a.empty()) << error;
  ASSERT_FALSE(b.empty()) << error;
  EXPECT_NE(a, b);
  struct stat st {};
  ASSERT_EQ(::stat(a.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_TRUE(MakePrivateFolder(tmp / "missing", "x.", &error).empty());
  EXPECT_FALSE(error.empty());
}

// A save killed at its last rename leaves the backup as a second name of the
// target; the next save must still keep the old file and leave nothing behind.
TEST(AtomicFile, BackupThatIsAHardLinkOfTheTargetDoesNotStopTheNextSave) {
  TempFolder tmp;
  const auto target = tmp / "ZARODU.ini";
  const auto backup = tmp / "ZARODU.ini.bak";
  std::ofstream(target) << "as killed";
  std::filesystem::create_hard_link(target, backup);

  ASSERT_TRUE(WriteFileAtomicallyKeepingBackup(target, std::span<const uint8_t>(
                  reinterpret_cast<const uint8_t*>("saved"), 5), backup));
  std::string read;
  ASSERT_EQ(ReadWholeFile(target, read), ReadStatus::Ok);
  EXPECT_EQ(read, "saved");
  ASSERT_EQ(ReadWholeFile(backup, read), ReadStatus::Ok);
  EXPECT_EQ(read, "as killed");
  EXPECT_EQ(std::filesystem::hard_link_count(target), 1u);
  std::vector<std::string> names;
  for (auto& e : std::filesystem::directory_iterator(tmp.path())) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"ZARODU.ini", "ZARODU.ini.bak"}));
}

// Only regular files are read: a FIFO is refused at once (never waited on),
// a link to an endless device is refused before any read, a folder is named.
TEST(AtomicFile, ReadRefusesWhatIsNotARegularFile) {
  TempFolder tmp;
  ASSERT_EQ(::mkfifo((tmp / "fifo").c_str(), 0600), 0);
  std::filesystem::create_symlink("/dev/zero", tmp / "zero");
  std::filesystem::create_directory(tmp / "folder");
  std::ofstream(tmp / "plain") << "x";
  std::filesystem::create_symlink(tmp / "plain", tmp / "link");
  struct Case { const char* name; const char* says; };
  for (const Case& c : {Case{"fifo", "a named pipe"}, Case{"zero", "a character device"}, Case{"folder", "a folder"}}) {
    std::string out, error;
    EXPECT_EQ(ReadWholeFile(tmp / c.name, out, &error), ReadStatus::Unreadable) << c.name;
    EXPECT_NE(error.find("is not a regular file (" + std::string(c.says) + ")"), std::string::npos) << error;
    EXPECT_TRUE(out.empty());
    EXPECT_TRUE(NotARegularFile(tmp / c.name).has_value()) << c.name;
  }
  std::string out;
  EXPECT_EQ(ReadWholeFile(tmp / "link", out), ReadStatus::Ok);
  EXPECT_EQ(out, "x");
  EXPECT_FALSE(NotARegularFile(tmp / "link"));
  EXPECT_FALSE(NotARegularFile(tmp / "none"));
}

TEST(AtomicFile, NewFileIsNeverWrittenOverAnExistingOne) {
  TempFolder tmp;
  const auto target = tmp / "ZARODU.ini.20261214-101500.orig";
  const std::string first = "first";
  ASSERT_TRUE(WriteNewFileAtomically(target, std::span(reinterpret_cast<const uint8_t*>(first.data()), first.size())));
  const WriteResult again =
      WriteNewFileAtomically(target, std::span(reinterpret_cast<const uint8_t*>("second"), 6));
  EXPECT_FALSE(again);
  EXPECT_NE(again.error.find("exists already"), std::string::npos) << again.error;
  std::string read;
  ASSERT_EQ(ReadWholeFile(target, read), ReadStatus::Ok);
  EXPECT_EQ(read, "first");
  int entries = 0;
  for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(tmp.path())) ++entries;
  EXPECT_EQ(entries, 1);
}

namespace {

std::string ReadKept(const std::filesystem::path& path) {
  std::string out;
  EXPECT_EQ(ReadWholeFile(path, out), ReadStatus::Ok) << path;
  return out;
}

std::span<const uint8_t> SpanOf(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

}  // namespace

// A settings file shared through a link (absolute, relative, a chain of two)
// stays shared: the file the links lead to (found when its lock is taken)
// gets the new bytes, written from its own folder, and the link stays a
// link; the backup is kept where the caller asked, beside the link.
TEST(AtomicFile, TheSettingsFilesLinkIsKeptAndItsFileReplaced) {
  struct Case { const char* what; std::vector<std::pair<std::string, std::string>> links; };
  for (const Case& c : {Case{"absolute", {{"station/ZARODU.ini", "@line/ZARODU.ini"}}},
                        Case{"relative", {{"station/ZARODU.ini", "../line/ZARODU.ini"}}},
                        Case{"chain", {{"station/ZARODU.ini", "mid.ini"}, {"station/mid.ini", "../line/ZARODU.ini"}}}}) {
    SCOPED_TRACE(c.what);
    TempFolder tmp;
    std::filesystem::create_directories(tmp / "station");
    std::filesystem::create_directories(tmp / "line");
    std::ofstream(tmp / "line" / "ZARODU.ini") << "shared";
    for (const auto& [link, to] : c.links)
      std::filesystem::create_symlink(to[0] == '@' ? (tmp / to.substr(1)).string() : to, tmp / link);
    const auto target = tmp / "station" / "ZARODU.ini";
    const std::optional<std::filesystem::path> file = FileBehindLinks(target, nullptr);
    ASSERT_TRUE(file);

    ASSERT_TRUE(WriteResolvedFileKeepingBackup(target, *file, SpanOf("saved"), tmp / "station" / "ZARODU.ini.bak"));
    EXPECT_TRUE(std::filesystem::is_symlink(target));
    EXPECT_EQ(ReadKept(tmp / "line" / "ZARODU.ini"), "saved");
    EXPECT_EQ(ReadKept(tmp / "station" / "ZARODU.ini.bak"), "shared");
    EXPECT_FALSE(std::filesystem::exists(tmp / "line" / "ZARODU.ini.bak"));
  }
}

// A save, and the backup it keeps, take the bits of the file they replace,
// never a set-id bit or write for others. (No other user leaves a file in
// a folder the station writes: no one else may write it.)
TEST(AtomicFile, ASaveTakesTheModeOfItsFileButNoSetIdOrWriteForOthers) {
  TempFolder scratch;
  const auto folder = scratch / "program";
  std::filesystem::create_directories(folder);
  ::chmod(folder.c_str(), 0755);
  struct Case {
    const char* name;
    mode_t left, saved;
  };
  const Case cases[] = {
      {"result.ini", 06777, 0775},
      {"peltrix.counters", 0600, 0600},
      {"VOV.txt", 0640, 0640},
      {"DPD_D_01.raw", 01666, 0664},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto file = folder / c.name;
    const auto backup = folder / (std::string(c.name) + ".bak");
    std::ofstream(file) << "left";
    ASSERT_EQ(::chmod(file.c_str(), c.left), 0);
    ASSERT_TRUE(WriteFileAtomicallyKeepingBackup(file, SpanOf("saved"), backup));
    EXPECT_EQ(ReadKept(file), "saved");
    EXPECT_EQ(ReadKept(backup), "left");
    for (const auto& written : {file, backup}) {
      struct stat st {};
      ASSERT_EQ(::lstat(written.c_str(), &st), 0);
      EXPECT_EQ(st.st_uid, ::geteuid()) << written;
      EXPECT_EQ(st.st_mode & 07777, c.saved) << written;
    }
  }
}

// Another user's link planted, in a folder all may write, at a name the
// program writes by its own choosing (a result, a report, a backup, a new
// file), leading to a file only root may read: every writer refuses with a
// sentence naming the link, the file it leads to keeps its bytes and its
// mode, the link stays, and the file saved with that backup stays as it was.
TEST(AtomicFile, AnotherUsersLinkAtAFilesOwnNameIsRefused) {
  if (!other_user::Available()) GTEST_SKIP() << other_user::kNeedsRoot;
  TempFolder scratch;
  const auto folder = scratch / "line";
  other_user::MakeShared(folder);
  const auto secret = scratch / "secret";
  std::ofstream(secret) << "root only";
  ASSERT_EQ(::chmod(secret.c_str(), 0600), 0);
  std::ofstream(folder / "ZARODU.ini") << "settings";
  struct Way {
    const char* name;  // where the link is planted
    std::function<WriteResult()> write;
  };
  const Way ways[] = {
      {"result.ini", [&] { return WriteFileAtomically(folder / "result.ini", std::string_view("[Result]")); }},
      {"report.ms1", [&] { return WriteFileUnflushed(folder / "report.ms1", std::string_view("rows")); }},
      {"fw.bin", [&] { return WriteFileAtomicallyKeepingBackup(folder / "fw.bin", SpanOf("image"), folder / "fw.bak"); }},
      {"ZARODU.ini.bak", [&] {
         return WriteResolvedFileKeepingBackup(folder / "ZARODU.ini", folder / "ZARODU.ini", SpanOf("saved"),
                                               folder / "ZARODU.ini.bak");
       }},
      {"kept.txt", [&] { return WriteNewFileAtomically(folder / "kept.txt", SpanOf("lines")); }},
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    const auto link = folder / way.name;
    ASSERT_TRUE(other_user::PlantLink(secret, link));
    const WriteResult written = way.write();
    EXPECT_FALSE(written);
    EXPECT_NE(written.error.find("\"" + link.string() + "\" is a symbolic link to \"" + secret.string() +
                                 "\": a file the program writes under a name of its own is never written through a link"),
              std::string::npos)
        << written.error;
    EXPECT_EQ(ReadKept(secret), "root only");
    struct stat st {};
    ASSERT_EQ(::stat(secret.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_TRUE(std::filesystem::is_symlink(link));
  }
  EXPECT_EQ(ReadKept(folder / "ZARODU.ini"), "settings");
  for (auto& e : std::filesystem::directory_iterator(folder))
    EXPECT_FALSE(IsAtomicWriteTemporaryName(e.path().filename().string())) << e.path();
}

// A link whose file is gone is no missing file: the read says so and names
// both, and a write refuses and creates nothing, neither at the link nor at
// its end.
TEST(AtomicFile, ADanglingLinkIsAnErrorNamingTheLinkAndItsFile) {
  TempFolder tmp;
  const auto link = tmp / "ZARODU.ini";
  const auto gone = tmp / "line" / "ZARODU.ini";
  std::filesystem::create_symlink(gone, link);
  std::string out, error;
  EXPECT_EQ(ReadWholeFile(link, out, &error), ReadStatus::Unreadable);
  EXPECT_EQ(error, "\"" + link.string() + "\" is a symbolic link to \"" + gone.string() + "\", which does not exist");

  for (const WriteResult& result : {WriteFileAtomically(link, std::string_view("x")),
                                    WriteFileAtomicallyKeepingBackup(link, SpanOf("x"), tmp / "ZARODU.ini.bak")}) {
    EXPECT_FALSE(result.ok);
    EXPECT_NE(result.error.find("\"" + link.string() + "\" is a symbolic link to \"" + gone.string() + "\""), std::string::npos)
        << result.error;
  }
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  std::vector<std::string> names;
  for (auto& e : std::filesystem::directory_iterator(tmp.path())) names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"ZARODU.ini"});
}

// A save of the bytes the file already holds writes nothing, so two saves
// in a row leave the backup holding the file as it was before the change.
TEST(AtomicFile, ASaveOfTheSameBytesKeepsTheBackupOfTheChange) {
  TempFolder tmp;
  const auto target = tmp / "ZARODU.ini";
  const auto backup = tmp / "ZARODU.ini.bak";
  std::ofstream(target) << "session start";
  ASSERT_TRUE(WriteFileAtomicallyKeepingBackup(target, SpanOf("after run"), backup));
  ASSERT_TRUE(WriteFileAtomicallyKeepingBackup(target, SpanOf("after run"), backup));
  EXPECT_EQ(ReadKept(target), "after run");
  EXPECT_EQ(ReadKept(backup), "session start");
  ASSERT_TRUE(WriteFileAtomicallyKeepingBackup(target, SpanOf("changed"), backup));
  EXPECT_EQ(ReadKept(backup), "after run");
}

// Every copy kept of a file (its backup, a kept original) is read by whom
// the file is read: it takes the file's permission bits, whether it is new
// or replaces a copy kept while the file was open to all, and a file shared
// through a link gives its own.
TEST(AtomicFile, KeptCopiesTakeTheFilesPermissionBits) {
  const auto modeOf = [](const std::filesystem::path& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    char octal[8];
    std::snprintf(octal, sizeof octal, "%o", static_cast<unsigned>(st.st_mode & 07777));
    return std::string(octal);
  };
  for (const std::string mode : {"600", "660", "640", "644"}) {
    SCOPED_TRACE(mode);
    const mode_t bits = static_cast<mode_t>(std::stoul(mode, nullptr, 8));
    TempFolder tmp;
    std::filesystem::create_directories(tmp / "line");
    const auto file = tmp / "line" / "ZARODU.ini", link = tmp / "ZARODU.ini", backup = tmp / "ZARODU.ini.bak";
    std::ofstream(file) << "first";
    std::filesystem::create_symlink(file, link);
    std::ofstream(backup) << "kept while the file was open to all";
    ASSERT_EQ(::chmod(backup.c_str(), 0644), 0);
    ASSERT_EQ(::chmod(file.c_str(), bits), 0);

    ASSERT_TRUE(WriteResolvedFileKeepingBackup(link, file, SpanOf("second"), backup));
    EXPECT_EQ(ReadKept(backup), "first");
    EXPECT_EQ(modeOf(backup), mode) << "a backup replaced";
    std::filesystem::remove(backup);
    ASSERT_TRUE(WriteResolvedFileKeepingBackup(link, file, SpanOf("third"), backup));
    EXPECT_EQ(modeOf(backup), mode) << "a new backup";
    EXPECT_EQ(modeOf(file), mode) << "the file itself";

    std::filesystem::path kept;
    ASSERT_TRUE(KeepOriginalCopy(link, "third", &kept));
    EXPECT_EQ(ReadKept(kept), "third");
    EXPECT_EQ(modeOf(kept), mode) << kept;
  }
}

// A save keeps the group of the file it replaces (and its backup's) where
// the station's user may give a file that group: root, or a user in it.
// Where not (only root gives a file to a group its user is not in), the
// save still goes through, and its note names the group lost and the
// command (as root) that lets the user in and gives the files back. The
// other user, in no group but their own, saves their file of group 5678.
TEST(AtomicFile, ASaveKeepsTheGroupOrSaysItCouldNot) {
  TempFolder scratch;
  const auto folder = scratch / "line";
  std::filesystem::create_directories(folder);
  const auto file = folder / "ZARODU.ini", backup = folder / "ZARODU.ini.bak";
  constexpr gid_t kOps = 5678;
  struct Saved {
    gid_t file = 0, backup = 0;
    std::string note;
  };
  // Saves `file` (group `group`, mode 0640) as this process or, with
  // `theirs`, as the other user in a child; what the save left.
  const auto save = [&](gid_t group, bool theirs) {
    std::filesystem::remove(backup);
    std::ofstream(file, std::ios::trunc) << "left";
    EXPECT_EQ(::chown(file.c_str(), theirs ? other_user::kUid : ::geteuid(), group), 0);
    EXPECT_EQ(::chmod(file.c_str(), 0640), 0);
    if (theirs) {
      EXPECT_EQ(::chown(folder.c_str(), other_user::kUid, other_user::kUid), 0);
    }
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    const pid_t child = theirs ? ::fork() : 0;
    if (child == 0) {
      if (theirs && (::setgroups(0, nullptr) != 0 || ::setgid(other_user::kUid) != 0 || ::setuid(other_user::kUid) != 0))
        ::_exit(1);
      const std::string note = WriteFileAtomicallyKeepingBackup(file, SpanOf("saved"), backup).note;
      EXPECT_EQ(::write(fds[1], note.data(), note.size()), static_cast<ssize_t>(note.size()));
      ::close(fds[1]);
      if (theirs) ::_exit(0);
    }
    ::close(fds[1]);
    Saved saved;
    char bytes[4096];
    for (ssize_t n; (n = ::read(fds[0], bytes, sizeof bytes)) > 0;) saved.note.append(bytes, static_cast<size_t>(n));
    ::close(fds[0]);
    if (theirs) {
      EXPECT_EQ(::waitpid(child, nullptr, 0), child);
    }
    struct stat st {};
    EXPECT_EQ(::stat(file.c_str(), &st), 0);
    saved.file = st.st_gid;
    EXPECT_EQ(::stat(backup.c_str(), &st), 0);
    saved.backup = st.st_gid;
    EXPECT_EQ(ReadKept(file), "saved");
    return saved;
  };
  {
    SCOPED_TRACE("the station's user's own group");
    const Saved saved = save(::getegid(), false);
    EXPECT_EQ(saved.file, ::getegid());
    EXPECT_EQ(saved.backup, ::getegid());
    EXPECT_EQ(saved.note, "");
  }
  if (!other_user::Available()) GTEST_SKIP() << other_user::kNeedsRoot << ": a plain user cannot give their file a group "
                                                                          "they are not in";
  {
    SCOPED_TRACE("root keeps any group");
    const Saved saved = save(kOps, false);
    EXPECT_EQ(saved.file, kOps);
    EXPECT_EQ(saved.backup, kOps);
    EXPECT_EQ(saved.note, "");
  }
  SCOPED_TRACE("a user not in the group");
  const Saved saved = save(kOps, true);
  EXPECT_NE(saved.file, kOps);
  EXPECT_NE(saved.backup, kOps);
  EXPECT_EQ(saved.note.rfind("\"" + file.string() + "\" was saved, but without its group 5678: only root gives a file "
                             "to a group its user is not in, and this station's user 1234 is not in 5678, so it is "
                             "now of group 1234 (its backup \"" + backup.string() + "\" too)",
                             0),
            0u)
      << saved.note;
  EXPECT_TRUE(saved.note.ends_with(", run (as root):\nadduser '1234' '5678' && chgrp '5678' '" + file.string() + "' '" +
                                   backup.string() + "'\n"))
      << saved.note;
}
