#include "platform/WriteFaults.h"

#include <atomic>
#include <cerrno>
#include <mutex>

namespace platform {
namespace {

std::mutex g_faultLock;
int g_faultError = 0;
std::string g_faultPathPart;
std::optional<WriteStep> g_faultStep;
// Read without the lock on every write; the lock only guards the path part.
std::atomic<bool> g_faultSet{false};

std::mutex g_watchLock;
WriteWatch g_watch;
std::atomic<bool> g_watchSet{false};

}  // namespace

void SetWriteFaultForTests(int error, std::string pathPart, std::optional<WriteStep> step) {
  std::lock_guard<std::mutex> lock(g_faultLock);
  g_faultError = error;
  g_faultPathPart = std::move(pathPart);
  g_faultStep = step;
  g_faultSet.store(error != 0);
}

int InjectedWriteFault(const std::filesystem::path& target, std::optional<WriteStep> step) {
  if (!g_faultSet.load()) return 0;
  std::lock_guard<std::mutex> lock(g_faultLock);
  if (!g_faultPathPart.empty() && target.string().find(g_faultPathPart) == std::string::npos) return 0;
  if (g_faultStep) return step == g_faultStep ? g_faultError : 0;
  // Without a step: a read-only file system refuses the temporary file,
  // others its bytes; a lock file's note is struck wherever it is asked.
  if (step == WriteStep::Create) return g_faultError == EROFS || g_faultError == EACCES ? g_faultError : 0;
  if (step == WriteStep::Write) return g_faultError == EROFS || g_faultError == EACCES ? 0 : g_faultError;
  if (step) return 0;
  return g_faultError;
}

void SetWriteWatchForTests(WriteWatch watch) {
  std::lock_guard<std::mutex> lock(g_watchLock);
  g_watchSet.store(static_cast<bool>(watch));
  g_watch = std::move(watch);
}

void WriteBeginsForTests(const std::filesystem::path& target) {
  if (!g_watchSet.load()) return;
  WriteWatch watch;
  {
    std::lock_guard<std::mutex> lock(g_watchLock);
    watch = g_watch;
  }
  if (watch) watch(target);
}

}  // namespace platform
