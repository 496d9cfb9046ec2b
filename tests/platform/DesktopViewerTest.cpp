/*
 * Starts small shell scripts through platform::Starter() and tells by a marker file whether they
 * ran. A script that meets the rules goes first and must leave its mark, which shows that a
 * missing mark later means something. The scripts that break a rule must then be refused with the
 * fitting reason.
 */
#include "platform/DesktopViewer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "OtherUser.h"
#include "TempFolder.h"

namespace {

// An opener that leaves a mark when it runs.
std::filesystem::path Opener(const std::filesystem::path& file, const std::filesystem::path& mark, mode_t mode) {
  // The temporary stream closes at the end of this statement, so the script is complete and no
  // longer open for writing when it is started.
  std::ofstream(file) << "#!/bin/sh\n: > '" << mark.string() << "'\n";
  ::chmod(file.c_str(), mode);
  return file;
}

// Polls, since the script runs in its own process and may write the mark after Start returns; the
// deadline turns a script that never runs into a failure, not a hang.
bool MarkAppears(const std::filesystem::path& mark) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!std::filesystem::exists(mark)) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace

// The desktop's opener is a program the station starts like any other: one
// another user may write or choose is refused, says why, and never runs.
TEST(DesktopViewer, AnOpenerAnotherUserCouldChooseIsNotStarted) {
  TempFolder scratch;
  ::chmod(scratch.path().c_str(), 0755);
  const std::filesystem::path bin = scratch / "bin";
  std::filesystem::create_directories(bin);
  ::chmod(bin.c_str(), 0755);
  const std::filesystem::path mark = scratch / "ran";
  platform::SetStarter(nullptr);
  std::string error;

  ASSERT_TRUE(platform::Starter().Start({Opener(bin / "mine", mark, 0755).string(), "x"}, error)) << error;
  EXPECT_TRUE(MarkAppears(mark));
  // Left in place, this mark would fail the last check.
  std::filesystem::remove(mark);

  struct Case {
    std::filesystem::path opener;
    const char* why;
  };
  std::vector<Case> cases = {{Opener(bin / "open", mark, 0777), "others may write it (mode 0777)"}};
  const std::filesystem::path share = scratch / "share";
  std::filesystem::create_directories(share);
  ::chmod(share.c_str(), 0777);
  // The file's own mode is fine here, so only the folder can be the reason.
  cases.push_back({Opener(share / "xdg-open", mark, 0755), "others may write its folder"});
  if (other_user::Available()) {
    const std::filesystem::path theirs = Opener(bin / "theirs", mark, 0755);
    ASSERT_EQ(::chown(theirs.c_str(), other_user::kUid, other_user::kUid), 0);
    cases.push_back({theirs, "belongs to user 1234"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.opener.string());
    // An earlier case's message must not satisfy this one.
    error.clear();
    EXPECT_FALSE(platform::Starter().Start({c.opener.string(), "x"}, error));
    EXPECT_NE(error.find("\"" + c.opener.string() + "\" is not started"), std::string::npos) << error;
    EXPECT_NE(error.find(c.why), std::string::npos) << error;
  }
  EXPECT_FALSE(std::filesystem::exists(mark)) << "a refused opener ran";
  if (!other_user::Available()) GTEST_SKIP() << other_user::kNeedsRoot << " for another user's opener";
}
