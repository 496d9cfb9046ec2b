#include "platform/AtomicFile.h"

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

#include "platform/FileLock.h"
#include "platform/LocalTime.h"
#include "platform/Paths.h"
#include "platform/TrustedPath.h"
#include "platform/WriteFaults.h"

namespace platform {
namespace {

WriteResult Fail(const std::filesystem::path& target, const char* step, int err) {
  return {false, "Cannot write " + Quoted(target) + " (" + step + ": " + std::strerror(err) + ")"};
}

bool WriteAll(int fd, const uint8_t* data, size_t len) {
  while (len > 0) {
    ssize_t n = ::write(fd, data, len);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    len -= static_cast<size_t>(n);
  }
  return true;
}

// Up to `len` bytes, fewer only at the file's end or on an error.
size_t ReadFull(int fd, uint8_t* data, size_t len) {
  size_t got = 0;
  while (got < len) {
    const ssize_t n = ::read(fd, data + got, len - got);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      break;
    }
    got += static_cast<size_t>(n);
  }
  return got;
}

enum class Flush { Now, Later };

void SyncFolder(const std::filesystem::path& folder) {
  int dfd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
}


bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The usual mode of a file the program writes.
constexpr mode_t kUsualMode = 0644;

// The permission bits a file written in the place of `file` takes from it,
// never a set-id or sticky bit or write for others. (The station writes
// only in folders no one else may write, so no one else left it there.)
mode_t ModeTakenFrom(const struct stat& file) { return file.st_mode & 07777 & ~(S_ISUID | S_ISGID | S_ISVTX | S_IWOTH); }

// What a file written in the place of another takes from it, so the
// station's own save is what the next start accepts: its permission bits
// (ModeTakenFrom), its group where the station may set it, and its ACL
// entries as they are, the mask a mask (never turned into group bits),
// the "other" entry's write taken as the mode's is.
struct Rights {
  mode_t mode = kUsualMode;
  std::optional<gid_t> group;
  std::string acl;  // the access ACL as the kernel keeps it; empty without one
};

constexpr const char* kAccessAcl = "system.posix_acl_access";
constexpr uint16_t kAclOtherTag = 0x20;

// The rights of the file at `file` (status `st`, of what the path leads to).
Rights RightsTakenFrom(const std::filesystem::path& file, const struct stat& st) {
  Rights rights{ModeTakenFrom(st), st.st_gid, {}};
  char bytes[4 + 8 * 256];
  const ssize_t n = ::getxattr(file.c_str(), kAccessAcl, bytes, sizeof bytes);
  if (n < 4 || (n - 4) % 8 != 0) return rights;
  rights.acl.assign(bytes, static_cast<size_t>(n));
  for (size_t at = 4; at < rights.acl.size(); at += 8)
    if ((static_cast<uint8_t>(rights.acl[at]) | static_cast<uint8_t>(rights.acl[at + 1]) << 8) == kAclOtherTag)
      rights.acl[at + 2] = static_cast<char>(rights.acl[at + 2] & ~S_IWOTH);
  return rights;
}

// Gives the file `fd` holds `rights`: the group first (a change of group
// may clear bits), then the mode, then the ACL, which sets the mode's bits
// from its entries; an ACL the folder's default entries gave the new file
// goes where the file replaced had none.
void GiveRights(int fd, const Rights& rights) {
  if (rights.group) (void)::fchown(fd, static_cast<uid_t>(-1), *rights.group);
  if (rights.acl.empty()) (void)::fremovexattr(fd, kAccessAcl);
  ::fchmod(fd, rights.mode);
  if (!rights.acl.empty()) (void)::fsetxattr(fd, kAccessAcl, rights.acl.data(), rights.acl.size(), 0);
}

// A kept copy of a file is read by whom the file is read: it takes the
// file's rights.
Rights CopyRightsOf(const std::filesystem::path& file, const struct stat& st) { return RightsTakenFrom(file, st); }

WriteResult WriteAtomically(const std::filesystem::path& target, std::span<const uint8_t> bytes,
                            const std::filesystem::path* backup, Flush flush = Flush::Now,
                            const std::filesystem::path* resolved = nullptr, std::optional<Rights> rights = std::nullopt,
                            const BeforeRename& beforeRename = {});

// Keeps the current target as `backup`: a copy written the same way (never
// a second name of the target: a file's link count then tells how many names
// share it), with the target's permission bits. A missing target needs no
// backup. A backup that an earlier save left as a second name of the target
// already holds its bytes and is kept.
WriteResult KeepBackup(const std::filesystem::path& target, const std::filesystem::path& backup) {
  struct stat st {};
  if (::stat(target.c_str(), &st) != 0) {
    if (errno == ENOENT) return {true, {}};
    return Fail(backup, "look at the file it keeps", errno);
  }
  struct stat kept {};
  const bool keptThere = ::lstat(backup.c_str(), &kept) == 0;
  if (keptThere && SameFile(st, kept)) return {true, {}};
  // Another user's file at the backup's name is theirs, not the station's
  // backup to replace, and what is no file is no backup (a link there is
  // refused as such by the write).
  if (keptThere && !S_ISLNK(kept.st_mode) && (!OwnedByStationUser(kept) || !S_ISREG(kept.st_mode))) {
    const std::string what = S_ISREG(kept.st_mode) ? *NotTheStationsOwn(kept)
                                                   : std::string("is ") + FileTypeName(kept.st_mode) + ", no backup";
    const std::string who = OwnedByStationUser(kept) ? "" : " (its owner or root may)";
    return {false, Quoted(backup) + " " + what + ": remove it" + who + ", and the next save keeps the backup anew:\n" +
                       RemoveCommand(backup, kept.st_mode) + "\n"};
  }
  std::string old, why;
  if (ReadWholeFile(target, old, &why) != ReadStatus::Ok)
    return {false, "Cannot write " + Quoted(backup) + " (read the file it keeps: " + why + ")"};
  return WriteAtomically(backup, std::span(reinterpret_cast<const uint8_t*>(old.data()), old.size()), nullptr,
                         Flush::Now, nullptr, CopyRightsOf(target, st));
}

// The error a test's fault strikes the write of `target` (or of `named`,
// the path the caller gave) with at `step`, or 0.
int TestFaultAt(const std::filesystem::path& target, const std::filesystem::path* named, WriteStep step) {
  return std::max(InjectedWriteFault(target, step), named ? InjectedWriteFault(*named, step) : 0);
}

// Writes `bytes` to a fresh temporary file beside `target`, flushed to disk
// unless the caller flushes later. Returns its name, or nothing with `result`
// set. The test seam also looks at `named`, the path the caller gave (a
// link's own name).
std::optional<std::string> WriteTemporary(const std::filesystem::path& target, std::span<const uint8_t> bytes,
                                          const Rights& rights, WriteResult& result, Flush flush = Flush::Now,
                                          const std::filesystem::path* named = nullptr) {
  const std::filesystem::path folder = target.parent_path();
  std::string pattern = (folder.empty() ? std::string(".") : folder.string()) + "/." +
                        target.filename().string() + ".tmpXXXXXX";
  WriteBeginsForTests(target);
  const auto fault = [&](WriteStep at) { return TestFaultAt(target, named, at); };
  if (const int error = fault(WriteStep::Create)) {
    result = Fail(target, "create temporary file", error);
    return std::nullopt;
  }
  int fd = ::mkstemp(pattern.data());
  if (fd < 0) {
    result = Fail(target, "create temporary file", errno);
    return std::nullopt;
  }
  GiveRights(fd, rights);
  const char* step = nullptr;
  if (const int error = fault(WriteStep::Write)) {
    errno = error;
    step = "write";
  } else if (!WriteAll(fd, bytes.data(), bytes.size())) {
    step = "write";
  } else if (const int error = flush == Flush::Now ? fault(WriteStep::Flush) : 0) {
    errno = error;
    step = "flush";
  } else if (flush == Flush::Now && ::fsync(fd) != 0) {
    step = "flush";
  }
  const int err = errno;
  if (::close(fd) != 0 && !step) step = "close";
  if (step) {
    result = Fail(target, step, step == std::string_view("close") ? errno : err);
    ::unlink(pattern.c_str());
    return std::nullopt;
  }
  return pattern;
}

bool HoldsBytes(const std::filesystem::path& file, std::span<const uint8_t> bytes) {
  std::string held;
  return ReadWholeFile(file, held) == ReadStatus::Ok && held.size() == bytes.size() &&
         std::equal(bytes.begin(), bytes.end(), held.begin(),
                    [](uint8_t a, char b) { return a == static_cast<uint8_t>(b); });
}

// Whether this user may give a file of theirs to `group`: root may, and
// anyone may to a group they are in.
bool MayGiveToGroup(gid_t group) {
  if (::geteuid() == 0 || ::getegid() == group) return true;
  const int count = ::getgroups(0, nullptr);
  std::vector<gid_t> groups(static_cast<size_t>(std::max(count, 0)));
  if (count > 0 && ::getgroups(count, groups.data()) == count)
    return std::find(groups.begin(), groups.end(), group) != groups.end();
  return false;
}

// The note of a save whose file (and backup) could not keep `group`, the
// group of the file it replaced; empty where it kept it.
std::string GroupNotKeptNote(const std::filesystem::path& target, const std::filesystem::path& file,
                             const std::filesystem::path* backup, const Rights& rights) {
  struct stat now {};
  if (!rights.group || ::stat(file.c_str(), &now) != 0 || now.st_gid == *rights.group) return {};
  const std::string group = GroupNameOf(*rights.group), user = StationUserName();
  std::string files = ShellQuoted(target);
  if (backup) files += " " + ShellQuoted(*backup);
  return Quoted(target) + " was saved, but without its group " + group + ": only root gives a file to a group its "
         "user is not in, and this station's user " + user + " is not in " + group + ", so it is now of group " +
         GroupNameOf(now.st_gid) + (backup ? " (its backup " + Quoted(*backup) + " too)" : "") +
         ", and the users of " + group + " may no longer read it as they did. Where they are to, let " + user +
         " into the group (the stations keep it from their next login on) and give the files back, run (as root):\n"
         "adduser " + ShellQuoted(user) + " " + ShellQuoted(group) + " && chgrp " + ShellQuoted(group) + " " + files +
         "\n";
}

// The rights a file written at `file` gets: those the regular file there
// has (RightsTakenFrom), else the usual mode. A link there is looked at,
// never followed, so no rights of what it leads to are copied.
Rights RightsToKeep(const std::filesystem::path& file) {
  struct stat st {};
  return ::lstat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? RightsTakenFrom(file, st) : Rights{};
}

// A link in the target's place is refused: another user who may write the
// folder could have planted it. The new file is renamed onto the name
// itself, so a link planted after the look is replaced, never followed.
// With `resolved`, that file is written (its links were followed earlier,
// by the caller) whatever `target` leads to now. With `rights`, the file
// gets those, set on the temporary file's descriptor.
WriteResult WriteAtomically(const std::filesystem::path& target, std::span<const uint8_t> bytes,
                            const std::filesystem::path* backup, Flush flush,
                            const std::filesystem::path* resolved, std::optional<Rights> rights,
                            const BeforeRename& beforeRename) {
  if (!resolved)
    if (std::optional<std::string> refused = LinkInPlaceRefusal(target)) return {false, std::move(*refused)};
  const std::filesystem::path* file = resolved ? resolved : &target;
  // Writing the same bytes again would only turn the backup into a second
  // copy of the file and lose the one before.
  if (backup && HoldsBytes(*file, bytes)) return {true, {}};
  if (!rights) rights = RightsToKeep(*file);
  WriteResult result;
  const std::optional<std::string> temporary = WriteTemporary(*file, bytes, *rights, result, flush, &target);
  if (!temporary) return result;
  if (backup) {
    if (WriteResult kept = KeepBackup(*file, *backup); !kept) {
      ::unlink(temporary->c_str());
      return {false, "Cannot write " + Quoted(target) + ": its backup failed (" + kept.error + ")"};
    }
  }
  if (beforeRename) {
    if (std::optional<std::string> refused = beforeRename()) {
      ::unlink(temporary->c_str());
      return {false, std::move(*refused)};
    }
  }
  const int renameFault = TestFaultAt(*file, &target, WriteStep::Rename);
  if (renameFault != 0 || ::rename(temporary->c_str(), file->c_str()) != 0) {
    int err = renameFault != 0 ? renameFault : errno;
    ::unlink(temporary->c_str());
    return Fail(*file, "rename", err);
  }
  if (flush == Flush::Now) SyncFolder(file->parent_path());
  WriteResult written{true, {}};
  if (rights->group && !MayGiveToGroup(*rights->group)) written.note = GroupNotKeptNote(target, *file, backup, *rights);
  return written;
}

// A file that must not exist yet: the temporary file linked into place,
// which never replaces an existing name, as rename() would.
WriteResult WriteNewFile(const std::filesystem::path& target, std::span<const uint8_t> bytes, const Rights& rights) {
  WriteResult result;
  const std::optional<std::string> temporary = WriteTemporary(target, bytes, rights, result);
  if (!temporary) return result;
  const int linkFault = TestFaultAt(target, nullptr, WriteStep::Rename);
  const int linked = linkFault != 0 ? -1 : ::link(temporary->c_str(), target.c_str());
  const int err = linkFault != 0 ? linkFault : errno;
  ::unlink(temporary->c_str());
  if (linked != 0 && err == EEXIST)
    if (std::optional<std::string> refused = LinkInPlaceRefusal(target)) return {false, std::move(*refused)};
  if (linked != 0) return Fail(target, err == EEXIST ? "it exists already" : "link", err);
  SyncFolder(target.parent_path());
  return {true, {}};
}

// Another program's save may be writing this temporary file: it is younger
// than any save takes, or the lock file of the file it replaces is held
// (a save holds it from its start to its rename, however long it stops).
bool SaveMayBeInProgress(const std::filesystem::path& temporary, const struct stat& st) {
  const auto age = std::chrono::system_clock::now() - std::chrono::system_clock::from_time_t(st.st_mtime);
  if (age < kLongestSave) return true;
  const std::string name = temporary.filename().string();
  const std::string target = name.substr(1, name.size() - 1 - std::string_view(".tmpXXXXXX").size());
  return FileLock::HeldByAnother(temporary.parent_path() / target);
}

std::function<void(SweepStep, const std::filesystem::path&)>& SweepWatch() {
  static std::function<void(SweepStep, const std::filesystem::path&)> watch;
  return watch;
}

bool LookAt(const std::filesystem::path& path, struct stat& st) {
  if (SweepWatch()) SweepWatch()(SweepStep::LookAtEntry, path);
  return ::lstat(path.c_str(), &st) == 0;
}

// One folder's walk of FindTemporaryFiles. `read` holds the folders read and
// how deep below each the walk went.
struct FolderWalk {
  SweepBudget& budget;
  TemporaryFiles& out;
  std::vector<std::pair<std::pair<dev_t, ino_t>, int>> read;

