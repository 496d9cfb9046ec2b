#include "run/production/DiskFormat.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "TempFolder.h"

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

// Every command of the step has a time-out: one that hangs is killed with
// what it started and fails the step; a refused program never runs.
TEST(DiskFormat, ACommandThatHangsIsStoppedAtItsTimeOut) {
  EXPECT_EQ(RunFormatStep({"/bin/sh", "-c", "exit 3"}, 30000), 3);
  EXPECT_EQ(RunFormatStep({"/bin/sh", "-c", "sleep 60 & wait"}, 300), -1);
  EXPECT_EQ(RunFormatStep({"diskf.sh", "1", "/dev/sdb"}, 30000), -1) << "a relative path is refused";
}
