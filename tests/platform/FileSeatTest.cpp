// Where a file sits: its inode number and the birth time its file system
// keeps, which tells a file made anew on a freed inode number from the
// one that had it; where the file system keeps no birth time, the inode
// number alone.
#include "platform/FileSeat.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "FileBirth.h"
#include "TempFolder.h"

namespace {

namespace fs = std::filesystem;
using platform::FileSeat;

TEST(FileSeatTest, ASeatIsTheInodeAndTheBirthTheFileSystemKeeps) {
  TempFolder tmp;
  const fs::path file = tmp / "ZARODU.ini.lock";
  std::ofstream(file).close();
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  const FileSeat expected{FileInodeOf(file), FileBirthOf(file)};
  EXPECT_EQ(platform::SeatOfPath(file), expected);
  EXPECT_EQ(platform::SeatOf(fd), expected);
  {
    const platform::ScopedNoBirthTimes none;
    EXPECT_EQ(platform::SeatOfPath(file), (FileSeat{expected.inode, std::nullopt}));
    EXPECT_EQ(platform::SeatOf(fd), (FileSeat{expected.inode, std::nullopt}));
  }
  ::close(fd);
  if (!expected.bornNs) GTEST_SKIP() << "the file system of " << tmp.path() << " keeps no birth time";
  EXPECT_TRUE(platform::SeatOfPath(file)->bornNs) << "told again once the stand-in ends";
}

// ext4 hands a freed inode number to the next new file in its folder,
// mostly at once (another process may take it first): the new file sits
// elsewhere all the same.
TEST(FileSeatTest, AFileMadeAnewOnAFreedInodeNumberSitsElsewhere) {
  TempFolder tmp;
  if (!FileBirthOf(tmp.path())) GTEST_SKIP() << "the file system of " << tmp.path() << " keeps no birth time";
  const fs::path file = tmp / "ZARODU.ini.lock";
  for (int attempt = 0; attempt < 50; ++attempt) {
    std::ofstream(file).close();
    const std::optional<FileSeat> before = platform::SeatOfPath(file);
    fs::remove(file);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // a later tick of the file system's clock
    std::ofstream(file).close();
    const std::optional<FileSeat> after = platform::SeatOfPath(file);
    fs::remove(file);
    ASSERT_TRUE(before && after);
    if (before->inode != after->inode) continue;
    EXPECT_FALSE(platform::SameSeat(*before, *after)) << before->inode;
    return;
  }
  GTEST_SKIP() << "the file system of " << tmp.path() << " gave no freed inode number again";
}

// A name through a bind mount becomes the name on the file system's own
// mount, only where that reaches the very same file; a subvolume's own
// mount, a mount of a whole file system and a name no own mount reaches
// stay as they are. A link stands in for the bind mount (a real one needs
// root: the settings tests make one), and names with a blank are escaped
// as the kernel writes them.
TEST(FileSeatTest, ANameThroughABindMountIsTheOwnMountsName) {
  TempFolder tmp;
  const fs::path real = tmp / "share 1", bound = tmp / "bind";
  fs::create_directories(real);
  std::ofstream(real / "ZARODU.ini") << "x";
  fs::create_symlink(real, bound);
  std::ofstream(tmp / "other.ini") << "y";
  const auto escaped = [](std::string path) {
    for (size_t at = 0; (at = path.find(' ', at)) != std::string::npos;) path.replace(at, 1, "\\040");
    return path;
  };
  const std::string root = "1 0 8:1 / / rw - ext4 /dev/sda rw\n";
  const std::string bind = "2 1 8:1 " + escaped(real.string()) + " " + escaped(bound.string()) + " rw - ext4 /dev/sda rw\n";
  struct Case {
    const char* name;
    std::string mountInfo;
    fs::path file, named;
  };
  const Case cases[] = {
      {"through a bind mount", root + bind, bound / "ZARODU.ini", real / "ZARODU.ini"},
      {"on the own mount", root + bind, real / "ZARODU.ini", real / "ZARODU.ini"},
      {"the own mount reaches another file", root + "2 1 8:1 " + escaped((tmp / "other.ini").string()) + " " +
           escaped((bound / "ZARODU.ini").string()) + " rw - ext4 /dev/sda rw\n",
       bound / "ZARODU.ini", bound / "ZARODU.ini"},
      {"no own mount of that file system", "2 1 8:1 " + escaped(real.string()) + " / rw - ext4 /dev/sda rw\n",
       real / "ZARODU.ini", real / "ZARODU.ini"},
      {"a subvolume's own mount beside the pool's", "1 0 0:30 /@ / rw - btrfs /dev/sda rw,subvol=/@\n"
                                                     "2 1 0:30 / /mnt/pool rw - btrfs /dev/sda rw,subvol=/\n",
       real / "ZARODU.ini", real / "ZARODU.ini"},
      {"a network share mounted at one place", "1 0 8:1 / / rw - ext4 /dev/sda rw\n3 1 0:50 /export " +
                                                  escaped(real.string()) + " rw - nfs4 srv:/export rw\n",
       real / "ZARODU.ini", real / "ZARODU.ini"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(platform::NameBesideBindMounts(c.file, c.mountInfo), c.named);
  }
}

}  // namespace
