#include "platform/FileSeat.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>

namespace platform {
namespace {

std::atomic<bool> g_noBirthTimes{false};

std::optional<FileSeat> SeatAt(int dirFd, const char* path, int flags) {
  struct statx st {};
  if (::statx(dirFd, path, flags | AT_STATX_SYNC_AS_STAT, STATX_INO | STATX_BTIME, &st) != 0) return std::nullopt;
  if (!(st.stx_mask & STATX_INO)) return std::nullopt;
  FileSeat seat{st.stx_ino, std::nullopt};
  if ((st.stx_mask & STATX_BTIME) && !g_noBirthTimes.load(std::memory_order_relaxed))
    seat.bornNs = static_cast<int64_t>(st.stx_btime.tv_sec) * 1'000'000'000 + st.stx_btime.tv_nsec;
  return seat;
}

}  // namespace

void SetNoBirthTimesForTests(bool none) { g_noBirthTimes.store(none); }

bool SameSeat(const FileSeat& a, const FileSeat& b) {
  return a.inode == b.inode && (!a.bornNs || !b.bornNs || *a.bornNs == *b.bornNs);
}

std::optional<FileSeat> SeatOf(int fd) { return SeatAt(fd, "", AT_EMPTY_PATH); }

std::optional<FileSeat> SeatOfPath(const std::filesystem::path& path) {
  return SeatAt(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW);
}

}  // namespace platform
