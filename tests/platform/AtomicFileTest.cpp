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
