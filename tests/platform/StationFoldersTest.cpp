// The one rule of the folders a station writes into, makes names in, locks
// in or starts programs from: root's or the station user's, and no one
// else may write it, sticky bit or not. Folders on the way may be open
// with their sticky bit.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "OtherUser.h"
#include "PrintedMend.h"
#include "TempFolder.h"
#include "platform/Paths.h"
#include "platform/Process.h"
#include "platform/TrustedPath.h"

namespace {

namespace fs = std::filesystem;

using printed_mend::PrintedMend;

mode_t FolderModeOf(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

uid_t FolderOwnerOf(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? st.st_uid : static_cast<uid_t>(-1);
}

fs::path FolderWithMode(const fs::path& at, mode_t mode) {
  fs::create_directories(at);
  EXPECT_EQ(::chmod(at.c_str(), mode), 0);
  return at;
}

bool PastedRuns(const std::string& command, const fs::path& in) {
  const platform::CapturedRun run = platform::RunProgramCapture(
      {"/bin/bash", "-c", "cd " + platform::ShellQuoted(in) + " && " + command}, std::chrono::seconds(20));
  return run.exitStatus == 0;
}

// What the rule says of a folder at the end of a walk, written from the
// rule alone: refused when it is neither root's nor this user's, or when
// its group or others may write it.
bool RuleRefusesHolder(const fs::path& folder) {
  const uid_t owner = FolderOwnerOf(folder);
  return (owner != 0 && owner != ::geteuid()) || (FolderModeOf(folder) & 022) != 0;
}

}  // namespace

// Each place a station writes: the folder that holds it is held to the
// rule whatever its sticky bit, a folder on the way is not, and the
// printed mend, pasted, closes the folder named.
TEST(StationFolders, TheFolderThatHoldsWhatIsWrittenIsTheStationsAlone) {
  TempFolder scratch;
  ::chmod(scratch.path().c_str(), 0755);
  const fs::path open = FolderWithMode(scratch / "open share", 01777);
  const fs::path closed = FolderWithMode(scratch / "closed", 0755);
  FolderWithMode(open / "mine", 0755);
  std::ofstream(open / "file") << "x";
  std::ofstream(closed / "file") << "x";
  fs::create_symlink(closed / "file", open / "link");
  struct Case {
    const char* what;
    std::function<std::optional<std::string>()> refusal;
    fs::path holder;  // the folder the rule is asked of
  };
  const Case cases[] = {
      {"a file in a sticky folder", [&] { return platform::WritePlaceRefusal(open / "file"); }, open},
      {"a new name in a sticky folder", [&] { return platform::WritePlaceRefusal(open / "none"); }, open},
      {"a sticky folder written into", [&] { return platform::WriteFolderRefusal(open); }, open},
      {"a folder of its own in a sticky folder", [&] { return platform::WriteFolderRefusal(open / "mine"); },
       open / "mine"},
      {"a file in a closed folder", [&] { return platform::WritePlaceRefusal(closed / "file"); }, closed},
      {"our link in a sticky folder to a closed one", [&] { return platform::WritePlaceRefusal(open / "link"); },
       closed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const bool refuses = RuleRefusesHolder(c.holder);
    const std::optional<std::string> refusal = c.refusal();
    ASSERT_EQ(refusal.has_value(), refuses) << refusal.value_or("");
    if (!refuses) continue;
    EXPECT_NE(refusal->find("others may write"), std::string::npos) << *refusal;
    EXPECT_NE(refusal->find("(mode 1777)"), std::string::npos) << *refusal;
    EXPECT_NE(refusal->find("sticky bit or not"), std::string::npos) << *refusal;
    EXPECT_EQ(PrintedMend(*refusal), "chmod go-w " + platform::ShellQuoted(c.holder)) << *refusal;
  }
  // The mend, pasted, closes the folder: every case is then written.
  ASSERT_TRUE(PastedRuns(PrintedMend(*platform::WriteFolderRefusal(open)), scratch.path()));
  EXPECT_EQ(FolderModeOf(open), 01755);
  for (const Case& c : cases) EXPECT_EQ(c.refusal(), std::nullopt) << c.what;
}

// A shared temporary folder is no folder to close: the station is told to
// take a folder of its own there, and given no command.
TEST(StationFolders, ASharedTemporaryFolderIsToldToHoldAFolderOfItsOwn) {
  struct stat tmp {};
  if (::stat("/tmp", &tmp) != 0 || (tmp.st_mode & 01777) != 01777) GTEST_SKIP() << "/tmp is no shared folder here";
  const std::optional<std::string> refusal = platform::WritePlaceRefusal("/tmp/peltrix-no-such-station-file");
  ASSERT_TRUE(refusal);
  EXPECT_NE(refusal->find("give the station a folder of its own"), std::string::npos) << *refusal;
  EXPECT_EQ(refusal->find("chmod"), std::string::npos) << *refusal;
}

// No program starts from a folder others may write, sticky bit or not:
// another user could put theirs at its name, or a library beside it.
TEST(StationFolders, NoProgramStartsFromAFolderOthersMayWrite) {
  TempFolder scratch;
  ::chmod(scratch.path().c_str(), 0755);
  const fs::path open = FolderWithMode(scratch / "programs", 01777);
  const fs::path mark = scratch / "ran";
  const fs::path program = open / "tool";
  std::ofstream(program) << "#!/bin/sh\ntouch " << platform::ShellQuoted(mark) << "\n";
  ::chmod(program.c_str(), 0755);
  const platform::CapturedRun run = platform::RunProgramCapture({program.string()}, std::chrono::seconds(20));
  EXPECT_FALSE(run.started);
  EXPECT_NE(run.refused.find("others may write the folder " + platform::Quoted(open)), std::string::npos)
      << run.refused;
  EXPECT_FALSE(fs::exists(mark));
}

// A folder of another user that others may write too: both told at once,
// one pasted command mends both; a station run as root is told first to
// run as that user, whose the folder is.
TEST(StationFolders, EveryFaultOfAFolderIsToldAtOnce) {
  if (!other_user::Available()) GTEST_SKIP() << other_user::kNeedsRoot;
  TempFolder scratch;
  ::chmod(scratch.path().c_str(), 0755);
  const fs::path theirs = FolderWithMode(scratch / "line's share", 0777);
  ASSERT_EQ(::lchown(theirs.c_str(), other_user::kUid, other_user::kUid), 0);
  const std::optional<std::string> refusal = platform::WritePlaceRefusal(theirs / "ZARODU.ini");
  ASSERT_TRUE(refusal);
  EXPECT_NE(refusal->find("belongs to user 1234"), std::string::npos) << *refusal;
  EXPECT_NE(refusal->find("others may write it (mode 0777)"), std::string::npos) << *refusal;
  const size_t runAs = refusal->find("start this station as that user");
  ASSERT_NE(runAs, std::string::npos) << *refusal;
  EXPECT_LT(runAs, refusal->find("chown")) << *refusal;
  ASSERT_TRUE(PastedRuns(PrintedMend(*refusal), scratch.path())) << *refusal;
  EXPECT_EQ(FolderOwnerOf(theirs), 0u);
  EXPECT_EQ(FolderModeOf(theirs), 0755);
  EXPECT_EQ(platform::WritePlaceRefusal(theirs / "ZARODU.ini"), std::nullopt);
}
