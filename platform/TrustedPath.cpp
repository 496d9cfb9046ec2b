#include "platform/TrustedPath.h"

#include <fcntl.h>
#include <limits.h>
#include <grp.h>
#include <pwd.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <deque>
#include <utility>
#include <vector>

#include "platform/AtomicFile.h"
#include "platform/Paths.h"

namespace platform {

namespace fs = std::filesystem;

OwnedFd& OwnedFd::operator=(OwnedFd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.Release();
  }
  return *this;
}

OwnedFd::~OwnedFd() {
  if (fd_ >= 0) ::close(fd_);
}

int OwnedFd::Release() { return std::exchange(fd_, -1); }

bool OwnedByStationUser(const struct stat& st) { return st.st_uid == 0 || st.st_uid == ::geteuid(); }

std::string StationUserName() { return UserNameOf(::geteuid()); }

bool OnlyRootMayChange(const struct stat& st) { return ::geteuid() != 0 && st.st_uid != ::geteuid(); }

std::string RunLines(const Mend& mend) {
  if (mend.Empty()) return {};
  return (mend.when.empty() ? std::string() : mend.when + ", ") + (mend.asRoot ? "run (as root):\n" : "run:\n") +
         mend.command + "\n";
}

namespace {

// The kernel's own limit on links followed in one path.
constexpr int kMostLinks = 40;

std::string Octal(unsigned mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", mode & 07777);
  return text;
}

std::string NotOurs(const struct stat& st) {
  return "belongs to user " + UserNameOf(st.st_uid) + ", neither root nor this station's user";
}

}  // namespace

std::string GroupNameOf(gid_t gid) {
  struct group entry {};
  struct group* found = nullptr;
  char buffer[4096];
  if (::getgrgid_r(gid, &entry, buffer, sizeof buffer, &found) == 0 && found) return found->gr_name;
  return std::to_string(gid);
}

namespace {

// The entries of a POSIX access ACL as the kernel keeps them in its
// extended attribute: a version, then (tag, permissions, id) each.
constexpr uint16_t kAclUser = 0x02, kAclGroupObj = 0x04, kAclGroup = 0x08, kAclMask = 0x10, kAclOther = 0x20;
constexpr uint16_t kAclWrite = 2;

// Writers by the mode alone, then by the ACL's entries where `n` bytes of
// them were read.
Writers WritersFrom(const struct stat& st, const unsigned char* bytes, ssize_t n) {
  Writers writers;
  writers.others = (st.st_mode & 002) != 0;
  writers.group = (st.st_mode & 020) != 0;
  if (n < 4 || (n - 4) % 8 != 0) return writers;
  const auto u16 = [&bytes](size_t at) { return static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8); };
  const auto u32 = [&](size_t at) { return static_cast<uint32_t>(u16(at) | static_cast<uint32_t>(u16(at + 2)) << 16); };
  uint16_t mask = 7;
  for (size_t at = 4; at < static_cast<size_t>(n); at += 8)
    if (u16(at) == kAclMask) mask = u16(at + 2);
  writers = Writers{};
  writers.acl = true;
  for (size_t at = 4; at < static_cast<size_t>(n); at += 8) {
    const uint16_t tag = u16(at), perm = u16(at + 2);
    const uint32_t id = u32(at + 4);
    const bool writes = (perm & mask & kAclWrite) != 0;
    if (tag == kAclUser && writes && id != 0 && id != ::geteuid()) writers.users.push_back(id);
    if (tag == kAclGroupObj) {
      writers.group = writes;
      writers.groupPerm = perm;
    }
    if (tag == kAclGroup && writes) writers.groups.push_back(id);
    if (tag == kAclOther) writers.others = (perm & kAclWrite) != 0;
  }
  return writers;
}

// Room for more entries than any file takes in practice; a longer ACL is
// read as its mode (its mask then in the group bits), never as none.
constexpr size_t kAclBytes = 4 + 8 * 256;

}  // namespace

Writers WritersOf(int fd, const struct stat& st) {
  if (fd < 0 || S_ISLNK(st.st_mode)) return WritersFrom(st, nullptr, 0);
  unsigned char bytes[kAclBytes];
  // An O_PATH descriptor takes no xattr call of its own; its /proc name does.
  const std::string name = "/proc/self/fd/" + std::to_string(fd);
  return WritersFrom(st, bytes, ::getxattr(name.c_str(), "system.posix_acl_access", bytes, sizeof bytes));
}

