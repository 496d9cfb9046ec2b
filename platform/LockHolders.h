#pragma once
// Who holds a lock file locked when a station cannot have it, and what
// frees it. A flock belongs to an open file, not to a process: every
// process that shares that open file (a child that inherited it, one it
// was passed to) holds the lock, and the one /proc/locks names is only the
// one that took it, which may have ended. So the holders are found by
// their descriptors: each process whose descriptor of the lock file shows
// the lock in its fdinfo. Another user's processes cannot be looked at by
// a plain user; there the one that took the lock names their user.
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace platform {

struct LockHolder {
  int pid = 0;
  uid_t uid = 0;
  std::string user;     // its user's name
  std::string process;  // its name
  // A copy of this program of root's or this station's user: a station
  // sharing the file, or a second copy on the folder.
  bool copy = false;
  // Its user's processes could not be looked at: it took the lock, and any
  // of theirs it handed its descriptor to holds it too.
  bool othersUnseen = false;
};

struct LockHolders {
  // Every process seen holding it. Where they cannot be looked at, the
  // process that took the lock, while it runs (it and those it handed its
  // descriptor to hold it).
  std::vector<LockHolder> seen;
  bool unseen = false;  // some processes could not be looked at (another user's)
  int taker = 0;        // the process /proc/locks names as the one that took it (0: none)
  // Whether every holder seen is a copy of this program (and one is).
  bool AllCopies() const;
};

// The holders of the flock on the file `st` (the lock file as opened).
LockHolders HoldersOfLock(const struct stat& st);

// What a refusal says of a lock held by a copy of this program, and when
// the lock file is next taken.
struct LockUse {
  std::string copyDoes;  // "a station sharing the file, as it saves it"
  std::string nextTake;  // "the next START"
  uint32_t waitedMs = 0;  // how long it was held: 0, at the moment
};

// Who holds `lockFile` (status `st`, its holders `holders`), said as a
// sentence that starts with its name, and what frees it: where it is a
// copy of this program, that copy; else every holder, with the command that
// ends them (alone on the last line), and what then becomes of the lock
// file (replaced, narrowed, or left open to others, with the command that
// closes it as root).
std::string HeldLockText(const std::filesystem::path& lockFile, const struct stat& st, const LockHolders& holders,
                         const LockUse& use);

}  // namespace platform
