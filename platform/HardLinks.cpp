#include "platform/HardLinks.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/EndSignals.h"
#include "platform/TestStops.h"

namespace platform {

namespace fs = std::filesystem;

namespace {

// What the caller waits for the walk in all.
constexpr auto kWalkBudget = std::chrono::milliseconds(1000);
// How often the waiting caller turns the pump and looks for an end signal.
constexpr auto kWaitSlice = std::chrono::milliseconds(10);

struct Inode {
  dev_t device = 0;
  ino_t inode = 0;
  auto operator<=>(const Inode&) const = default;
};

Inode InodeOf(const struct stat& st) { return {st.st_dev, st.st_ino}; }

std::optional<struct stat> StatOf(const fs::path& path, bool followLinks) {
  struct stat st {};
  if ((followLinks ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) != 0) return std::nullopt;
  return st;
}

std::function<void()> g_pump;
std::atomic<int64_t> g_slowLookMs{-1};  // -1: no test's stand-in
std::atomic<int> g_walksBegun{0};

std::chrono::milliseconds LookCost() {
  static const int64_t fromEnvironment = [] {
    const char* text = std::getenv("PELTRIX_SLOW_NAME_LOOKS_MS");
    return text ? std::max<int64_t>(0, std::atoll(text)) : 0;
  }();
  const int64_t set = g_slowLookMs.load();
  return std::chrono::milliseconds(set >= 0 ? set : fromEnvironment);
}

// One walk, shared by its thread and the caller, who may stop waiting for
// it at any look.
class NameWalk {
 public:
  NameWalk(fs::path file, Inode wanted, Inode fileFolder)
      : file_(std::move(file)), wanted_(wanted), fileFolder_(fileFolder), cost_(LookCost()) {}

  void Run(const std::vector<fs::path>& folders, const std::vector<fs::path>& last) {
    for (const fs::path& folder : last)
      if (Look())
        if (const std::optional<struct stat> st = StatOf(folder, true)) last_.insert(InodeOf(*st));
    const fs::path own = file_.parent_path();
    std::vector<fs::path> near{own};
    const fs::path parent = own.parent_path();
    if (!parent.empty() && parent != own)
      for (const fs::path& beside : LookIn(parent)) near.push_back(beside);
    near.insert(near.end(), folders.begin(), folders.end());
    std::vector<fs::path> inner;
    for (const fs::path& folder : near) {
      const std::vector<fs::path>& inside = LookIn(folder);
      if (folder == own || std::find(folders.begin(), folders.end(), folder) != folders.end())
        inner.insert(inner.end(), inside.begin(), inside.end());
    }
    for (const fs::path& folder : inner) LookIn(folder);
    for (const fs::path& folder : last) LookIn(folder, true);
    Ended();
  }

  // Waits until the walk ended, the time is up or an end signal came,
  // turning `pump` between short waits.
  void WaitUntil(std::chrono::steady_clock::time_point deadline, const std::function<void()>& pump) {
    std::unique_lock lock(lock_);
    while (!ended_ && FirstEndSignal() == 0) {
      const auto now = std::chrono::steady_clock::now();
      if (now >= deadline) break;
      ended_changed_.wait_for(lock, std::min<std::chrono::steady_clock::duration>(kWaitSlice, deadline - now));
      if (ended_ || !pump) continue;
      lock.unlock();
      pump();
      lock.lock();
    }
  }

  // The names found so far; the walk stops at its next look.
  std::vector<fs::path> Stop() {
    stop_ = true;
    std::lock_guard lock(lock_);
    return {found_.begin(), found_.end()};
  }

 private:
  // One look of the walk; false once it is to stop.
  bool Look() {
    if (stop_ || FirstEndSignal() != 0) return false;
    if (cost_.count() > 0) std::this_thread::sleep_for(cost_);
    return !stop_;
  }

  // The folders directly inside `folder` (a link to a folder is not
  // entered), its entries that are names of the file noted. A folder on
  // another device, or one of `last_` unless `isLast`, is not read; a folder
  // read before gives what it gave then.
  const std::vector<fs::path>& LookIn(const fs::path& folder, bool isLast = false) {
    static const std::vector<fs::path> none;
    if (!Look()) return none;
    const std::optional<struct stat> st = StatOf(folder, true);
    if (!st || !S_ISDIR(st->st_mode) || st->st_dev != wanted_.device) return none;
    const Inode id = InodeOf(*st);
    if (!isLast && last_.count(id)) return none;
    const auto [at, first] = read_.try_emplace(id);
    if (first) at->second = ReadFolder(folder, id);
    return at->second;
  }