Writers WritersAt(const fs::path& path, const struct stat& st) {
  if (S_ISLNK(st.st_mode)) return WritersFrom(st, nullptr, 0);
  unsigned char bytes[kAclBytes];
  return WritersFrom(st, bytes, ::lgetxattr(path.c_str(), "system.posix_acl_access", bytes, sizeof bytes));
}

namespace {

// Whether this station's user is in group `gid`.
bool StationInGroup(gid_t gid) {
  if (gid == ::getegid()) return true;
  gid_t groups[256];
  const int n = ::getgroups(256, groups);
  for (int i = 0; i < n; ++i)
    if (groups[i] == gid) return true;
  return false;
}

}  // namespace

namespace {

// "others", "its group peltrix", "user anna and group line".
std::string WritersNamed(const Writers& writers, const struct stat& st) {
  if (writers.others) return "others";
  std::vector<std::string> who;
  if (writers.group) who.push_back("its group " + GroupNameOf(st.st_gid));
  for (const uid_t user : writers.users) who.push_back("user " + UserNameOf(user));
  for (const gid_t group : writers.groups) who.push_back("group " + GroupNameOf(group));
  std::string text;
  for (size_t i = 0; i < who.size(); ++i) text += (i == 0 ? "" : i + 1 == who.size() ? " and " : ", ") + who[i];
  return text;
}

}  // namespace

std::string WhoMayWrite(const Writers& writers, const struct stat& st) { return WritersNamed(writers, st) + " may write"; }

std::string ModeNote(const Writers& writers, const struct stat& st) {
  return "(mode " + Octal(st.st_mode) + (writers.acl ? ", by its ACL entries" : "") + ")";
}

std::string WhoCould(const Writers& writers, const struct stat& st) {
  if (!writers.OnlyGroups()) return "another local user";
  std::vector<std::string> names;
  if (writers.group) names.push_back("its group " + GroupNameOf(st.st_gid));
  for (const gid_t group : writers.groups) names.push_back("group " + GroupNameOf(group));
  std::string text = "a user of ";
  for (size_t i = 0; i < names.size(); ++i) text += (i == 0 ? "" : i + 1 == names.size() ? " or " : ", ") + names[i];
  return text;
}

// Where the station writes through a group that loses its write, the
// file is given to it first; ACL entries are taken away as entries (a
// chmod of the group bits would change the mask, and with it the
// station's own entry).
Mend CloseMend(const Writers& writers, const struct stat& st, const fs::path& path, bool theirs) {
  const std::string quoted = ShellQuoted(path);
  std::vector<std::string> commands;
  bool stationLoses = writers.group && StationInGroup(st.st_gid);
  for (const gid_t group : writers.groups) stationLoses = stationLoses || StationInGroup(group);
  if (theirs || (stationLoses && ::geteuid() != 0 && st.st_uid != ::geteuid()))
    commands.push_back("chown " + StationUserName() + " " + quoted);
  const bool groupByMode = writers.group && !writers.acl;
  if (writers.others || groupByMode)
    commands.push_back(std::string("chmod ") + (groupByMode ? "g" : "") + (writers.others ? "o" : "") + "-w " + quoted);
  if (writers.group && writers.acl) {
    const uint16_t keep = writers.groupPerm & ~kAclWrite;
    commands.push_back(std::string("setfacl -m g::") + ((keep & 4) ? "r" : "-") + "-" + ((keep & 1) ? "x" : "-") + " " +
                       quoted);
  }
  for (const uid_t user : writers.users) commands.push_back("setfacl -x u:" + UserNameOf(user) + " " + quoted);
  for (const gid_t group : writers.groups) commands.push_back("setfacl -x g:" + GroupNameOf(group) + " " + quoted);
  Mend mend;
  for (const std::string& command : commands) mend.command += (mend.command.empty() ? "" : " && ") + command;
  mend.asRoot = OnlyRootMayChange(st);
  if (theirs) mend.when = kCheckedFirst;
  return mend;
}

