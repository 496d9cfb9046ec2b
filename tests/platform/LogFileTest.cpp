#include "platform/LogFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../OtherUser.h"
#include "../TempFolder.h"
#include "platform/FileLock.h"
#include "platform/TrustedPath.h"

namespace fs = std::filesystem;

namespace {

std::string Read(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

bool Put(std::FILE* file, const char* text) {
  if (!file) return false;
  std::fputs(text, file);
  return std::fclose(file) == 0;
}

}  // namespace

TEST(LogFile, WritesAppendsAndReplacesAFileOfItsOwn) {
  TempFolder folder;
  const fs::path log = folder / "TSAD.log";
  ASSERT_TRUE(Put(platform::OpenLogFile(log, platform::LogOpen::Append), "a\n"));
  ASSERT_TRUE(Put(platform::OpenLogFile(log, platform::LogOpen::Append), "b\n"));
  EXPECT_EQ(Read(log), "a\nb\n");
  ASSERT_TRUE(Put(platform::OpenLogFile(log, platform::LogOpen::Replace), "c\n"));
  EXPECT_EQ(Read(log), "c\n");
  struct stat st {};
  ASSERT_EQ(::stat(log.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u & ~static_cast<unsigned>(::umask(022)));
  ASSERT_TRUE(platform::WriteLogFileAtomically(folder / "ORVSSD.log", std::string_view("[Counter]\r\n")));
  EXPECT_EQ(Read(folder / "ORVSSD.log"), "[Counter]\r\n");
}

// A log whose folder is missing is not made, and the reason says why.
TEST(LogFile, AMissingFolderIsTheReasonGiven) {
  TempFolder folder;
  const fs::path log = folder / "log" / "PFT_0_SN_01010000.log";
  std::string error;
  errno = 0;
  EXPECT_FALSE(platform::OpenLogFile(log, platform::LogOpen::Append, &error));
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(error, "Cannot write \"" + log.string() + "\": No such file or directory");
  EXPECT_FALSE(fs::exists(folder / "log"));
}

// Another user's link under the name a log is written next, in a log folder
// all may write: every way of writing refuses it and says so, the file it
// leads to keeps its bytes, and no lock file appears beside it.
TEST(LogFile, ALinkInALogFilesPlaceIsRefusedAndWhatItLeadsToIsUntouched) {
  if (!other_user::Available()) GTEST_SKIP() << other_user::kNeedsRoot;
  TempFolder scratch;
  const fs::path logFolder = scratch / "shared log";
  other_user::MakeShared(logFolder);
  const fs::path secret = scratch / "authorized_keys";
  std::ofstream(secret) << "ssh-ed25519 AAAA root\n";
  ::chmod(secret.c_str(), 0600);

  struct Way {
    const char* what;
    std::function<std::string(const fs::path&)> write;  // the error told
  };
  const Way ways[] = {
      {"append", [](const fs::path& log) {
         std::string error;
         EXPECT_FALSE(platform::OpenLogFile(log, platform::LogOpen::Append, &error));
         return error;
       }},
      {"replace", [](const fs::path& log) {
         std::string error;
         EXPECT_FALSE(platform::OpenLogFile(log, platform::LogOpen::Replace, &error));
         return error;
       }},
      {"atomic write", [](const fs::path& log) {
         const platform::WriteResult written = platform::WriteLogFileAtomically(log, std::string_view("rows\r\n"));
         EXPECT_FALSE(written);
         return written.error;
       }},
      {"lock", [](const fs::path& log) {
         const platform::FileLock lock = platform::FileLock::TakeRefusingLinks(log);
         EXPECT_EQ(lock.GetState(), platform::FileLock::State::Failed);
         return lock.Error();
       }},
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.what);
    const fs::path log = logFolder / (std::string(way.what) + "_000.txt");
    ASSERT_TRUE(other_user::PlantLink(secret, log));
    const std::string error = way.write(log);
    EXPECT_NE(error.find("symbolic link"), std::string::npos) << error;
    EXPECT_NE(error.find(log.string()), std::string::npos) << error;
    EXPECT_EQ(Read(secret), "ssh-ed25519 AAAA root\n");
    EXPECT_TRUE(fs::is_symlink(log));
    EXPECT_FALSE(fs::exists(scratch / "authorized_keys.lock"));
  }
}

// A folder a log goes into that another user could choose, in a program
// folder all may write: their link at the log folder's name leading to a
// folder only root may enter, a folder of theirs there, or one of root's
// that all may write without the sticky bit. Making it, opening a log in
// it, writing one whole and taking a log's lock are refused, naming the
// folder and why; nothing appears where their link leads, not even the
// folders below it or a lock file.
TEST(LogFile, AFolderAnotherUserCouldChooseGetsNoLog) {
  if (!other_user::Available()) GTEST_SKIP() << other_user::kNeedsRoot;
  TempFolder scratch;
  const fs::path program = scratch / "program", closed = scratch / "closed";
  other_user::MakeShared(program);
  fs::create_directories(closed);
  ::chmod(closed.c_str(), 0700);

  struct Case {
    const char* what;
    std::function<void(const fs::path&)> plant;  // at the log folder's name
    const char* why;
  };
  const Case cases[] = {
      {"their link", [&](const fs::path& log) { ASSERT_TRUE(other_user::PlantLink(closed, log)); },
       "on its way belongs to user 1234"},
      {"their folder",
       [&](const fs::path& log) {
         fs::create_directory(log);
         ASSERT_TRUE(other_user::GiveTree(log));
       },
       "belongs to user 1234"},
      {"a folder all may write",
       [&](const fs::path& log) {
         fs::create_directory(log);
         ::chmod(log.c_str(), 0777);
       },
       "others may write its folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path log = program / (std::string("log ") + c.what);
    c.plant(log);
    std::vector<std::string> told;
    told.push_back(platform::MakeWriteFolder(log, false).refusal);
    told.push_back(platform::MakeWriteFolder(log / "deeper" / "still", true).refusal);
    std::string error;
    EXPECT_FALSE(platform::OpenLogFile(log / "TSAD.log", platform::LogOpen::Append, &error));
    told.push_back(error);
    EXPECT_FALSE(platform::OpenLogFile(log / "01_CP_all.raw", platform::LogOpen::Replace, &error));
    told.push_back(error);
    told.push_back(platform::WriteLogFileAtomically(log / "ORVSSD.log", std::string_view("[Counter]\r\n")).error);
    const platform::FileLock lock = platform::FileLock::TakeRefusingLinks(log / "DailyLog", {0, {}});
    EXPECT_EQ(lock.GetState(), platform::FileLock::State::Failed);
    told.push_back(lock.Error());
    for (const std::string& text : told) {
      EXPECT_NE(text.find(c.why), std::string::npos) << text;
      EXPECT_NE(text.find("another local user could choose the folder"), std::string::npos) << text;
    }
    EXPECT_TRUE(fs::is_empty(closed));
  }
  // Where no one else could choose it, the folder is made, the station's
  // user's and closed to others' writes, and written into.
  const fs::path log = program / "log";
  EXPECT_TRUE(platform::MakeWriteFolder(log / "dumps", true).Ok());
  struct stat st {};
  ASSERT_EQ(::lstat(log.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_uid, ::geteuid());
  EXPECT_EQ(st.st_mode & 022, 0u);
  EXPECT_TRUE(Put(platform::OpenLogFile(log / "dumps" / "TSAD.log", platform::LogOpen::Append), "a\n"));
}

// A log opened by its name is written only into a file of the station's
// user with that one name: another user's file left at DebugViewLog.txt's
// name, or a hard link there to a file only root may read, is refused with
// the reason, appended to or emptied never.
TEST(LogFile, ALogIsWrittenIntoNoFileOfAnotherUserNorOneOfOtherNames) {
  if (!other_user::Available()) GTEST_SKIP() << other_user::kNeedsRoot;
  TempFolder scratch;
  const fs::path program = scratch / "program", secret = scratch / "shadow";
  other_user::MakeShared(program);
  std::ofstream(secret) << "root only\n";
  ::chmod(secret.c_str(), 0600);
  struct Case {
    const char* name;
    fs::path target;  // the file whose bytes must stay
    const char* why;
  };
  ASSERT_TRUE(other_user::WriteFile(program / "DebugViewLog.txt", "theirs\n", 0666));
  ASSERT_EQ(::link(secret.c_str(), (program / "ORVSSD.log").c_str()), 0);
  const Case cases[] = {
      {"DebugViewLog.txt", program / "DebugViewLog.txt", "belongs to user 1234"},
      {"ORVSSD.log", secret, "has 2 names (hard links)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string before = Read(c.target);
    for (const platform::LogOpen how : {platform::LogOpen::Append, platform::LogOpen::Replace}) {
      std::string error;
      EXPECT_FALSE(platform::OpenLogFile(program / c.name, how, &error));
      EXPECT_NE(error.find(c.why), std::string::npos) << error;
      EXPECT_NE(error.find((program / c.name).string()), std::string::npos) << error;
      EXPECT_EQ(Read(c.target), before);
    }
  }
}