  // False when the folder was read already, as deep as this.
  bool FirstRead(DIR* dir, int depth) {
    struct stat st {};
    if (::fstat(::dirfd(dir), &st) != 0) return true;
    const std::pair key{st.st_dev, st.st_ino};
    for (auto& [folder, deepest] : read) {
      if (folder != key) continue;
      if (deepest >= depth) return false;
      deepest = depth;
      return true;
    }
    read.emplace_back(key, depth);
    return true;
  }

  void Walk(const std::filesystem::path& folder, int depth, size_t index, bool top) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;
    if (!FirstRead(dir, depth)) {
      ::closedir(dir);
      return;
    }
    if (SweepWatch()) SweepWatch()(SweepStep::ReadFolder, folder);
    std::vector<std::filesystem::path> subfolders;
    while (const dirent* entry = ::readdir(dir)) {
      const std::string_view name = entry->d_name;
      if (name == "." || name == "..") continue;
      if (budget.Spent()) break;
      const bool temporary = IsAtomicWriteTemporaryName(name);
      unsigned char type = entry->d_type;
      if (type == DT_UNKNOWN && depth > 0 && !temporary) {
        struct stat st {};
        if (LookAt(folder / name, st)) type = S_ISDIR(st.st_mode) ? DT_DIR : DT_REG;
      }
      if (type == DT_DIR && depth > 0) subfolders.push_back(folder / name);
      else if (temporary && (type == DT_REG || type == DT_UNKNOWN)) out.found.push_back({folder / name, index, top});
    }
    ::closedir(dir);
    for (const auto& sub : subfolders)
      if (!budget.Ended()) Walk(sub, depth - 1, index, false);
  }
};

}  // namespace

