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

}  // namespace
