#pragma once
// Files the program writes into a log folder. A log folder may be shared
// with other users (LogPath on a share), who could plant a symbolic link
// under a name the program writes next and so have it append to, or
// replace, a file of theirs choosing with this program's rights. So a log
// file is never written through a link: one found in its place is refused
// with a sentence that says so, nothing is written, and what it leads to
// is not touched. The settings file's own link (a station linked to its
// line's file) is no log file and is followed as before.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/AtomicFile.h"

namespace platform {

// Opens a log file for writing without following a link in its place
// (made 0644 when missing): appended to, or emptied first. Only a regular
// file is opened (never a pipe or a device, never waited on). Null with
// `error` set (and errno) when refused or failed.
enum class LogOpen { Append, Replace };
std::FILE* OpenLogFile(const std::filesystem::path& file, LogOpen how, std::string* error = nullptr);

// WriteFileAtomically for a log file (which refuses a link in its place).
WriteResult WriteLogFileAtomically(const std::filesystem::path& file, std::span<const uint8_t> bytes);
WriteResult WriteLogFileAtomically(const std::filesystem::path& file, std::string_view text);

}  // namespace platform
