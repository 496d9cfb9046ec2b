/*
 * Vets the slashed form of a setting's file name, then hands the original spelling to the platform
 * lookup.
 */
#include "settings/SettingPaths.h"

#include "platform/Paths.h"

std::optional<std::filesystem::path> ResolveSettingFile(const std::filesystem::path& folder, std::string_view stored) {
  const std::filesystem::path mapped = platform::ToSlashes(stored);
  if (mapped.empty()) return std::nullopt;
  if (!mapped.is_absolute()) {
    const std::filesystem::path inside = mapped.lexically_normal();
    // Normalising moves leftover climbs to the front: sub/../../x becomes ../x and is refused.
    if (inside.empty() || inside == "." || *inside.begin() == "..") return std::nullopt;
  }
  return platform::ResolveStoredPath(folder, stored);
}
