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

// A link under the name a log is written next: every way of writing
// refuses it and says so, the file it leads to keeps its bytes, and no
// lock file appears beside it. In a log folder all may write, sticky bit
// or not, nothing is written at all: the folder is refused.
TEST(LogFile, ALinkInALogFilesPlaceIsRefusedAndWhatItLeadsToIsUntouched) {
  TempFolder scratch;
  const fs::path logFolder = scratch / "log", openFolder = scratch / "shared log";
  fs::create_directories(logFolder);
  ::chmod(logFolder.c_str(), 0755);
  fs::create_directories(openFolder);
  ::chmod(openFolder.c_str(), 01777);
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
    fs::create_symlink(secret, log);
    const std::string error = way.write(log);
    EXPECT_NE(error.find("symbolic link"), std::string::npos) << error;
    EXPECT_NE(error.find(log.string()), std::string::npos) << error;
    EXPECT_EQ(Read(secret), "ssh-ed25519 AAAA root\n");
    EXPECT_TRUE(fs::is_symlink(log));
    EXPECT_FALSE(fs::exists(scratch / "authorized_keys.lock"));

    const fs::path inOpen = openFolder / log.filename();
    const std::string refused = way.write(inOpen);
    EXPECT_NE(refused.find("others may write it (mode 1777)"), std::string::npos) << refused;
    EXPECT_FALSE(fs::exists(inOpen));
    EXPECT_FALSE(fs::exists(platform::FileLock::LockFileOf(inOpen)));
  }
}

// A log folder another user could choose or write: their link at the log
// folder's name leading to a folder only root may enter, a folder of
// theirs there, or one of root's that all may write, with its sticky bit
// or without. Making it, opening a log in it, writing one whole and taking
// a log's lock are refused, naming the folder and why; nothing appears
// where their link leads, not even the folders below it or a lock file.
TEST(LogFile, AFolderAnotherUserCouldChooseGetsNoLog) {
  if (!other_user::Available()) GTEST_SKIP() << other_user::kNeedsRoot;
  TempFolder scratch;
  const fs::path program = scratch / "program", closed = scratch / "closed";
  fs::create_directories(program);
  ::chmod(program.c_str(), 0755);
  fs::create_directories(closed);
  ::chmod(closed.c_str(), 0700);

  struct Case {
    const char* what;
    std::function<void(const fs::path&)> plant;  // at the log folder's name
    const char* why;
    bool chosen = true;  // told as a folder another user could choose
  };
  const Case cases[] = {
      {"their link",
       [&](const fs::path& log) {
         fs::create_symlink(closed, log);
         ASSERT_EQ(::lchown(log.c_str(), other_user::kUid, other_user::kUid), 0);
       },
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
      {"a folder all may write with its sticky bit",
       [&](const fs::path& log) {
         fs::create_directory(log);
         ::chmod(log.c_str(), 01777);
       },
       "(mode 1777), so another local user could make or replace names there, sticky bit or not", false},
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
      if (c.chosen) {
        EXPECT_NE(text.find("another local user could choose the folder"), std::string::npos) << text;
      }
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
// user: another user's file at DebugViewLog.txt's name is refused with the
// reason, appended to or emptied never. A second name of a log (a
// hard-link snapshot of the station) is no fault: no one else could have
// made it in a folder no one else may write.
TEST(LogFile, ALogIsWrittenIntoNoFileOfAnotherUserButIntoOneOfTwoNames) {
  TempFolder scratch;
  const fs::path program = scratch / "program", snapshot = scratch / "snapshot";
  for (const fs::path& folder : {program, snapshot}) {
    fs::create_directories(folder);
    ::chmod(folder.c_str(), 0755);
  }
  std::ofstream(program / "ORVSSD.log") << "[Counter]\n";
  ASSERT_EQ(::link((program / "ORVSSD.log").c_str(), (snapshot / "ORVSSD.log").c_str()), 0);
  std::FILE* log = platform::OpenLogFile(program / "ORVSSD.log", platform::LogOpen::Append);
  ASSERT_TRUE(log);
  EXPECT_TRUE(Put(log, "Pass=1\n"));
  EXPECT_EQ(Read(program / "ORVSSD.log"), "[Counter]\nPass=1\n");

  if (!other_user::Available()) GTEST_SKIP() << other_user::kNeedsRoot << " for another user's file";
  const fs::path theirs = program / "DebugViewLog.txt";
  std::ofstream(theirs) << "theirs\n";
  ASSERT_EQ(::lchown(theirs.c_str(), other_user::kUid, other_user::kUid), 0);
  for (const platform::LogOpen how : {platform::LogOpen::Append, platform::LogOpen::Replace}) {
    std::string error;
    EXPECT_FALSE(platform::OpenLogFile(theirs, how, &error));
    EXPECT_NE(error.find("belongs to user 1234"), std::string::npos) << error;
    EXPECT_NE(error.find(theirs.string()), std::string::npos) << error;
    EXPECT_EQ(Read(theirs), "theirs\n");
  }
}
