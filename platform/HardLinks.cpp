#include "platform/HardLinks.h"

#include <sys/stat.h>

#include <algorithm>
#include <optional>
#include <set>
#include <utility>

namespace platform {

namespace fs = std::filesystem;

namespace {

// Enough for a program folder with its logs and images, and a share's
// folder of stations; a folder of many thousands is not walked to its end.
constexpr int kMostEntries = 20000;

struct Inode {
  dev_t device;
  ino_t inode;
  bool operator<(const Inode& other) const {
    return std::pair(device, inode) < std::pair(other.device, other.inode);
  }
  bool operator==(const Inode& other) const { return device == other.device && inode == other.inode; }
};

std::optional<struct stat> StatOf(const fs::path& path, bool followLinks) {
  struct stat st {};
  if ((followLinks ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) != 0) return std::nullopt;
  return st;
}

class NameSearch {
 public:
  NameSearch(const fs::path& file, Inode wanted) : file_(file), wanted_(wanted) {}

  // The folder's entries, and those of the folders directly inside it when
  // `inner` (a folder reached by a symbolic link is not entered).
  void Walk(const fs::path& folder, bool inner) {
    const std::optional<struct stat> st = StatOf(folder, true);
    if (!st || !S_ISDIR(st->st_mode) || !walked_.insert({st->st_dev, st->st_ino}).second) return;
    std::error_code ec;
    std::vector<fs::path> folders;
    for (fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end; !ec && it != end;
         it.increment(ec)) {
      if (++looked_ > kMostEntries) return;
      const std::optional<struct stat> entry = StatOf(it->path(), false);
      if (!entry) continue;
      if (S_ISDIR(entry->st_mode)) {
        if (inner) folders.push_back(it->path());
      } else if (S_ISREG(entry->st_mode) && Inode{entry->st_dev, entry->st_ino} == wanted_ && !IsTheFile(it->path())) {
        found_.insert(it->path());
      }
    }
    std::sort(folders.begin(), folders.end());
    for (const fs::path& inside : folders) Walk(inside, false);
  }

  std::vector<fs::path> Found() const { return {found_.begin(), found_.end()}; }

 private:
  bool IsTheFile(const fs::path& path) const {
    std::error_code ec;
    return fs::equivalent(path.parent_path(), file_.parent_path(), ec) && path.filename() == file_.filename();
  }

  fs::path file_;
  Inode wanted_;
  std::set<Inode> walked_;
  std::set<fs::path> found_;
  int looked_ = 0;
};

}  // namespace

std::vector<fs::path> OtherNamesOf(const fs::path& file, const std::vector<fs::path>& folders) {
  const std::optional<struct stat> st = StatOf(file, false);
  if (!st || !S_ISREG(st->st_mode)) return {};
  NameSearch search(file, {st->st_dev, st->st_ino});
  for (const fs::path& folder : folders) search.Walk(folder, true);
  return search.Found();
}

fs::path MountPointOf(const fs::path& path) {
  std::error_code ec;
  fs::path at = fs::weakly_canonical(fs::absolute(path, ec), ec);
  if (ec) return "/";
  const std::optional<struct stat> own = StatOf(at, true);
  if (!own) return "/";
  while (at.has_parent_path() && at.parent_path() != at) {
    const std::optional<struct stat> above = StatOf(at.parent_path(), true);
    if (!above || above->st_dev != own->st_dev) break;
    at = at.parent_path();
  }
  return at;
}

}  // namespace platform
