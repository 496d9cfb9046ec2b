#include "platform/ProgramFolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <set>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/Paths.h"
#include "platform/TrustedPath.h"

namespace platform {
namespace {
std::mutex g_folderMutex;
std::filesystem::path g_override;

std::filesystem::path ExecutableFolder() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::filesystem::current_path(ec);
  return exe.parent_path();
}
}  // namespace

std::filesystem::path ProgramFolder() {
  std::lock_guard lock(g_folderMutex);
  if (!g_override.empty()) return g_override;
  static const std::filesystem::path exeFolder = ExecutableFolder();
  return exeFolder;
}

void SetProgramFolder(const std::filesystem::path& folder) {
  std::lock_guard lock(g_folderMutex);
  g_override = folder;
}

std::filesystem::path ProgramFile() {
  std::error_code ec;
  return std::filesystem::read_symlink("/proc/self/exe", ec);
}

namespace {

namespace fs = std::filesystem;

// A station's folders hold a few thousand files; past these a tree is no
// program folder this station looks through at its start.
constexpr size_t kMostEntries = 200000;
constexpr int kMostDepth = 16;
// Named one by one; the rest counted.
constexpr size_t kMostNamed = 8;

// Guarded by name where the station opens or writes them, which tells their
// faults with the mend that fits them.
bool PassedOver(const std::string& name) {
  return name == "log" || name == "peltrix.counters" || name == "ZARODU.ini" || name == "ZARODU.ini.bak" ||
         name == "result.ini" || name == "sort_result.ini" || name.ends_with(".lock");
}

// Everything wrong with what `fd` holds (status `st`) at once, its owner by
// name: the rule of a file the station trusts, ACL entries read as entries.
std::optional<std::string> FaultOf(int fd, const struct stat& st) {
  const std::optional<std::string> open = OthersMayWriteHeld(fd, st);
  if (OwnedByStationUser(st)) return open;
  return "belongs to user " + UserNameOf(st.st_uid) + ", neither root nor this station's user" +
         (open ? ", and " + *open : std::string());
}

struct Look {
  std::vector<std::string> faults;
  size_t found = 0;
  size_t entries = 0;
  bool tooMany = false;
  std::string first;  // RunAsOwnerFirst of the first file of another user's
  std::vector<fs::path> links;  // links that lead where they may not: removed, not given to the station
  std::set<std::pair<dev_t, ino_t>> entered;
  // The mend changes what this station's user does not own: chown -R
  // takes every entry, not only those named.
  bool asRoot = false;
  bool theirs = false;  // the mend gives another user's files to the station

