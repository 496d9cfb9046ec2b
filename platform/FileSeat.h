#pragma once
// Where a file sits on its file system: its inode number and, where the
// file system tells it, its birth time. A copy, a file restored from a
// backup and a file moved to another file system sit elsewhere, even where
// an inode number comes round again (a freed one given to the next new
// file, two memory file systems that count from the same start); a rename,
// a bind mount and one share mounted at other paths keep the seat.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace platform {

struct FileSeat {
  uint64_t inode = 0;
  std::optional<int64_t> bornNs;  // nanoseconds since the epoch; nothing where the file system keeps none
  bool operator==(const FileSeat&) const = default;
};

// The same seat: the same inode number and, where both know it, the same
// birth time.
bool SameSeat(const FileSeat& a, const FileSeat& b);

// The seat of an open file, and of the file at `path` (a symbolic link is
// not followed); nothing when it cannot be told.
std::optional<FileSeat> SeatOf(int fd);
std::optional<FileSeat> SeatOfPath(const std::filesystem::path& path);

// A bind mount makes a folder of a file system reachable at a second
// place, and a name through it leads nowhere once it is unmounted. `file`
// (absolute, its links followed) named through the file system's own mount
// where it lies under a bind mount and that mount reaches the very same
// file; `file` itself otherwise. `mountInfo` is in the format of
// /proc/self/mountinfo; without it, this machine's is read.
std::filesystem::path NameBesideBindMounts(const std::filesystem::path& file, std::string_view mountInfo);
std::filesystem::path NameBesideBindMounts(const std::filesystem::path& file);

// Tests stand in for a file system that keeps no birth time: while set,
// every seat is told without one. Nothing else in the program sets it.
void SetNoBirthTimesForTests(bool none);
class ScopedNoBirthTimes {
 public:
  ScopedNoBirthTimes() { SetNoBirthTimesForTests(true); }
  ~ScopedNoBirthTimes() { SetNoBirthTimesForTests(false); }
  ScopedNoBirthTimes(const ScopedNoBirthTimes&) = delete;
  ScopedNoBirthTimes& operator=(const ScopedNoBirthTimes&) = delete;
};

}  // namespace platform
