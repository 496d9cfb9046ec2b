#include "platform/LogFile.h"

#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <functional>

#include <gtest/gtest.h>

#include "../OtherUser.h"
#include "../TempFolder.h"
#include "platform/FileLock.h"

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
