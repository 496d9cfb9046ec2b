#include "platform/LockFileRenewal.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/Paths.h"
#include "platform/TrustedPath.h"

namespace platform {

bool OthersMayHaveOpened(const struct stat& st) { return (st.st_mode & 077) != 0; }

namespace {

// A lock file's note is short; more than this is not copied.
constexpr size_t kLongestCopied = 64 * 1024;

bool CopyLockNote(int from, int to, const RenewedNote& renewNote) {
  std::vector<char> bytes(kLongestCopied);
  size_t got = 0;
  while (got < bytes.size()) {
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
  const std::filesystem::path folder = lockFile.has_parent_path() ? lockFile.parent_path() : ".";
  // Named as a killed save's temporary file, so the start's sweep removes
  // one a killed renewal left.
  std::string name = (folder / ("." + lockFile.filename().native() + ".tmpXXXXXX")).string();
  const int fresh = ::mkostemp(name.data(), O_CLOEXEC);
  if (fresh < 0) return fail("made");
  const auto drop = [&](const char* step) {
    const int saved = errno;
    ::unlink(name.c_str());
    ::close(fresh);
    errno = saved;
    return fail(step);
  };
  if (::fchmod(fresh, static_cast<mode_t>(mode)) != 0) return drop("its mode set");
  if (!CopyLockNote(held, fresh, renewNote)) return drop("its note copied");
  if (::flock(fresh, LOCK_EX | LOCK_NB) != 0) return drop("locked");
  // Still the one in place: only the holder of the lock file in place renames over it.
  if (!StillInPlace(held, lockFile)) {
    errno = ESTALE;
    return drop("replaced meanwhile");
  }
  if (::rename(name.c_str(), lockFile.c_str()) != 0) return drop("renamed into place");
  return fresh;
}

std::string LockHolder::Told() const {
  std::string told = "user " + user + "'s process";
  if (pid > 0) {
    told += " ";
    told += std::to_string(pid);
    if (!process.empty()) told += " (" + process + ")";
  }
  return told;
}

std::string LockHolder::EndCommand() const { return pid > 0 ? "kill " + std::to_string(pid) : std::string(); }

namespace {

// The status line `key` of process `pid` ("Uid:", "Name:"), after the key.
std::string ProcessStatusLine(int pid, const std::string& key) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind(key, 0) == 0) {
      const size_t start = line.find_first_not_of(" \t", key.size());
      return start == std::string::npos ? std::string() : line.substr(start);
    }
  return {};
}

}  // namespace

std::optional<LockHolder> OtherUsersLockHolder(const struct stat& st) {
  std::ifstream locks("/proc/locks");
  char device[64];
  std::snprintf(device, sizeof device, "%02x:%02x:%llu", major(st.st_dev), minor(st.st_dev),
                static_cast<unsigned long long>(st.st_ino));
  for (std::string line; std::getline(locks, line);) {
    std::istringstream words(line);
    std::vector<std::string> fields;
    for (std::string word; words >> word;) fields.push_back(word);
    // "1: FLOCK ADVISORY WRITE <pid> <major:minor:inode> 0 EOF"; a waiter's line has "->".
    if (fields.size() < 6 || fields[1] == "->" || fields[5] != device) continue;
    const int pid = std::atoi(fields[4].c_str());
    if (pid <= 0) continue;
    std::istringstream ids(ProcessStatusLine(pid, "Uid:"));
    long real = -1, effective = -1;
    if (!(ids >> real >> effective)) continue;
    const uid_t uid = static_cast<uid_t>(effective);
    if (uid == 0 || uid == ::geteuid()) continue;
    return LockHolder{UserNameOf(uid), pid, ProcessStatusLine(pid, "Name:")};
  }
  return std::nullopt;
}

std::string HeldByOtherUserText(const std::filesystem::path& lockFile, const LockHolder& holder) {
  std::string text = Quoted(lockFile) + " is held locked by " + holder.Told() + ", not by a station or a copy of Peltrix";
  if (holder.pid > 0)
    text += ". End that process, and the lock file is replaced by one only this user may open as it is next taken, "
            "run (as root or as that user):\n" + holder.EndCommand() + "\n";
  return text;
}

std::string MakeLockFileCommand(const std::filesystem::path& path) {
  return "install -m 600 -o " + StationUserName() + " /dev/null " + ShellQuoted(path);
}

}  // namespace platform
