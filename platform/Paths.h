#pragma once
// Paths as settings and stored files write them: backslashes and Windows'
// case-insensitive names.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// "DAT\mem.ini" -> "DAT/mem.ini".
std::string ToSlashes(std::string_view windowsPath);

// Finds an existing file or folder: the exact path when it exists, otherwise
// the one whose components match ignoring ASCII case, walking from the first
// component that differs. Returns nothing when no such entry exists (or when
// more than one entry of a folder matches a component ignoring case and none
// matches exactly: the first in name order is taken then, to stay stable).
std::optional<std::filesystem::path> FindIgnoringCase(const std::filesystem::path& path);

// A stored Windows path taken relative to `base` unless it is absolute
// (after mapping backslashes); then looked up ignoring case. When nothing
// exists, returns the mapped path so callers can report it.
std::filesystem::path ResolveStoredPath(const std::filesystem::path& base, std::string_view windowsPath);

// Text from outside (serial numbers, barcodes, NAND index texts) reduced to
// letters, digits, '-', '_' and '.', so it never adds a folder level or
// escapes one. An empty or dots-only result becomes "_".
std::string SafeFileNamePart(std::string_view text);
// The same for text set between fixed parts of a name ("MP_<serial>_..."),
// where an empty text adds no folder level and so stays empty.
std::string SafeInnerNamePart(std::string_view text);

bool EqualsIgnoringCase(std::string_view a, std::string_view b);

// A path as a box names it: in double quotes, so where it ends can be told
// (a folder may hold spaces) and the box keeps it whole on one line.
std::string Quoted(const std::filesystem::path& path);

// A path as a printed command names it, so the line runs as pasted into a
// shell: in single quotes, where nothing expands ($, `, \, !), a quote in it
// spelt '\'' and the rest as it is, letters of every script whole, but for
// what is spelt $'\ooo' between quoted parts: a control (a line feed, ESC, a
// C1 control), a byte that is no UTF-8, and a character a terminal shows as
// a plain space or as nothing (a no-break space, a zero-width space). So the
// command stays on its line, and no character of it is changed on the way
// to the screen and back.
std::string ShellQuoted(const std::filesystem::path& path);

}  // namespace platform
