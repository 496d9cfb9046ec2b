#include "platform/WriteFaults.h"

#include <atomic>
#include <mutex>

namespace platform {
namespace {

std::mutex g_faultLock;
int g_faultError = 0;
std::string g_faultPathPart;
// Read without the lock on every write; the lock only guards the path part.
std::atomic<bool> g_faultSet{false};

std::mutex g_watchLock;
WriteWatch g_watch;
std::atomic<bool> g_watchSet{false};

}  // namespace

void SetWriteFaultForTests(int error, std::string pathPart) {
  std::lock_guard<std::mutex> lock(g_faultLock);
  g_faultError = error;
  g_faultPathPart = std::move(pathPart);
  g_faultSet.store(error != 0);
}

int InjectedWriteFault(const std::filesystem::path& target) {
  if (!g_faultSet.load()) return 0;
  std::lock_guard<std::mutex> lock(g_faultLock);
  if (!g_faultPathPart.empty() && target.string().find(g_faultPathPart) == std::string::npos) return 0;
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
