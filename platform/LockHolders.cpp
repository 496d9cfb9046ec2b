/*
 * Finds the processes that hold a flock on a file by reading /proc, and words what the operator is
 * told about them. HoldersOfLock gathers the numbers /proc/locks gives for the file, walks the
 * descriptors of the processes it may look at, then adds the takers it may not. HeldLockText turns
 * that result, with the same file status, into a sentence and, where there are processes to end, a
 * kill command. Nothing is locked, ended or changed here, and the answer is a snapshot: a holder
 * may end while it is being read.
 */
#include "platform/LockHolders.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

#include "platform/LockFileRenewal.h"
#include "platform/Paths.h"
#include "platform/TrustedPath.h"

namespace platform {
namespace {

// "fe:00:10953650", as /proc/locks and fdinfo name a file.
std::string LockedFileName(const struct stat& st) {
  char name[64];
  // The result is compared as text with the kernel's own, so the form must match it exactly:
  // device numbers in hex of at least two digits (major 254 gives "fe", minor 0 gives "00"), the
  // inode in decimal.
  std::snprintf(name, sizeof name, "%02x:%02x:%llu", major(st.st_dev), minor(st.st_dev),
                static_cast<unsigned long long>(st.st_ino));
  return name;
}

// Whether a lock line ("1: FLOCK  ADVISORY  READ 4242 fe:00:123 0 EOF",
// after /proc/locks' or fdinfo's lead) is a granted flock on `file`; its
// taker's number in `pid`. A waiter's line has "->".
bool IsFlockOn(const std::string& line, const std::string& file, int& pid) {
  std::istringstream words(line);
  std::vector<std::string> fields;
  for (std::string word; words >> word;) fields.push_back(word);
  // The size test comes first, as it guards the indexing. In a waiter's line "->" stands at index
  // 1 and moves the rest along, so the FLOCK test drops it.
  if (fields.size() < 6 || fields[1] != "FLOCK" || fields[5] != file) return false;
  pid = std::atoi(fields[4].c_str());
  return true;
}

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

// Process `pid` as a holder; false when it has ended.
bool HolderOf(int pid, LockHolder& holder) {
  // The line lists the real id first, then the effective one. For a process that has ended the
  // text is empty, so the extraction fails and `holder` stays untouched.
  std::istringstream ids(ProcessStatusLine(pid, "Uid:"));
  long real = -1, effective = -1;
  if (!(ids >> real >> effective)) return false;
  holder.pid = pid;
  holder.uid = static_cast<uid_t>(effective);
  holder.user = UserNameOf(holder.uid);
  holder.process = ProcessStatusLine(pid, "Name:");
  // Read once, at the first call, and kept. A matching name alone does not make a copy: the
  // process must also run as root or as this process's effective user.
  static const std::string ours = ProcessStatusLine(static_cast<int>(::getpid()), "Name:");
  holder.copy = holder.process == ours && (holder.uid == 0 || holder.uid == ::geteuid());
  return true;
}

// Whether descriptor `fd` of process `pid` is the file `st` and holds its flock.
bool DescriptorHolds(const std::string& process, const char* fd, const struct stat& st, const std::string& file) {
  struct stat opened {};
  // stat goes through the /proc link to the open file itself, so device and inode decide, not the
  // name. Only a match goes on to fdinfo, whose lock line is still needed: a process may have the
  // same file open without sharing the lock.
  if (::stat((process + "/fd/" + fd).c_str(), &opened) != 0 || opened.st_dev != st.st_dev ||
      opened.st_ino != st.st_ino)
    return false;
  std::ifstream info(process + "/fdinfo/" + fd);
  int taker = 0;
  for (std::string line; std::getline(info, line);)
    if (line.rfind("lock:", 0) == 0 && IsFlockOn(line.substr(5), file, taker)) return true;
  return false;
}

// Rounds up, so a short wait never reads as 0 s: 1 ms gives 1, 1000 gives 1, 1001 gives 2.
std::string Seconds(uint32_t ms) { return std::to_string((ms + 999) / 1000); }

// "user ops's process 4242 (flock)", "user ops's processes 4242 (flock)
// and 4243 (sleep)", users one after another.
std::string HoldersNamed(const std::vector<LockHolder>& seen) {
  std::vector<std::string> users;
  for (const LockHolder& holder : seen)
    if (std::find(users.begin(), users.end(), holder.user) == users.end()) users.push_back(holder.user);
  const auto joined = [](const std::vector<std::string>& parts) {
    std::string text;
    // The last part is joined by " and ", those before it by commas: "a, b and c"; two parts give
    // "a and b".
    for (size_t i = 0; i < parts.size(); ++i) text += (i == 0 ? "" : i + 1 == parts.size() ? " and " : ", ") + parts[i];
    return text;
  };
  std::vector<std::string> byUser;
  for (const std::string& user : users) {
    std::vector<std::string> processes;
    bool othersUnseen = false;
    for (const LockHolder& holder : seen)
      if (holder.user == user) {
        processes.push_back(std::to_string(holder.pid) + (holder.process.empty() ? "" : " (" + holder.process + ")"));
        othersUnseen = othersUnseen || holder.othersUnseen;
      }
    std::string text = "user " + user + "'s process" + (processes.size() > 1 ? "es " : " ") + joined(processes);
    if (othersUnseen)
      text += " and any process of theirs it handed the lock to (this user may not look at their processes)";
    byUser.push_back(text);
  }
  return joined(byUser);
}

// Whether this user may put a fresh file in place of `lockFile` (status
// `st`) in its folder, as the lock file's renewal does.
bool MayReplace(const std::filesystem::path& lockFile, const struct stat& st) {
  const std::filesystem::path folder = lockFile.has_parent_path() ? lockFile.parent_path() : ".";
  struct stat in {};
  // AT_EACCESS asks for the effective user, the one a rename would run as; without it the real
  // user's rights would be tested.
  if (::stat(folder.c_str(), &in) != 0 || ::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
    return false;
  const uid_t me = ::geteuid();
  // In a sticky folder (mode 1777, say) write permission is not enough to rename over a file: only
  // root, the file's owner or the folder's owner may.
  return (in.st_mode & S_ISVTX) == 0 || me == 0 || st.st_uid == me || in.st_uid == me;
}

}  // namespace

bool LockHolders::AllCopies() const {
  // all_of is true of an empty list, so without the first test a lock with no holder seen would
  // count as held by copies.
  return !seen.empty() && std::all_of(seen.begin(), seen.end(), [](const LockHolder& h) { return h.copy; });
}

LockHolders HoldersOfLock(const struct stat& st) {
  LockHolders holders;
  const std::string file = LockedFileName(st);
  std::set<int> takers;
  std::ifstream locks("/proc/locks");
  for (std::string line; std::getline(locks, line);) {
    int pid = 0;
    if (IsFlockOn(line, file, pid) && pid > 0) takers.insert(pid);
  }
  // The set is ordered, so with several takers (a shared flock can have them) this is the lowest
  // number.
  if (!takers.empty()) holders.taker = *takers.begin();
  std::set<int> unlooked;
  if (DIR* proc = ::opendir("/proc")) {
    while (const dirent* entry = ::readdir(proc)) {
      char* end = nullptr;
      const long pid = std::strtol(entry->d_name, &end, 10);
      // Passes over the entries of /proc that are no process: "self" parses as 0, and a name with
      // text after its digits leaves `end` short of the terminator.
      if (pid <= 0 || *end != '\0') continue;
      const std::string process = std::string("/proc/") + entry->d_name;
      DIR* fds = ::opendir((process + "/fd").c_str());
      if (!fds) {
        // Only a refusal counts as unlooked. A process that ended since readdir gives another
        // error and is simply left out.
        if (errno == EACCES || errno == EPERM) unlooked.insert(static_cast<int>(pid));
        continue;
      }
      bool holds = false;
      while (const dirent* fd = ::readdir(fds))
        if (fd->d_name[0] != '.' && DescriptorHolds(process, fd->d_name, st, file)) {
          holds = true;
          break;
        }
      ::closedir(fds);
      if (LockHolder holder; holds && HolderOf(static_cast<int>(pid), holder)) holders.seen.push_back(holder);
    }
    ::closedir(proc);
  }
  // Set by any process that refused a look, whether or not it has to do with this lock, so it
  // proves little alone; HeldLockText reads it together with `taker`.
  holders.unseen = !unlooked.empty();
  // A process that took the lock and cannot be looked at holds it, or one
  // of its user's it handed it to does.
  for (const int taker : takers)
    if (LockHolder holder; unlooked.count(taker) && HolderOf(taker, holder)) {
      holder.othersUnseen = true;
      holders.seen.push_back(holder);
    }
  return holders;
}

std::string HeldLockText(const std::filesystem::path& lockFile, const struct stat& st, const LockHolders& holders,
                         const LockUse& use) {
  const std::string held = Quoted(lockFile) + (use.waitedMs ? " was held locked for " + Seconds(use.waitedMs) + " s by "
                                                            : " is held locked by ");
  if (holders.seen.empty()) {
    if (holders.unseen && holders.taker)
      return held + "a process this user may not look at (the process that took the lock, " +
             std::to_string(holders.taker) + ", has ended or handed it on): ask root to end it";
    return held + "a process that has ended since: try again";
  }
  if (holders.AllCopies()) return held + use.copyDoes + ": " + HoldersNamed(holders.seen);
  const bool copyAmong = std::any_of(holders.seen.begin(), holders.seen.end(), [](const LockHolder& h) { return h.copy; });
  std::string text = held + HoldersNamed(holders.seen) + (copyAmong ? "" : ", not by a station or a copy of Peltrix") + ". ";

  const uid_t me = ::geteuid();
  std::string kill = "kill", askUser;
  std::set<uid_t> others;
  for (const LockHolder& holder : holders.seen) {
    // Processes that could not be looked at are left out of the kill command, since ending the
    // taker alone might not free the lock; their user is asked instead. `kill` still being the
    // bare word after the loop means there is no number to give.
    if (holder.othersUnseen) {
      askUser = holder.user;
    } else {
      kill += " " + std::to_string(holder.pid);
      if (holder.uid != me) others.insert(holder.uid);
    }
  }
  if (kill == "kill") kill.clear();
  const std::string them = holders.seen.size() > 1 || !askUser.empty() ? "them" : "it";
  const std::string ended = askUser.empty() ? "End " + them : "Ask user " + askUser + " (or root) to end " + them;

  // What becomes of the lock file once they end.
  if (OthersMayHaveOpened(st) && !MayReplace(lockFile, st) && st.st_uid != me && me != 0) {
    // Reached only when this user can neither replace the file nor, being neither its owner nor
    // root, change its mode. The kill is joined with ";" so the closing still runs if a process
    // has already ended, while chmod waits for chown to succeed.
    const std::string close =
        "chown " + StationUserName() + " " + ShellQuoted(lockFile) + " && chmod 600 " + ShellQuoted(lockFile);
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    return text + ended + " and make the lock file this user's, closed to others: as it is (user " +
           UserNameOf(st.st_uid) + "'s, mode " + mode + ") anyone may open it and hold it locked again, and this user "
           "may neither replace it in its folder nor change its mode. Run (as root):\n" +
           (kill.empty() ? "" : kill + "; ") + close + "\n";
  }
  std::string after = use.nextTake + " takes it";
  if (OthersMayHaveOpened(st))
    after = MayReplace(lockFile, st) ? "the lock file is replaced by one only this user may open as " + after
                                     : "the lock file is narrowed to one only this user may open as " + after;
  if (kill.empty()) return text + ended + ", and " + after + ".";
  std::string who = "run";
  // One other user who is not root can end their own processes, so either they or root will do.
  // Several users, or root's own process, need root; with only this user's processes nothing is
  // added.
  if (others.size() == 1 && *others.begin() != 0)
    who += " (as root or as user " + UserNameOf(*others.begin()) + ")";
  else if (!others.empty())
    who += " (as root)";
  if (!askUser.empty()) return text + ended + ", and " + after + "; of the rest, " + who + ":\n" + kill + "\n";
  return text + ended + ", and " + after + ", " + who + ":\n" + kill + "\n";
}

}  // namespace platform
