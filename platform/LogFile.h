#pragma once
// Files the program writes into a log folder. A log is written only into a
// folder no one but root and the station's user may write, sticky bit or
// not, reached through no link or folder another user could change
// (WriteFolderRefusal): in any other, another user could plant a link or a
// file of theirs under a name the program writes next. A log file is never
// written through a link all the same (one found in its place is refused
// with a sentence that says so, nothing is written, and what it leads to is
// not touched), nor into a file opened by its name that is another user's:
// both are refused with the reason, and nothing is written or emptied. The
// settings file's own link (a station linked to its line's file) is no log
// file and is followed as before.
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
// (made 0644 when missing), in its folder as the walk checked and holds
// it: appended to, or emptied first. Only a regular file of root's or this
// station's user with no other name is opened (never a pipe or a device,
// never waited on). Null with `error` set (and errno) when refused or
// failed.
enum class LogOpen { Append, Replace };
std::FILE* OpenLogFile(const std::filesystem::path& file, LogOpen how, std::string* error = nullptr);

// WriteFileAtomically for a log file (which refuses a link in its place),
// refused in a folder another user could choose.
WriteResult WriteLogFileAtomically(const std::filesystem::path& file, std::span<const uint8_t> bytes);
WriteResult WriteLogFileAtomically(const std::filesystem::path& file, std::string_view text);

}  // namespace platform
