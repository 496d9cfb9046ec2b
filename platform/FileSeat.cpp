/*
 * Tells where a file sits by asking statx, and finds a steadier name for a file reached through a
 * bind mount. The naming half turns mount table text into records, takes the mount the file lies
 * under, rewrites the path by way of the file system's own mount and then checks the result
 * against the disk. Wherever a step finds nothing, the caller gets its own path back.
 */
#include "platform/FileSeat.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace platform {
namespace {

std::atomic<bool> g_noBirthTimes{false};

std::optional<FileSeat> SeatAt(int dirFd, const char* path, int flags) {
  struct statx st {};
  if (::statx(dirFd, path, flags | AT_STATX_SYNC_AS_STAT, STATX_INO | STATX_BTIME, &st) != 0) return std::nullopt;
  // The mask tells which fields were really filled in. Without an inode number there is no seat,
  // while a missing birth time only leaves bornNs empty, never zero.
  if (!(st.stx_mask & STATX_INO)) return std::nullopt;
  FileSeat seat{st.stx_ino, std::nullopt};
  if ((st.stx_mask & STATX_BTIME) && !g_noBirthTimes.load(std::memory_order_relaxed))
    seat.bornNs = static_cast<int64_t>(st.stx_btime.tv_sec) * 1'000'000'000 + st.stx_btime.tv_nsec;
  return seat;
}

// A mount as /proc/self/mountinfo tells it: which file system (its
// device), the folder of it mounted (root), where, and its subvolume.
struct Mount {
  std::string device;
  std::filesystem::path root, at;
  std::string subvolume;
  // The file system's own mount: its top, or the subvolume it names.
  bool Own() const { return root == "/" || (!subvolume.empty() && root == subvolume); }
};

// Blanks, tabs, line feeds and backslashes are written as \ooo.
std::string Unescaped(std::string_view field) {
  std::string out;
  for (size_t i = 0; i < field.size(); ++i) {
    // A backslash counts as an escape only with three octal digits after it, else it is copied as
    // it stands. "\040" gives 0 * 64 + 4 * 8 + 0 = 32, a blank.
    const bool octal = field[i] == '\\' && i + 3 < field.size() &&
                       field.substr(i + 1, 3).find_first_not_of("01234567") == std::string_view::npos;
    if (octal) {
      out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
      i += 3;
    } else {
      out += field[i];
    }
  }
  return out;
}

std::vector<Mount> MountsIn(std::string_view mountInfo) {
  std::vector<Mount> mounts;
  std::istringstream lines{std::string(mountInfo)};
  for (std::string line; std::getline(lines, line);) {
    std::istringstream in(line);
    std::vector<std::string> fields;
    for (std::string field; in >> field;) fields.push_back(field);
    // Optional fields, none or several, run from index 6 up to a lone "-", and the file system's
    // options come third after it. With one optional field the dash is at 7 and the options at 10.
    size_t dash = 6;
    while (dash < fields.size() && fields[dash] != "-") ++dash;
    if (fields.size() < 5 || dash + 3 >= fields.size()) continue;
    Mount mount{fields[2], Unescaped(fields[3]), Unescaped(fields[4]), {}};
    std::istringstream options(fields[dash + 3]);
    for (std::string option; std::getline(options, option, ',');)
      if (option.rfind("subvol=", 0) == 0) mount.subvolume = Unescaped(option.substr(7));
    mounts.push_back(std::move(mount));
  }
  return mounts;
}

// `path` below `folder` (or it), and the rest of it; nothing otherwise.
std::optional<std::filesystem::path> Below(const std::filesystem::path& path, const std::filesystem::path& folder) {
  // Compared by whole path elements, so "/mnt/ab" gives "../ab" against "/mnt/a" and is not below
  // it.
  const std::filesystem::path rest = path.lexically_relative(folder);
  if (rest.empty() || *rest.begin() == "..") return std::nullopt;
  return rest == "." ? std::filesystem::path() : rest;
}

bool SameFile(const std::filesystem::path& a, const std::filesystem::path& b) {
  struct stat sa {}, sb {};
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace

// Example: device 8:1 is mounted whole at /data and its folder /shared is bound at /srv.
// /srv/a.ini is /shared/a.ini inside the file system, and so becomes /data/shared/a.ini.
std::filesystem::path NameBesideBindMounts(const std::filesystem::path& file, std::string_view mountInfo) {
  const std::vector<Mount> mounts = MountsIn(mountInfo);
  // The mount `file` lies under: the deepest; of two at one place, the later.
  const Mount* under = nullptr;
  std::optional<std::filesystem::path> rest;
  for (const Mount& mount : mounts)
    if (const std::optional<std::filesystem::path> below = Below(file, mount.at);
        below && (!under || mount.at.string().size() >= under->at.string().size())) {
      under = &mount;
      rest = below;
    }
  if (!under || under->Own()) return file;
  const std::filesystem::path inFileSystem = (under->root / *rest).lexically_normal();
  // The file system's own mount nearest to the bound folder.
  const Mount* own = nullptr;
  for (const Mount& mount : mounts)
    if (mount.device == under->device && mount.Own() && Below(inFileSystem, mount.root) &&
        (!own || mount.root.string().size() > own->root.string().size()))
      own = &mount;
  if (!own) return file;
  const std::filesystem::path there = (own->at / *Below(inFileSystem, own->root)).lexically_normal();
  // The table cannot tell whether another mount hides the new path, so the disk decides. The
  // folder must match too, or a file made beside one name would not be beside the other.
  return SameFile(there, file) && SameFile(there.parent_path(), file.parent_path()) ? there : file;
}

std::filesystem::path NameBesideBindMounts(const std::filesystem::path& file) {
  std::ifstream in("/proc/self/mountinfo");
  std::ostringstream text;
  text << in.rdbuf();
  return NameBesideBindMounts(file, text.str());
}

void SetNoBirthTimesForTests(bool none) { g_noBirthTimes.store(none); }

bool SameSeat(const FileSeat& a, const FileSeat& b) {
  // Not transitive: inode 5 without a birth time matches inode 5 born at 100 and at 200, though
  // those two differ.
  return a.inode == b.inode && (!a.bornNs || !b.bornNs || *a.bornNs == *b.bornNs);
}

std::optional<FileSeat> SeatOf(int fd) { return SeatAt(fd, "", AT_EMPTY_PATH); }

std::optional<FileSeat> SeatOfPath(const std::filesystem::path& path) {
  return SeatAt(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW);
}

}  // namespace platform