  // `st` of what the mend gives to the station; none for what it removes.
  void Note(const fs::path& path, const std::string& why, const struct stat* st = nullptr) {
    if (st && first.empty() && !OwnedByStationUser(*st)) first = RunAsOwnerFirst(*st);
    if (st) {
      asRoot = asRoot || OnlyRootMayChange(*st);
      theirs = theirs || !OwnedByStationUser(*st);
    }
    if (++found <= kMostNamed) faults.push_back(Quoted(path) + " " + why);
  }
};

void LookInto(int folder, const fs::path& shown, int depth, bool top, Look& look);

// The folder open as `held` (O_PATH will do), its entries looked at in turn,
// each folder once however it is reached.
void Enter(int held, const fs::path& shown, const struct stat& st, int depth, Look& look) {
  if (!look.entered.insert({st.st_dev, st.st_ino}).second) return;
  if (depth >= kMostDepth) {
    look.Note(shown, "lies deeper in folders than this station looks (" + std::to_string(kMostDepth) + ")");
    return;
  }
  LookInto(held, shown, depth + 1, false, look);
}

// A link: what it leads to, reached as the kernel reaches it, held to the
// same rule, the links and folders on its way too.
void LookThrough(const fs::path& link, int depth, Look& look) {
  const TrustedPath walked = WalkTrusted(link);
  if (walked.Refused()) {
    look.Note(link, "leads where another local user could choose, as " + walked.refusal);
    look.links.push_back(link);
    return;
  }
  if (!walked.Reached()) return;  // nothing there to read
  if (auto why = FaultOf(walked.file.Get(), walked.status)) {
    if (look.first.empty() && !OwnedByStationUser(walked.status)) look.first = RunAsOwnerFirst(walked.status);
    look.Note(link, "leads to " + Quoted(walked.reached) + ", which " + *why);
    look.links.push_back(link);
    return;
  }
  if (S_ISDIR(walked.status.st_mode)) Enter(walked.file.Get(), link, walked.status, depth, look);
}

void LookInto(int folder, const fs::path& shown, int depth, bool top, Look& look) {
  const int fd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* dir = fd >= 0 ? ::fdopendir(fd) : nullptr;
  if (!dir) {
    look.Note(shown, std::string("cannot be read: ") + std::strerror(errno));
    if (fd >= 0) ::close(fd);
    return;
  }
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (top && PassedOver(name)) {
      // Not looked at here, but the mend's chown -R takes it too.
      struct stat passed {};
      if (::fstatat(::dirfd(dir), name.c_str(), &passed, AT_SYMLINK_NOFOLLOW) == 0)
        look.asRoot = look.asRoot || OnlyRootMayChange(passed);
      continue;
    }
    if (++look.entries > kMostEntries) {
      look.tooMany = true;
      break;
    }
    const fs::path path = shown / name;
    // Held as looked at: the status, its ACL and the folder entered are one file's.
    const OwnedFd held(::openat(::dirfd(dir), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (held.Get() < 0 && errno == ENOENT) continue;  // gone meanwhile
    if (held.Get() < 0 || ::fstat(held.Get(), &st) != 0) {
      look.Note(path, std::string("cannot be read: ") + std::strerror(errno));
      continue;
    }
    look.asRoot = look.asRoot || OnlyRootMayChange(st);
    if (S_ISLNK(st.st_mode)) {
      LookThrough(path, depth, look);
      continue;
    }
    if (auto why = FaultOf(held.Get(), st)) {
      look.Note(path, *why, &st);
      continue;
    }
    if (S_ISDIR(st.st_mode)) Enter(held.Get(), path, st, depth, look);
  }
  ::closedir(dir);
}

}  // namespace

std::string GiveFolderCommand(const fs::path& folder) {
  const std::string quoted = ShellQuoted(folder);
  return "chown -R -P " + StationUserName() + " " + quoted + " && chmod -R go-w " + quoted;
}

std::optional<Mend> WholeFolderMend(const fs::path& folder, const TrustedPath& walked) {
  std::error_code ec;
  const fs::path resolved = fs::canonical(folder, ec);
  struct stat st {};
  if (ec || walked.remedy.Empty() || !walked.remedy.command.ends_with(ShellQuoted(resolved)) ||
      ::stat(resolved.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || OwnedByStationUser(st))
    return std::nullopt;
  return Mend{GiveFolderCommand(resolved), OnlyRootMayChange(st), kCheckedFirst};
}

std::optional<std::string> ProgramFilesRefusal(const fs::path& folder, const fs::path& programFile) {
  Look look;
  Mend mend;
  struct stat program {};
  // One in the folder is looked at with the rest; one outside it is
  // mended on its own.
  const OwnedFd programHeld(programFile.empty() || programFile.parent_path() == folder
                                ? -1
                                : ::open(programFile.c_str(), O_PATH | O_CLOEXEC));
  if (programHeld.Get() >= 0 && ::fstat(programHeld.Get(), &program) == 0)
    if (auto why = FaultOf(programHeld.Get(), program)) {
      look.Note(programFile, *why, &program);
      mend.command = "chown " + StationUserName() + " " + ShellQuoted(programFile) + " && chmod go-w " +
                     ShellQuoted(programFile) + " && ";
    }
  const OwnedFd held(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  struct stat st {};
  if (held.Get() >= 0 && ::fstat(held.Get(), &st) == 0) {
    look.entered.insert({st.st_dev, st.st_ino});
    look.asRoot = look.asRoot || OnlyRootMayChange(st);
    LookInto(held.Get(), folder, 0, true, look);
  }
  if (look.tooMany)
    return "its program folder " + Quoted(folder) + " holds more than " + std::to_string(kMostEntries) +
           " files and folders, more than this station looks through at its start to see that each is its own: "
           "keep only the release's files and the station's own there.\n";
  if (look.found == 0) return std::nullopt;
  std::string text = "what it loads or reads from its program folder " + Quoted(folder) +
                     " (the program, its plugins, firmware images, tables and settings) is the station's alone, "
                     "and another local user could have chosen " +
                     (look.found == 1 ? "this: " : "these: ");
  for (size_t i = 0; i < look.faults.size(); ++i) text += (i ? "; " : "") + look.faults[i];
  if (look.found > look.faults.size()) text += "; and " + std::to_string(look.found - look.faults.size()) + " more";
  text += ". ";
  if (!look.first.empty()) text += look.first + ". Else, ";
  for (const fs::path& link : look.links) mend.command += RemoveCommand(link, S_IFLNK) + " && ";
  mend.command += GiveFolderCommand(folder);
  mend.asRoot = look.asRoot;
  if (look.theirs) mend.when = kCheckedFirst;
  text += std::string(look.first.empty() ? "Put" : "put") +
          " back from the release what is not its own, then remove the links named and give all the rest to "
          "this station's user, closed to others' writes (no link is followed); " + RunLines(mend);
  return text;
}

}  // namespace platform
