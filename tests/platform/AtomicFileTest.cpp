#include "platform/AtomicFile.h"

#include <fstream>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "TempFolder.h"

using namespace platform;

TEST(AtomicFile, ReplacesContentAndLeavesNoTemporaryFile) {
  TempFolder tmp;
  const auto target = tmp / "ZARODU.ini";
  std::ofstream(target) << "old content that is longer";
  ASSERT_TRUE(WriteFileAtomically(target, std::string_view("new\r\n")));

  std::string read;
  ASSERT_EQ(ReadWholeFile(target, read), ReadStatus::Ok);
  EXPECT_EQ(read, "new\r\n");
  int entries = 0;
  for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(tmp.path())) ++entries;
  EXPECT_EQ(entries, 1);
}

TEST(AtomicFile, FailureIsReportedAndTheOldFileStays) {
  TempFolder tmp;
  const auto target = tmp / "missing-folder" / "result.ini";
  auto result = WriteFileAtomically(target, std::string_view("x"));
  EXPECT_FALSE(result.ok);
  EXPECT_NE(result.error.find("result.ini"), std::string::npos);
}

TEST(AtomicFile, ReadTellsMissingFromUnreadable) {
  TempFolder tmp;
  std::string out;
  EXPECT_EQ(ReadWholeFile(tmp / "none", out), ReadStatus::Missing);
  EXPECT_EQ(ReadWholeFile(tmp.path(), out), ReadStatus::Unreadable);  // a folder
}

TEST(AtomicFile, StaleTemporaryFilesOfOurPatternAreRemovedAndNothingElse) {
  TempFolder tmp;
  std::filesystem::create_directories(tmp / "log" / "2026");
  const std::vector<std::string> stale = {".ZARODU.ini.tmpAb12Cd", "log/.result.ini.tmp000000",
                                          "log/2026/.MP_X_PASS.log.tmpzzzzzz"};
  const std::vector<std::string> kept = {"ZARODU.ini", ".ZARODU.ini.tmp12345", ".hidden", "x.tmpAb12Cd",
                                         ".ZARODU.ini.tmpAb-2Cd", "log/daily_000.txt"};
  for (const auto& name : stale) std::ofstream(tmp / name) << "x";
  for (const auto& name : kept) std::ofstream(tmp / name) << "x";
  std::filesystem::create_directories(tmp / ".dir.tmpAAAAAA");  // a folder is never ours

  EXPECT_EQ(RemoveStaleTemporaryFiles(tmp.path()).size(), 1u);  // the folder itself only
  EXPECT_EQ(RemoveStaleTemporaryFiles(tmp / "log", 1).size(), 2u);
  for (const auto& name : stale) EXPECT_FALSE(std::filesystem::exists(tmp / name)) << name;
  for (const auto& name : kept) EXPECT_TRUE(std::filesystem::exists(tmp / name)) << name;
  EXPECT_TRUE(std::filesystem::is_directory(tmp / ".dir.tmpAAAAAA"));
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
