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

}  // namespace platform
