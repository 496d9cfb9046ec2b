#pragma once
// What the file system itself keeps of a file, asked of it directly, so a
// test of the program's seats compares them with the file system and not
// with themselves.
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>

#include "platform/FileSeat.h"

// The birth time of `path` (a link not followed) in nanoseconds since the
// epoch; nothing where its file system keeps none.
inline std::optional<int64_t> FileBirthOf(const std::filesystem::path& path) {
  struct statx st {};
  if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BTIME, &st) != 0 || !(st.stx_mask & STATX_BTIME))
    return std::nullopt;
  return static_cast<int64_t>(st.stx_btime.tv_sec) * 1'000'000'000 + st.stx_btime.tv_nsec;
}

inline uint64_t FileInodeOf(const std::filesystem::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

namespace platform {
// A seat as a failed test shows it.
inline void PrintTo(const FileSeat& seat, std::ostream* out) {
  *out << seat.inode << "@" << (seat.bornNs ? std::to_string(*seat.bornNs) : std::string("(no birth time)"));
}
}  // namespace platform