  std::vector<fs::path> ReadFolder(const fs::path& folder, Inode id) {
    std::vector<fs::path> inside;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return inside;
    const std::unique_ptr<DIR, int (*)(DIR*)> closer(dir, ::closedir);
    while (const dirent* entry = ::readdir(dir)) {
      if (!Look()) break;
      const std::string name = entry->d_name;
      if (name == "." || name == "..") continue;
      const fs::path path = folder / name;
      unsigned char type = entry->d_type;
      // The entry's inode number tells the file's names apart without a
      // status of each entry (a folder of thousands costs its reading).
      if (type == DT_REG && entry->d_ino != wanted_.inode) continue;
      if (type == DT_UNKNOWN || type == DT_REG) {
        if (!Look()) break;
        const std::optional<struct stat> st = StatOf(path, false);
        if (!st) continue;
        type = S_ISDIR(st->st_mode) ? DT_DIR : S_ISREG(st->st_mode) ? DT_REG : DT_UNKNOWN;
        if (type == DT_REG && InodeOf(*st) == wanted_ && !(id == fileFolder_ && path.filename() == file_.filename())) {
          std::lock_guard lock(lock_);
          found_.insert(path);
        }
      }
      if (type == DT_DIR) inside.push_back(path);
    }
    std::sort(inside.begin(), inside.end());
    return inside;
  }

  void Ended() {
    std::lock_guard lock(lock_);
    ended_ = true;
    ended_changed_.notify_all();
  }

  const fs::path file_;
  const Inode wanted_;
  const Inode fileFolder_;
  const std::chrono::milliseconds cost_;
  std::set<Inode> last_;
  std::map<Inode, std::vector<fs::path>> read_;
  std::atomic<bool> stop_{false};
  std::mutex lock_;
  std::condition_variable ended_changed_;
  bool ended_ = false;
  std::set<fs::path> found_;
};

// The file as a walk found it: a walk's answer holds while these stay.
struct FileState {
  std::string path;
  Inode inode;
  nlink_t links = 0;
  int64_t changedSec = 0, changedNsec = 0;
  auto operator<=>(const FileState&) const = default;
};

struct KeptAnswers {
  std::mutex lock;
  std::map<FileState, std::vector<fs::path>> answers;
};

KeptAnswers& Kept() {
  static KeptAnswers kept;
  return kept;
}

std::optional<std::vector<fs::path>> KeptAnswer(const FileState& state) {
  KeptAnswers& kept = Kept();
  std::lock_guard lock(kept.lock);
  const auto at = kept.answers.find(state);
  if (at == kept.answers.end()) return std::nullopt;
  for (const fs::path& name : at->second) {
    const std::optional<struct stat> st = StatOf(name, false);
    if (!st || !S_ISREG(st->st_mode) || InodeOf(*st) != state.inode) return std::nullopt;
  }
  return at->second;
}

void KeepAnswer(const FileState& state, const std::vector<fs::path>& names) {
  constexpr size_t kMostKept = 16;
  KeptAnswers& kept = Kept();
  std::lock_guard lock(kept.lock);
  if (kept.answers.size() >= kMostKept) kept.answers.clear();
  kept.answers[state] = names;
}

}  // namespace

std::vector<fs::path> OtherNamesOf(const fs::path& named, const std::vector<fs::path>& folders,
                                   const std::vector<fs::path>& last) {
  std::error_code ec;
  const fs::path file = fs::absolute(named, ec);
  const std::optional<struct stat> st = StatOf(file, false);
  if (ec || !st || !S_ISREG(st->st_mode)) return {};
  const FileState state{file.string(), InodeOf(*st), st->st_nlink, st->st_ctim.tv_sec, st->st_ctim.tv_nsec};
  if (std::optional<std::vector<fs::path>> kept = KeptAnswer(state)) return *kept;
  const std::optional<struct stat> folder = StatOf(file.parent_path(), true);
  if (!folder) return {};
  auto walk = std::make_shared<NameWalk>(file, state.inode, InodeOf(*folder));
  ++g_walksBegun;
  try {
    // Not joined: a look that hangs on a dead share ends on its own.
    std::thread([walk, folders, last] { walk->Run(folders, last); }).detach();
  } catch (const std::system_error&) {
    return {};
  }
  StopHereForTests("names-walk");
  // Counted from here, so a test's stop above takes none of it.
  walk->WaitUntil(std::chrono::steady_clock::now() + kWalkBudget, g_pump);
  std::vector<fs::path> names = walk->Stop();
  if (FirstEndSignal() == 0) KeepAnswer(state, names);
  return names;
}

void SetNameWalkPump(std::function<void()> pump) { g_pump = std::move(pump); }

ScopedSlowNameLooks::ScopedSlowNameLooks(std::chrono::milliseconds each) {
  g_slowLookMs = each.count();
  g_walksBegun = 0;
}

ScopedSlowNameLooks::~ScopedSlowNameLooks() { g_slowLookMs = -1; }

int ScopedSlowNameLooks::Walks() const { return g_walksBegun; }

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
