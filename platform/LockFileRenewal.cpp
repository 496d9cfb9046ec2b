/*
 * Replaces a held lock file by a fresh one with the wanted mode. RenewLockFile prepares a
 * temporary file completely, with its mode, note and lock, before renaming it over the old path,
 * so whoever opens the path afterwards finds it already locked. On success the caller gets the new
 * descriptor, and the old one stays open for the caller to deal with.
 */
#include "platform/LockFileRenewal.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/Paths.h"
#include "platform/TrustedPath.h"

namespace platform {

// The mask covers the group and other bits: 0644 leaves 044 and gives true, 0600 leaves 0 and
// gives false.
bool OthersMayHaveOpened(const struct stat& st) { return (st.st_mode & 077) != 0; }

namespace {

// A lock file's note is short; more than this is not copied.
constexpr size_t kLongestCopied = 64 * 1024;

bool CopyLockNote(int from, int to, const RenewedNote& renewNote) {
  std::vector<char> bytes(kLongestCopied);
  size_t got = 0;
  while (got < bytes.size()) {
    // pread leaves the descriptor's offset alone; the loop carries on after short reads until the
    // end or the size limit.
    const ssize_t n = ::pread(from, bytes.data() + got, bytes.size() - got, static_cast<off_t>(got));
    if (n == 0) break;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    got += static_cast<size_t>(n);
  }
  std::string note(bytes.data(), got);
  if (renewNote) {
    const std::optional<FileSeat> old = SeatOf(from), fresh = SeatOf(to);
    if (!old || !fresh) return false;
    note = renewNote(note, *old, *fresh);
  }
  for (size_t done = 0; done < note.size();) {
    const ssize_t n = ::pwrite(to, note.data() + done, note.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    done += static_cast<size_t>(n);
  }
  return ::fsync(to) == 0;
}

bool StillInPlace(int fd, const std::filesystem::path& path) {
  // Device and inode together identify a file. lstat keeps a symbolic link at the path from
  // passing as its target.
  struct stat held {}, now {};
  return ::fstat(fd, &held) == 0 && ::lstat(path.c_str(), &now) == 0 && held.st_dev == now.st_dev &&
         held.st_ino == now.st_ino;
}

}  // namespace

int RenewLockFile(int held, const std::filesystem::path& lockFile, unsigned mode, const RenewedNote& renewNote,
                  std::string& error) {
  const auto fail = [&](const std::string& step) {
    error = "The lock file " + Quoted(lockFile) + " could not be replaced by one only this user may open (" + step +
            ": " + std::strerror(errno) + ")";
    return -1;
  };
  // The temporary file is made in the same folder because rename cannot cross file systems.
  const std::filesystem::path folder = lockFile.has_parent_path() ? lockFile.parent_path() : ".";
  // Named as a killed save's temporary file, so the start's sweep removes
  // one a killed renewal left.
  std::string name = (folder / ("." + lockFile.filename().native() + ".tmpXXXXXX")).string();
  const int fresh = ::mkostemp(name.data(), O_CLOEXEC);
  if (fresh < 0) return fail("made");
  const auto drop = [&](const char* step) {
    // unlink and close may change errno, which fail still has to put into the message.
    const int saved = errno;
    ::unlink(name.c_str());
    ::close(fresh);
    errno = saved;
    return fail(step);
  };
  if (::fchmod(fresh, static_cast<mode_t>(mode)) != 0) return drop("its mode set");
  if (!CopyLockNote(held, fresh, renewNote)) return drop("its note copied");
  // A flock belongs to the open file, not its name, so it lasts through the rename.
  if (::flock(fresh, LOCK_EX | LOCK_NB) != 0) return drop("locked");
  // Still the one in place: only the holder of the lock file in place renames over it.
  if (!StillInPlace(held, lockFile)) {
    // No call need have failed here, so errno is set by hand for the message.
    errno = ESTALE;
    return drop("replaced meanwhile");
  }
  if (::rename(name.c_str(), lockFile.c_str()) != 0) return drop("renamed into place");
  return fresh;
}

std::string MakeLockFileCommand(const std::filesystem::path& path) {
  return "install -m 600 -o " + StationUserName() + " /dev/null " + ShellQuoted(path);
}

}  // namespace platform
