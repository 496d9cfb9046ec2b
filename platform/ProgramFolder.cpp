#include "platform/ProgramFolder.h"

#include <mutex>
#include <system_error>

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

}  // namespace platform
