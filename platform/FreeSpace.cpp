/*
 * Asks the file system of a folder, or of its nearest existing parent, for its free space and
 * device. A test's number then replaces the byte and file counts, but the real query comes first,
 * so its failure still shows and the device stays real.
 */
#include "platform/FreeSpace.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace platform {
namespace {

namespace fs = std::filesystem;

// Guards the two values below as a pair, so a reader never sees a new count with an old path part.
std::mutex g_lock;
std::optional<uint64_t> g_bytes;
std::string g_pathPart;

std::optional<uint64_t> FromEnvironment() {
  // Read once per process, so later changes to the environment go unnoticed.
  static const std::optional<uint64_t> bytes = []() -> std::optional<uint64_t> {
    const char* text = std::getenv("PELTRIX_FREE_SPACE_FOR_TESTS");
    if (!text || !*text) return std::nullopt;
    return std::strtoull(text, nullptr, 10);
  }();
  return bytes;
}

std::optional<uint64_t> StandIn(const fs::path& folder) {
  std::lock_guard lock(g_lock);
  if (g_bytes && (g_pathPart.empty() || folder.string().find(g_pathPart) != std::string::npos)) return g_bytes;
  return FromEnvironment();
}

// The folder itself or the nearest parent that exists.
fs::path Existing(const fs::path& folder) {
  // A relative "a/b" can climb to an empty path, which ends as ".".
  fs::path at = folder.empty() ? fs::path(".") : folder;
  std::error_code ec;
  while (!fs::exists(at, ec) && at.has_relative_path() && at != at.parent_path()) at = at.parent_path();
  return at.empty() ? fs::path(".") : at;
}

}  // namespace

std::optional<FreeSpace> FreeSpaceOf(const fs::path& folder, std::string* error) {
  const fs::path at = Existing(folder);
  struct statvfs vfs {};
  struct stat st {};
  if (::statvfs(at.c_str(), &vfs) != 0 || ::stat(at.c_str(), &st) != 0) {
    if (error) *error = "cannot ask the file system of \"" + at.string() + "\" (" + std::strerror(errno) + ")";
    return std::nullopt;
  }
  FreeSpace free;
  free.device = static_cast<uint64_t>(st.st_dev);
  // f_bavail counts units of f_frsize: 1000 units of 4096 are 4096000 bytes.
  free.bytes = static_cast<uint64_t>(vfs.f_bavail) * vfs.f_frsize;
  if (vfs.f_files != 0) free.files = vfs.f_favail;
  if (const std::optional<uint64_t> bytes = StandIn(folder)) {
    free.bytes = *bytes;
    free.files = *bytes / 4096;
  }
  return free;
}

void SetFreeSpaceForTests(std::optional<uint64_t> bytes, std::string pathPart) {
  std::lock_guard lock(g_lock);
  g_bytes = bytes;
  g_pathPart = std::move(pathPart);
}

}  // namespace platform