namespace {

// The system's shared temporary folders (/tmp and its kin, $TMPDIR): open
// to everyone by design, so closing one is no mend; the station takes a
// folder of its own in it instead.
bool SharedTemporaryFolder(const struct stat& st) {
  std::vector<std::string> shared = {"/tmp", "/var/tmp", "/dev/shm"};
  if (const char* tmpdir = std::getenv("TMPDIR"); tmpdir && *tmpdir) shared.emplace_back(tmpdir);
  for (const std::string& folder : shared) {
    struct stat there {};
    if (::stat(folder.c_str(), &there) == 0 && there.st_dev == st.st_dev && there.st_ino == st.st_ino) return true;
  }
  return false;
}

// Puts the names of `path` in front of those still to walk, in order.
void PutInFront(std::deque<std::string>& left, const fs::path& path) {
  std::deque<std::string> names;
  for (const fs::path& part : path.relative_path()) names.push_back(part.string());
  left.insert(left.begin(), names.begin(), names.end());
}

bool OnlyDotsLeft(const std::deque<std::string>& left) {
  for (const std::string& name : left)
    if (!name.empty() && name != ".") return false;
  return true;
}

// The command that gives the link `path` (status `st`) to this station's
// user, once it is known to lead where it should: it makes the link the
// station's, wherever it leads.
Mend LinkOwnerMend(const struct stat& st, const fs::path& path) {
  return Mend{"chown -h " + StationUserName() + " " + ShellQuoted(path), OnlyRootMayChange(st),
              "once the link is known to lead where it should"};
}

// What is wrong with the folder `shown` on a path's way, all at once.
std::string FolderFaults(const struct stat& st, const Writers& writers, const fs::path& shown, bool theirs, bool open) {
  const std::string mode = ModeNote(writers, st);
  if (!theirs) return WhoMayWrite(writers, st) + " its folder " + Quoted(shown) + " " + mode;
  std::string why = "its folder " + Quoted(shown) + " " + NotOurs(st);
  if (open) why += ", and " + WhoMayWrite(writers, st) + " it " + mode;
  return why;
}

class Walk {
 public:
  // `asFolder`: the folder the path leads to is entered, so held to the
  // folder rule, as every folder before it.
  // `holdsFile`: what the path leads to is trusted itself, so held to the
  // rule of a file: root's or this user's, and no one else may write it.
  explicit Walk(bool asFolder = false, bool holdsFile = false) : asFolder_(asFolder), holdsFile_(holdsFile) {}

  TrustedPath Run(const fs::path& path) {
    std::error_code ec;
    const fs::path absolute = path.is_absolute() ? path : fs::current_path(ec) / path;
    if (ec) {
      Unreadable(path, ec.value());
      return Done();
    }
    if (!EnterRoot()) return Done();
    std::deque<std::string> left;
    PutInFront(left, absolute);
    while (!left.empty()) {
      const std::string name = std::move(left.front());
      left.pop_front();
      if (name.empty() || name == ".") continue;
      if (!(name == ".." ? Up() : Step(name, left))) return Done();
      if (out_.missing || out_.Reached()) return Done();
    }
    // The path ends in "." or "..": the folder reached.
    reachedFolder_ = true;
    if (!HoldsTheEnd()) return Done();
    out_.status = hereStatus_;
    out_.file = std::move(here_);
    out_.reached = at_;
    return Done();
  }

 private:
  bool Fail(std::string why, Mend remedy = {}, std::string remedyFirst = {}) {
    out_.refusal = std::move(why);
    out_.remedy = std::move(remedy);
    out_.remedyFirst = std::move(remedyFirst);
    out_.file = OwnedFd();
    return false;
  }
  bool Unreadable(const fs::path& shown, int error) {
    out_.unreadable = Quoted(shown) + " cannot be looked at: " + std::strerror(error);
    out_.error = error;
    out_.file = OwnedFd();
    return false;
  }

  TrustedPath Done() { return std::move(out_); }

