#include "run/DiskFormat.h"

#include <gtest/gtest.h>

namespace {

struct Recorder {
  std::vector<std::vector<std::string>> commands;
  std::function<int(const std::vector<std::string>&)> answer = [](const std::vector<std::string>&) { return 0; };
  DiskFormatOps Ops() {
    DiskFormatOps ops;
    ops.programFolder = "/opt/peltrix";
    ops.mountFolder = "/tmp/peltrix-test-mnt";
    ops.isSystemMode = [](int) { return true; };
    ops.blockDevice = [](int p) { return p == 3 ? std::string("/dev/sda") : "/dev/sd" + std::string(1, char('b' + p)); };
    ops.isProtected = [](const std::string& d) { return d == "/dev/sda"; };
    ops.run = [this](const std::vector<std::string>& argv) {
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
  const std::vector<std::vector<std::string>> expected = {
      {"/opt/peltrix/diskf.sh", "1", "/dev/sdb"},
      {"/opt/peltrix/diskset.sh", "/dev/sdb", "1"},
      {"/bin/mount", "/dev/sdb1", "/tmp/peltrix-test-mnt"},
      {"/bin/cp", "-r", "/opt/peltrix/copy/.", "/tmp/peltrix-test-mnt"},
      {"/bin/umount", "/tmp/peltrix-test-mnt"},
  };
  EXPECT_EQ(r.commands, expected);
  EXPECT_EQ(FirstPartition("/dev/nvme0n1"), "/dev/nvme0n1p1");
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
