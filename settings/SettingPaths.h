#pragma once
// Files that settings name (ExtFlashFile, ExtParaFile): stored with
// backslashes and Windows' case-insensitive names, taken in a folder of the
// program unless the setting holds an absolute path.
#include <filesystem>
#include <optional>
#include <string_view>

// `stored` taken in `folder` and looked up ignoring case; an absolute
// `stored` is used as it stands. Nothing when `stored` is empty or, being
// relative, climbs out of `folder` ("..\..\etc\x").
std::optional<std::filesystem::path> ResolveSettingFile(const std::filesystem::path& folder, std::string_view stored);