  // One name looked up in the folder held: a link is followed, a folder
  // entered, the last name kept as what the path leads to.
  bool Step(const std::string& name, std::deque<std::string>& left) {
    const fs::path shown = at_ / name;
    OwnedFd next(::openat(here_.Get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    const int error = errno;
    if (next.Get() < 0 && error == ENOENT && OnlyDotsLeft(left)) {
      if (!HoldsTheEnd()) return false;
      out_.missing = true;
      out_.reached = shown;
      out_.within = std::move(here_);
      return true;
    }
    // A name missing on the way is one another user may make where they
    // may write the folder it would be made in, sticky bit or not.
    if (next.Get() < 0 && error == ENOENT && hereOpen_) return MissingInOpenFolder(shown);
    struct stat st {};
    if (next.Get() < 0) return Unreadable(shown, error);
    if (::fstat(next.Get(), &st) != 0) return Unreadable(shown, errno);
    if (S_ISLNK(st.st_mode)) return FollowLink(next, st, shown, left);
    if (OnlyDotsLeft(left) && asFolder_ && S_ISDIR(st.st_mode)) {
      if (!Enter(std::move(next), st, shown)) return false;
      reachedFolder_ = true;
      if (!HoldsTheEnd()) return false;
      out_.file = std::move(here_);
      out_.status = st;
      out_.reached = shown;
      return true;
    }
    if (OnlyDotsLeft(left)) {
      if (!HoldsTheEnd() || (holdsFile_ && !FileIsTrusted(next, st, shown))) return false;
      out_.file = std::move(next);
      out_.status = st;
      out_.reached = shown;
      return true;
    }
    if (!S_ISDIR(st.st_mode)) return Unreadable(shown, ENOTDIR);
    return Enter(std::move(next), st, shown);
  }

  bool EnterRoot() {
    OwnedFd root(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    struct stat st {};
    if (root.Get() < 0 || ::fstat(root.Get(), &st) != 0) return Unreadable("/", errno);
    return Enter(std::move(root), st, "/");
  }

  // Takes `folder` as the one the next name is looked up in, once it
  // passes the folder rule.
  bool Enter(OwnedFd folder, const struct stat& st, const fs::path& shown) {
    const bool theirs = !OwnedByStationUser(st);
    const Writers writers = WritersOf(folder.Get(), st);
    const bool open = writers.Any() && (st.st_mode & S_ISVTX) == 0;
    if (!theirs && open) out_.whoCould = WhoCould(writers, st);
    if (theirs || open)
      return Fail(FolderFaults(st, writers, shown, theirs, open),
                  CloseMend(open ? writers : Writers{}, st, shown, theirs),
                  theirs ? RunAsOwnerFirst(st) : std::string());
    here_ = std::move(folder);
    hereStatus_ = st;
    hereWriters_ = writers;
    hereOpen_ = writers.Any();
    at_ = shown;
    return true;
  }

  // The file the path leads to, trusted itself: another user's, or one
  // another user may write, could say what the station does.
  bool FileIsTrusted(const OwnedFd& file, const struct stat& st, const fs::path& shown) {
    const std::optional<OwnFault> fault = FaultOfItself(file.Get(), st, shown);
    if (!fault) return true;
    out_.endFault = true;
    out_.reached = shown;
    out_.whoCould = fault->whoCould;
    return Fail(fault->why, fault->mend, fault->first);
  }

  // A name missing in the folder held, which another user may write.
  bool MissingInOpenFolder(const fs::path& shown) {
    const std::string why = Quoted(shown) + " is not there, and " + WhoMayWrite(hereWriters_, hereStatus_) +
                            " the folder " + Quoted(at_) + " " + ModeNote(hereWriters_, hereStatus_) + ", so " +
                            WhoCould(hereWriters_, hereStatus_) + " could make or replace names there, sticky bit or not";
    out_.whoCould = WhoCould(hereWriters_, hereStatus_);
    out_.openEnd = true;
    if (SharedTemporaryFolder(hereStatus_)) return Fail(why + "; give the station a folder of its own, one no one else may write");
    return Fail(why, CloseMend(hereWriters_, hereStatus_, at_, false));
  }

  // The folder that holds what the path leads to (or the folder a folder's
  // path leads to) is one the station writes into, makes names in, locks
  // in or starts a program from: no one but root and the station's user
  // may write it, sticky bit or not, as a folder others may write lets
  // them make or swap any name there the station has not made yet.
  bool HoldsTheEnd() {
    if (!hereOpen_) return true;
    out_.openEnd = true;
    const std::string mode = " " + ModeNote(hereWriters_, hereStatus_);
    const std::string who = WhoMayWrite(hereWriters_, hereStatus_);
    out_.whoCould = WhoCould(hereWriters_, hereStatus_);
    const std::string why = (reachedFolder_ ? who + " it" + mode : who + " the folder " + Quoted(at_) + " that holds it" + mode) +
                            ", so " + out_.whoCould + " could make or replace names there, sticky bit or not";
    if (SharedTemporaryFolder(hereStatus_))
      return Fail(why + "; give the station a folder of its own, one no one else may write");
    return Fail(why, CloseMend(hereWriters_, hereStatus_, at_, false));
  }

  // ".." of the folder reached, not of the text before it.
  bool Up() {
    if (at_ == at_.root_path()) return true;  // "/.." is "/"
    const fs::path shown = at_.parent_path();
    OwnedFd parent(::openat(here_.Get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
    struct stat st {};
    if (parent.Get() < 0 || ::fstat(parent.Get(), &st) != 0) return Unreadable(shown, errno);
    return Enter(std::move(parent), st, shown);
  }

  // The link's text, read from the link held, in its place.
  bool FollowLink(const OwnedFd& link, const struct stat& st, const fs::path& shown, std::deque<std::string>& left) {
    if (!OwnedByStationUser(st))
      return Fail("the link " + Quoted(shown) + " on its way " + NotOurs(st), LinkOwnerMend(st, shown),
                  RunAsOwnerFirst(st));
    if (++links_ > kMostLinks) return Unreadable(shown, ELOOP);
    char text[PATH_MAX];
    const ssize_t n = ::readlinkat(link.Get(), "", text, sizeof text);
    if (n < 0) return Unreadable(shown, errno);
    if (static_cast<size_t>(n) >= sizeof text) return Unreadable(shown, ENAMETOOLONG);
    const fs::path target(std::string(text, static_cast<size_t>(n)));
    PutInFront(left, target);
    return !target.is_absolute() || EnterRoot();
  }

  const bool asFolder_;
  const bool holdsFile_;
  TrustedPath out_;
  OwnedFd here_;
  struct stat hereStatus_ {};
  Writers hereWriters_;
  bool hereOpen_ = false;  // others may write the folder held (it has the sticky bit)
  bool reachedFolder_ = false;  // the folder held is what the path leads to
  fs::path at_;
  int links_ = 0;
};

}  // namespace

TrustedPath WalkTrusted(const fs::path& path) { return Walk().Run(path); }

TrustedPath WalkTrustedFolder(const fs::path& folder) { return Walk(true).Run(folder); }

TrustedPath WalkTrustedFile(const fs::path& file) { return Walk(false, true).Run(file); }

std::string RemedyLines(const TrustedPath& walked) {
  if (walked.remedy.Empty()) return {};
  // The line ends with the command: a text that wraps the refusal (in
  // brackets, say) goes on after it on a line of its own.
  if (!walked.remedyFirst.empty())
    return walked.remedyFirst + ". Else, so that only this station's user decides it, " + RunLines(walked.remedy);
  return "So that only this station's user decides it, " + RunLines(walked.remedy);
}

std::string UserNameOf(uid_t uid) {
  struct passwd entry {};
  struct passwd* found = nullptr;
  char buffer[1024];
  if (::getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found) return found->pw_name;
  return std::to_string(uid);
}

std::string RunAsOwnerFirst(const struct stat& st) {
  if (::geteuid() != 0 || st.st_uid == 0) return {};
  const std::string name = UserNameOf(st.st_uid);
  return "This station runs as root, and it belongs to user " + ShellQuoted(name) +
         ": where that is the user the line's stations run as, start this station as that user (su - " +
         ShellQuoted(name) + "), not as root";
}

std::string EndedSentence(const std::string& text) {
  return !text.empty() && text.back() == '\n' ? text : text + ".\n";
}

std::string RemoveCommand(const fs::path& path, unsigned mode) {
  return (S_ISDIR(mode) ? "rm -rf " : "rm -f ") + ShellQuoted(path);
}

Mend RemoveMend(const fs::path& path, const struct stat& st) {
  const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
  const bool asRoot = ::geteuid() != 0 && (::access(folder.c_str(), W_OK | X_OK) != 0 ||
                                           (S_ISDIR(st.st_mode) && st.st_uid != ::geteuid()));
  return Mend{RemoveCommand(path, st.st_mode), asRoot, {}};
}

namespace {

// The refusal of a walk of `path`, said with the command that mends it.
std::string WriteRefusalText(const fs::path& path, const TrustedPath& walked, bool folder) {
  const std::string notWritten = Quoted(path) + (folder ? " is not written into" : " is not written");
  std::string text = walked.openEnd || walked.endFault ? notWritten + ": " + walked.refusal + "."
                                    : notWritten + ": " + walked.whoCould + " could choose the " +
                                          (folder ? "folder" : "file") + " it leads to, as " + walked.refusal + ".";
  if (!walked.remedy.Empty()) text += "\n" + RemedyLines(walked);
  return text;
}

// `folder` without the separator at its end, so its last name is its own.
fs::path WithoutEndSeparator(const fs::path& folder) {
  return folder.has_filename() || !folder.has_relative_path() ? folder : folder.parent_path();
}

// Each pass makes one missing folder, or ends; a path has no more names.
constexpr int kMostFolderMade = 4096;

}  // namespace

std::optional<std::string> WritePlaceRefusal(const fs::path& file) { return WritePlaceRefusal(file, WalkTrusted(file)); }

std::optional<std::string> WritePlaceRefusal(const fs::path& file, const TrustedPath& walked) {
  if (!walked.Refused()) return std::nullopt;
  return WriteRefusalText(file, walked, false);
}

std::optional<std::string> TrustedFileRefusal(const fs::path& file, const std::string& what,
                                              const std::string& theyCould) {
  const TrustedPath walked = WalkTrustedFile(file);
  if (!walked.endFault) return std::nullopt;
  return what + " " + Quoted(walked.reached) + ": " + walked.refusal + ", so " + walked.whoCould + " could " + theyCould +
         ".\n" + RemedyLines(walked);
}

std::optional<std::string> WriteFolderRefusal(const fs::path& folder, TrustedPath* walked) {
  TrustedPath own;
  TrustedPath& walk = walked ? *walked : own;
  walk = WalkTrustedFolder(folder);
  if (!walk.Refused()) return std::nullopt;
  return WriteRefusalText(folder, walk, true);
}

MadeFolder MakeWriteFolder(const fs::path& given, bool withParents) {
  const fs::path folder = WithoutEndSeparator(given);
  MadeFolder made;
  for (int pass = 0; pass < kMostFolderMade; ++pass) {
    const TrustedPath walked = WalkTrustedFolder(folder);
    if (walked.Refused()) {
      made.refusal = WriteRefusalText(given, walked, true);
      return made;
    }
    if (walked.Reached()) {
      if (!S_ISDIR(walked.status.st_mode)) made.failure = "a file is in its place";
      return made;
    }
    if (walked.missing) {
      // Made in the folder the walk checked and holds; the next pass
      // walks what is there now, whoever made it.
      if (::mkdirat(walked.within.Get(), walked.reached.filename().c_str(), 0755) != 0 && errno != EEXIST) {
        made.failure = std::strerror(errno);
        made.mend = FolderTakesNoFileMend(walked.reached.parent_path(), errno);
        return made;
      }
      continue;
    }
    if (walked.error != ENOENT || !withParents || folder.parent_path() == folder) {
      made.failure = std::strerror(walked.error);
      return made;
    }
    if (MadeFolder above = MakeWriteFolder(folder.parent_path(), true); !above.Ok()) return above;
  }
  made.failure = "it kept changing while it was made";
  return made;
}

std::string MadeFolder::Told(const std::string& failed, const fs::path& folder) const {
  if (!refusal.empty()) return failed + refusal;
  return failed + Quoted(folder) + ": " + failure + (mend.empty() ? "" : ".\n" + mend);
}

std::optional<std::string> FolderTakesNoFile(const fs::path& folder) {
  const std::string name = folder.empty() ? std::string(".") : folder.string();
  int fd = ::open(name.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
    // Named as a save's temporary file: a kill before the unlink leaves
    // one the start's sweep of stale saves removes.
    std::string pattern = name + "/.peltrix-folder-check.tmpXXXXXX";
    fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd >= 0) ::unlink(pattern.c_str());
  }
  if (fd >= 0) {
    ::close(fd);
    return std::nullopt;
  }
  return FolderTakesNoFileMend(folder, errno);
}

std::string FolderTakesNoFileMend(const fs::path& folder, int error) {
  const std::string why = std::string("takes no new file of this user's (") + std::strerror(error) + ")";
  struct stat st {};
  if (error == EROFS)
    return Quoted(folder) + " " + why + ": mount its file system writable, or let the station write elsewhere.\n";
  if ((error != EACCES && error != EPERM) || ::stat(folder.c_str(), &st) != 0 || ::geteuid() == 0)
    return Quoted(folder) + " " + why + ": let this user make files in it.\n";
  const std::string quoted = ShellQuoted(folder);
  if (st.st_uid == ::geteuid())
    return Quoted(folder) + " " + why + ": let this user make files in it, " + RunLines({"chmod u+wx " + quoted, false, {}});
  const bool ownerWrites = (st.st_mode & (S_IWUSR | S_IXUSR)) == (S_IWUSR | S_IXUSR);
  const Mend give{"chown " + ShellQuoted(StationUserName()) + " " + quoted + (ownerWrites ? "" : " && chmod u+wx " + quoted),
                  OnlyRootMayChange(st), {}};
  return Quoted(folder) + " " + why + ", as it belongs to " +
         (st.st_uid == 0 ? std::string("root") : "user " + UserNameOf(st.st_uid)) + ": give it to this station's user, " +
         RunLines(give);
}

std::optional<std::string> NotTheStationsOwn(const struct stat& st) {
  if (!OwnedByStationUser(st)) return NotOurs(st);
  return std::nullopt;
}

std::optional<std::string> NotTheStationsOwn(int fd, const struct stat& st) {
  if (std::optional<OwnFault> fault = FaultOfItself(fd, st, {})) return fault->afterName;
  return std::nullopt;
}

std::optional<std::string> OthersMayWriteHeld(int fd, const struct stat& st) {
  const Writers writers = WritersOf(fd, st);
  if (!writers.Any()) return std::nullopt;
  return WhoMayWrite(writers, st) + " it " + ModeNote(writers, st);
}

std::optional<OwnFault> FaultOfItself(int fd, const struct stat& st, const fs::path& path) {
  const bool theirs = !OwnedByStationUser(st);
  const Writers writers = fd >= 0 ? WritersOf(fd, st) : WritersAt(path, st);
  if (!theirs && !writers.Any()) return std::nullopt;
  OwnFault fault;
  fault.why = theirs ? "it " + NotOurs(st) : std::string();
  if (writers.Any()) fault.why += (theirs ? ", and " : "") + WhoMayWrite(writers, st) + " it " + ModeNote(writers, st);
  fault.afterName = theirs ? NotOurs(st) : std::string();
  if (writers.Any())
    fault.afterName += (theirs ? ", and " : "") + std::string("may be written by ") + WritersNamed(writers, st) + " " +
                       ModeNote(writers, st);
  fault.whoCould = theirs ? "another local user" : WhoCould(writers, st);
  fault.mend = CloseMend(writers, st, path, theirs);
  fault.first = theirs ? RunAsOwnerFirst(st) : std::string();
  return fault;
}

std::optional<StationsFileFaults> FaultsOfStationsFile(const fs::path& path, const struct stat& st,
                                                       const std::string& theyCould) {
  const std::optional<OwnFault> fault = FaultOfItself(-1, st, path);
  if (!fault) return std::nullopt;
  StationsFileFaults faults;
  faults.why = fault->afterName + ": " + theyCould;
  faults.mend = fault->mend;
  faults.first = fault->first;
  return faults;
}

void NarrowStationsLockFile(int fd, const struct stat& st, unsigned mode) {
  const mode_t bits = st.st_mode & 07777;
  if ((bits & ~static_cast<mode_t>(mode)) == 0) return;
  (void)::fchmod(fd, bits & static_cast<mode_t>(mode));
}

std::string StationsFileFaults::Told(const std::string& lead, const std::string& purpose) const {
  if (first.empty()) return lead + why + ". Make it " + purpose + ", closed to others' writes, " + RunLines(mend);
  Mend checked = mend;
  checked.when = "where it is " + purpose;
  return lead + why + ". " + first + ". Else, " + RunLines(checked);
}

}  // namespace platform
