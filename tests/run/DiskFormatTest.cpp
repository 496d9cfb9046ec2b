#include "run/production/DiskFormat.h"

#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include <gtest/gtest.h>

#include "OtherUser.h"
#include "TempFolder.h"
#include "platform/DebugOutput.h"
#include "platform/Paths.h"

namespace {

struct Recorder {
  TempFolder parent;
  std::vector<std::vector<std::string>> commands;
  unsigned mountMode = 0;
  bool ParentEmpty() const { return std::filesystem::is_empty(parent.path()); }
  std::function<int(const std::vector<std::string>&)> answer = [](const std::vector<std::string>&) { return 0; };
  DiskFormatOps Ops() {
    DiskFormatOps ops;
    ops.programFolder = "/opt/peltrix";
    ops.mountParent = parent.path();
    ops.isSystemMode = [](int) { return true; };
    ops.blockDevice = [](int p) { return p == 3 ? std::string("/dev/sda") : "/dev/sd" + std::string(1, char('b' + p)); };
    ops.isProtected = [](const std::string& d) { return d == "/dev/sda"; };
    ops.run = [this](const std::vector<std::string>& argv) {
      if (argv[0] == "/bin/mount") {
        struct stat st {};
        mountMode = ::stat(argv[2].c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
      }
      commands.push_back(argv);
      return answer(argv);
    };
    return ops;
  }
};

}  // namespace

TEST(DiskFormat, ArgumentVectorsOnTheDrivesOwnDisk) {
  Recorder r;
  EXPECT_EQ(RunDiskFormat({0, 3}, r.Ops()), 0);  // port 4 sits on the system disk: never touched
  ASSERT_EQ(r.commands.size(), 5u);
  const std::string mount = r.commands[2][2];
  EXPECT_TRUE(mount.starts_with((r.parent.path() / "peltrix-diskformat.").string())) << mount;
  const std::vector<std::vector<std::string>> expected = {
      {"/opt/peltrix/diskf.sh", "1", "/dev/sdb"},
      {"/opt/peltrix/diskset.sh", "/dev/sdb", "1"},
      {"/bin/mount", "/dev/sdb1", mount},
      {"/bin/cp", "-r", "/opt/peltrix/copy/.", mount},
      {"/bin/umount", mount},
  };
  EXPECT_EQ(r.commands, expected);
  EXPECT_EQ(r.mountMode, 0700u);  // made fresh, owner only, for this mount
  EXPECT_TRUE(r.ParentEmpty());    // and gone after the unmount
  EXPECT_EQ(FirstPartition("/dev/nvme0n1"), "/dev/nvme0n1p1");
}

TEST(DiskFormat, EachMountHasItsOwnFolderAndAFailedUnmountKeepsIt) {
  Recorder r;
  r.answer = [](const std::vector<std::string>& argv) { return argv[0] == "/bin/umount" ? 32 : 0; };
  EXPECT_EQ(RunDiskFormat({0}, r.Ops()), 32);
  // The partition may still be mounted there: the folder stays, its content untouched.
  EXPECT_FALSE(r.ParentEmpty());

  Recorder two;
  EXPECT_EQ(RunDiskFormat({0, 1}, two.Ops()), 0);
  ASSERT_EQ(two.commands.size(), 10u);
  EXPECT_NE(two.commands[4][2], two.commands[7][2]);
  EXPECT_TRUE(two.ParentEmpty());
}

TEST(DiskFormat, AFailingScriptSkipsTheLaterCommands) {
  Recorder r;
  r.answer = [](const std::vector<std::string>& argv) { return argv[0].ends_with("diskf.sh") && argv[2] == "/dev/sdb" ? 3 : 0; };
  EXPECT_EQ(RunDiskFormat({0, 1}, r.Ops()), 0);
  // Port 1's diskf.sh failed, port 2 still got both scripts; only port 2 is copied onto.
  ASSERT_EQ(r.commands.size(), 6u);
  EXPECT_EQ(r.commands[1][0], "/opt/peltrix/diskf.sh");
  EXPECT_EQ(r.commands[3][1], "/dev/sdc1");

  Recorder none;
  EXPECT_EQ(RunDiskFormat({}, none.Ops()), 1);
  EXPECT_TRUE(none.commands.empty());
}

// The copy folder goes out on every drive: one another user could point
// elsewhere (their link) or fill (all may write it) is copied onto none,
// and the log says which and why.
TEST(DiskFormat, NoCopyFolderAnotherUserCouldChooseGoesOntoTheDrive) {
  TempFolder program;
  ::chmod(program.path().c_str(), 0755);
  const std::filesystem::path copy = program / "copy", closed = program / "closed";
  std::filesystem::create_directories(closed);
  ::chmod(closed.c_str(), 0700);
  std::string log;
  platform::SetDebugOutputSink([&log](std::string_view line) { log += line; });
  struct Case {
    std::function<void()> plant;
    std::string why;
  };
  std::vector<Case> cases = {{[&] {
                                std::filesystem::create_directory(copy);
                                ::chmod(copy.c_str(), 0777);
                              },
                              "others may write its folder"}};
  if (other_user::Available())
    cases.push_back({[&] {
                       ASSERT_EQ(::symlink(closed.c_str(), copy.c_str()), 0);
                       ASSERT_EQ(::lchown(copy.c_str(), other_user::kUid, other_user::kUid), 0);
                     },
                     "the link " + platform::Quoted(copy) + " on its way belongs to user 1234"});
  for (const Case& c : cases) {
    std::filesystem::remove_all(copy);
    c.plant();
    log.clear();
    Recorder r;
    DiskFormatOps ops = r.Ops();
    ops.programFolder = program.path();
    EXPECT_NE(RunDiskFormat({0}, ops), 0);
    ASSERT_EQ(r.commands.size(), 2u) << "the scripts only: no mount, no copy";
    EXPECT_NE(log.find(platform::Quoted(copy) + " is not copied onto /dev/sdb: another local user could choose"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find(c.why), std::string::npos) << log;
  }
  platform::SetDebugOutputSink({});
  if (!other_user::Available()) GTEST_SKIP() << other_user::kNeedsRoot << " for another user's link";
}

// Every command of the step has a time-out: one that hangs is killed with
// what it started and fails the step; a refused program never runs.
TEST(DiskFormat, ACommandThatHangsIsStoppedAtItsTimeOut) {
  EXPECT_EQ(RunFormatStep({"/bin/sh", "-c", "exit 3"}, 30000), 3);
  EXPECT_EQ(RunFormatStep({"/bin/sh", "-c", "sleep 60 & wait"}, 300), -1);
  EXPECT_EQ(RunFormatStep({"diskf.sh", "1", "/dev/sdb"}, 30000), -1) << "a relative path is refused";
}