std::optional<std::string> LinkInPlaceRefusal(const std::filesystem::path& file) {
  struct stat st {};
  if (::lstat(file.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return std::nullopt;
  std::error_code ec;
  const std::filesystem::path to = std::filesystem::read_symlink(file, ec);
  return Quoted(file) + " is a symbolic link" + (ec ? std::string() : " to " + Quoted(to)) +
         ": a file the program writes under a name of its own is never written through a link, so nothing was "
         "written (what it leads to is not touched; remove the link)";
}

// Where `path`'s chain of symbolic links ends: `path` itself when it is no
// link (or nothing is there). A link whose end is missing is an error, as
// is a chain that loops.
std::optional<std::filesystem::path> FileBehindLinks(const std::filesystem::path& path, std::string* error) {
  std::filesystem::path current = path;
  for (int hop = 0; hop < 40; ++hop) {
    struct stat st {};
    if (::lstat(current.c_str(), &st) != 0) {
      if (errno != ENOENT || hop == 0) return current;
      if (error) *error = Quoted(path) + " is a symbolic link to " + Quoted(current) + ", which does not exist";
      return std::nullopt;
    }
    if (!S_ISLNK(st.st_mode)) return current;
    std::error_code ec;
    const std::filesystem::path next = std::filesystem::read_symlink(current, ec);
    if (ec) {
      if (error) *error = "Cannot read the symbolic link " + Quoted(current) + " (" + ec.message() + ")";
      return std::nullopt;
    }
    current = next.is_absolute() ? next : current.parent_path() / next;
  }
  if (error) *error = Quoted(path) + " is a symbolic link that leads round in a loop";
  return std::nullopt;
}


void FlushFolder(const std::filesystem::path& folder) { SyncFolder(folder); }

WriteResult WriteFileAtomically(const std::filesystem::path& target, std::span<const uint8_t> bytes) {
  return WriteAtomically(target, bytes, nullptr);
}

WriteResult WriteFileUnflushed(const std::filesystem::path& target, std::span<const uint8_t> bytes) {
  return WriteAtomically(target, bytes, nullptr, Flush::Later);
}

WriteResult WriteFileUnflushed(const std::filesystem::path& target, std::string_view text) {
  return WriteFileUnflushed(target, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

WriteResult FlushFileSystemOf(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Fail(path, "open for flush", errno);
  const int flushed = ::syncfs(fd);
  const int err = errno;
  ::close(fd);
  if (flushed != 0) return Fail(path, "flush", err);
  return {true, {}};
}

WriteResult WriteNewFileAtomically(const std::filesystem::path& target, std::span<const uint8_t> bytes) {
  return WriteNewFile(target, bytes, Rights{});
}

WriteResult KeepOriginalCopy(const std::filesystem::path& target, std::string_view bytes,
                             std::filesystem::path* keptAs) {
  // A file that cannot be looked at any more is kept from other users.
  struct stat st {};
  const Rights rights = ::stat(target.c_str(), &st) == 0 ? CopyRightsOf(target, st) : Rights{0600, {}, {}};
  const LocalTime t = GetLocalTime();
  char stamp[40];
  std::snprintf(stamp, sizeof stamp, ".%04d%02d%02d-%02d%02d%02d", t.year, t.month, t.day, t.hour, t.minute, t.second);
  const std::span<const uint8_t> content(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  WriteResult kept;
  for (int attempt = 1; attempt <= 100; ++attempt) {
    std::string name = target.filename().string() + stamp;
// GCC 12 sees the literal copied into the new string's own buffer as a
// possible overlap; a literal and a fresh temporary never share storage.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
#endif
    if (attempt > 1) name += "-" + std::to_string(attempt);
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
    const std::filesystem::path copy = target.parent_path() / (name + ".orig");
    kept = WriteNewFile(copy, content, rights);
    if (kept) {
      if (keptAs) *keptAs = copy;
      return kept;
    }
    std::error_code ec;
    if (!std::filesystem::exists(copy, ec)) break;  // a failure other than a taken name
  }
  return kept;
}

WriteResult WriteFileAtomicallyKeepingBackup(const std::filesystem::path& target, std::span<const uint8_t> bytes,
                                             const std::filesystem::path& backup) {
  return WriteAtomically(target, bytes, &backup);
}

WriteResult WriteResolvedFile(const std::filesystem::path& file, std::span<const uint8_t> bytes,
                              const BeforeRename& beforeRename) {
  return WriteAtomically(file, bytes, nullptr, Flush::Now, &file, std::nullopt, beforeRename);
}

WriteResult WriteResolvedFileKeepingBackup(const std::filesystem::path& target, const std::filesystem::path& file,
                                           std::span<const uint8_t> bytes, const std::filesystem::path& backup,
                                           const BeforeRename& beforeRename) {
  return WriteAtomically(target, bytes, &backup, Flush::Now, &file, std::nullopt, beforeRename);
}

bool IsStaleTemporaryFile(const std::filesystem::path& path) {
  struct stat st {};
  return IsAtomicWriteTemporaryName(path.filename().string()) && LookAt(path, st) &&
         st.st_uid == ::geteuid() && S_ISREG(st.st_mode);
}

bool IsAtomicWriteTemporaryName(std::string_view name) {
  // "." NAME ".tmp" and mkstemp's six characters.
  constexpr std::string_view kMark = ".tmp";
  if (name.size() < 1 + 1 + kMark.size() + 6 || name[0] != '.') return false;
  const std::string_view tail = name.substr(name.size() - 6);
  for (char c : tail)
    if (!std::isalnum(static_cast<unsigned char>(c))) return false;
  return name.substr(name.size() - 6 - kMark.size(), kMark.size()) == kMark;
}

SweepBudget::SweepBudget(std::function<bool()> stop, size_t entryLimit, std::chrono::steady_clock::duration timeLimit)
    : stop_(std::move(stop)), entryLimit_(entryLimit), deadline_(std::chrono::steady_clock::now() + timeLimit) {}

bool SweepBudget::Spent() {
  if (ended_) return true;
  // The clock is read every so many entries: names come by the hundred.
  constexpr size_t kClockEvery = 64;
  ended_ = entries_ >= entryLimit_ || (stop_ && stop_()) ||
           (entries_ % kClockEvery == 0 && std::chrono::steady_clock::now() >= deadline_);
  if (!ended_) ++entries_;
  return ended_;
}

bool SweepBudget::StopAsked() {
  const bool asked = stop_ && stop_();
  if (asked) ended_ = true;
  return asked;
}

std::vector<std::filesystem::path> TemporaryFiles::TopOf(size_t index) const {
  std::vector<std::filesystem::path> paths;
  for (const Found& f : found)
    if (f.folder == index && f.top) paths.push_back(f.path);
  return paths;
}

TemporaryFiles FindTemporaryFiles(const std::vector<SweptFolder>& folders, SweepBudget& budget) {
  TemporaryFiles out;
  FolderWalk walk{budget, out, {}};
  // The deepest walks first, so a folder that two lead to is read once.
  std::vector<size_t> order(folders.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return folders[a].depth > folders[b].depth; });
  for (size_t i : order)
    if (!folders[i].folder.empty() && !budget.Ended()) walk.Walk(folders[i].folder, folders[i].depth, i, true);
  return out;
}

std::vector<std::filesystem::path> RemoveStaleTemporaryFiles(const TemporaryFiles& files,
                                                             const std::vector<std::filesystem::path>& spare,
                                                             SweepBudget& budget) {
  std::vector<std::filesystem::path> removed;
  // Those found are removed though a limit cut the walk short; a stop ends it.
  for (const TemporaryFiles::Found& f : files.found) {
    if (budget.StopAsked()) break;
    struct stat st {};
    if (!LookAt(f.path, st) || st.st_uid != ::geteuid() || !S_ISREG(st.st_mode)) continue;
    if (SaveMayBeInProgress(f.path, st)) continue;
    const auto spared = [&](const std::filesystem::path& kept) {
      std::error_code same;
      return std::filesystem::equivalent(f.path, kept, same);
    };
    if (std::any_of(spare.begin(), spare.end(), spared)) continue;
    if (::unlink(f.path.c_str()) == 0) removed.push_back(f.path);
  }
  return removed;
}

std::vector<std::filesystem::path> RemoveStaleTemporaryFiles(const std::filesystem::path& folder, int depth,
                                                             const std::vector<std::filesystem::path>& spare) {
  SweepBudget unbounded({}, SIZE_MAX, std::chrono::hours(24 * 365));
  const TemporaryFiles files = FindTemporaryFiles({{folder, depth}}, unbounded);
  return RemoveStaleTemporaryFiles(files, spare, unbounded);
}

void SetSweepWatchForTests(std::function<void(SweepStep, const std::filesystem::path&)> watch) {
  SweepWatch() = std::move(watch);
}

std::filesystem::path MakePrivateFolder(const std::filesystem::path& parent, std::string_view prefix, std::string* error) {
  std::string pattern = (parent / std::string(prefix)).string() + "XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) {
    if (error) *error = "Cannot create a folder in " + Quoted(parent) + " (" + std::strerror(errno) + ")";
    return {};
  }
  return pattern;  // mkdtemp makes it 0700
}

WriteResult WriteFileAtomically(const std::filesystem::path& target, std::string_view text) {
  return WriteFileAtomically(target, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

namespace {

ReadStatus ReadRefused(std::string* error, ReadStatus status, std::string why) {
  if (error) *error = std::move(why);
  return status;
}

// Reads what `fd` (opened as `path`) holds, and closes it. With `notOwn`,
// a file that is not the station's own is refused before a byte is read.
ReadStatus ReadOpened(int fd, const std::filesystem::path& path, std::string& out, std::string* error,
                      uint64_t maxBytes, std::string* notOwn) {
  const auto refuse = [&](ReadStatus status, std::string why) {
    ::close(fd);
    return ReadRefused(error, status, std::move(why));
  };
  struct stat st {};
  if (::fstat(fd, &st) != 0)
    return refuse(ReadStatus::Unreadable, "Cannot look at " + Quoted(path) + " (" + std::strerror(errno) + ")");
  if (!S_ISREG(st.st_mode))
    return refuse(ReadStatus::Unreadable, Quoted(path) + " is not a regular file (" + FileTypeName(st.st_mode) + ")");
  if (notOwn) {
    if (std::optional<std::string> why = NotTheStationsOwn(fd, st)) {
      *notOwn = *why;
      return refuse(ReadStatus::Unreadable, Quoted(path) + " " + *why);
    }
  }
  const auto tooLarge = [&](uint64_t size) {
    return refuse(ReadStatus::Unreadable, Quoted(path) + " has " + std::to_string(size) + " bytes, more than the " +
                                              std::to_string(maxBytes) + " such a file may have");
  };
  if (static_cast<uint64_t>(st.st_size) > maxBytes) return tooLarge(static_cast<uint64_t>(st.st_size));
  std::string data;
  data.reserve(static_cast<size_t>(st.st_size));
  char chunk[65536];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return refuse(ReadStatus::Unreadable, "Cannot read " + Quoted(path) + " (" + std::strerror(errno) + ")");
    }
    data.append(chunk, static_cast<size_t>(n));
    // A file that grows while it is read stops at the limit all the same.
    if (data.size() > maxBytes) return tooLarge(data.size());
  }
  ::close(fd);
  out = std::move(data);
  return ReadStatus::Ok;
}

}  // namespace

ReadStatus ReadWholeFile(const std::filesystem::path& path, std::string& out, std::string* error, uint64_t maxBytes) {
  // Non-blocking, so a FIFO in the file's place can't hold the open; the
  // check of what was opened comes before any read, so a device (a link to
  // /dev/zero) is never read without end.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    const int err = errno;
    if (err == ENOENT) {
      // A link whose file is gone is no missing file: what it stood for
      // must not be taken as never made.
      std::string linkError;
      if (!FileBehindLinks(path, &linkError)) return ReadRefused(error, ReadStatus::Unreadable, linkError);
      return ReadRefused(error, ReadStatus::Missing, "The file " + Quoted(path) + " does not exist");
    }
    return ReadRefused(error, ReadStatus::Unreadable, "Cannot open " + Quoted(path) + " (" + std::strerror(err) + ")");
  }
  return ReadOpened(fd, path, out, error, maxBytes, nullptr);
}

ReadStatus ReadStationsOwnFile(const std::filesystem::path& path, std::string& out, std::string* error,
                               uint64_t maxBytes, std::string& notOwn) {
  notOwn.clear();
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    const int err = errno;
    if (err == ENOENT) return ReadRefused(error, ReadStatus::Missing, "The file " + Quoted(path) + " does not exist");
    if (err == ELOOP) return ReadRefused(error, ReadStatus::Unreadable, Quoted(path) + " is a symbolic link");
    return ReadRefused(error, ReadStatus::Unreadable, "Cannot open " + Quoted(path) + " (" + std::strerror(err) + ")");
  }
  return ReadOpened(fd, path, out, error, maxBytes, &notOwn);
}

BoundedRead ReadFileInto(const std::filesystem::path& path, std::span<uint8_t> buffer, uint64_t minimum) {
  BoundedRead result;
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return result;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return result;
  }
  result.size = static_cast<uint64_t>(st.st_size);
  if (result.size > buffer.size()) result.status = BoundedReadStatus::TooLarge;
  else if (result.size < minimum) result.status = BoundedReadStatus::TooShort;
  else if (ReadFull(fd, buffer.data(), static_cast<size_t>(result.size)) == result.size)
    result.status = BoundedReadStatus::Read;
  ::close(fd);
  return result;
}

const char* FileTypeName(unsigned mode) {
  switch (mode & S_IFMT) {
    case S_IFREG: return "a regular file";
    case S_IFDIR: return "a folder";
    case S_IFIFO: return "a named pipe";
    case S_IFCHR: return "a character device";
    case S_IFBLK: return "a block device";
    case S_IFSOCK: return "a socket";
    case S_IFLNK: return "a symbolic link";
  }
  return "not a file";
}

std::optional<std::string> NotARegularFile(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    std::string linkError;
    if (errno == ENOENT && !FileBehindLinks(path, &linkError)) return linkError;
    return std::nullopt;
  }
  if (S_ISREG(st.st_mode)) return std::nullopt;
  return Quoted(path) + " is not a regular file (" + FileTypeName(st.st_mode) + ")";
}

}  // namespace platform
