#pragma once
// How much more a folder's file system takes from this program: the bytes
// and file entries an ordinary user may still use there. Tests stand in for
// a full disk through the setter below (no test can fill one); a program
// started by a test takes the same from PELTRIX_FREE_SPACE_FOR_TESTS=<bytes>
// in its environment. Nothing else sets either.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace platform {

struct FreeSpace {
  uint64_t bytes = 0;
  uint64_t files = UINT64_MAX;  // UINT64_MAX: the file system keeps no count
  uint64_t device = 0;          // the file system: folders that share it share its space
};

// The file system of `folder`, or of its nearest existing parent when the
// folder is not made yet; nothing (with `error` set) when it cannot be asked.
std::optional<FreeSpace> FreeSpaceOf(const std::filesystem::path& folder, std::string* error = nullptr);

// From now on, FreeSpaceOf gives `bytes` free (and its file count) for every
// folder whose path contains `pathPart` (every folder when empty); nothing
// as `bytes` ends it.
void SetFreeSpaceForTests(std::optional<uint64_t> bytes, std::string pathPart = {});

class ScopedFreeSpace {
 public:
  explicit ScopedFreeSpace(uint64_t bytes, std::string pathPart = {}) { SetFreeSpaceForTests(bytes, std::move(pathPart)); }
  ~ScopedFreeSpace() { SetFreeSpaceForTests(std::nullopt); }
  ScopedFreeSpace(const ScopedFreeSpace&) = delete;
  ScopedFreeSpace& operator=(const ScopedFreeSpace&) = delete;
};

}  // namespace platform
