#pragma once
// Files the program keeps (settings, result files, reports) are written to a
// temporary file beside the target, flushed to disk and renamed into place,
// so a crash or a full disk never leaves a half-written file.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct WriteResult {
  bool ok = false;
  std::string error;  // a sentence for the log and the operator when !ok
  explicit operator bool() const { return ok; }
};

WriteResult WriteFileAtomically(const std::filesystem::path& target, std::span<const uint8_t> bytes);
WriteResult WriteFileAtomically(const std::filesystem::path& target, std::string_view text);

// The same, and the file it replaces (if any) is kept as `backup` (one
// generation, in the same folder), so a bad save can be undone by hand. The
// backup is in place before the target changes; failing to keep it refuses
// the save and leaves the target as it was.
WriteResult WriteFileAtomicallyKeepingBackup(const std::filesystem::path& target, std::span<const uint8_t> bytes,
                                             const std::filesystem::path& backup);

// A killed save leaves its temporary file (".NAME.tmpXXXXXX") behind. Removes
// the regular files of that pattern that this user owns in `folder` (and, when
// `depth` > 0, in its subfolders that deep). Call only while no save of ours
// can run, that is at start. Returns the files removed.
std::vector<std::filesystem::path> RemoveStaleTemporaryFiles(const std::filesystem::path& folder, int depth = 0);
// Whether a file name is one of the temporary files the atomic write makes.
bool IsAtomicWriteTemporaryName(std::string_view fileName);

// A fresh folder only this user can enter (mode 0700), named `prefix` and six
// random characters, inside `parent`. Empty with `error` set on failure.
std::filesystem::path MakePrivateFolder(const std::filesystem::path& parent, std::string_view prefix, std::string* error);

// Reads a whole file as bytes. Returns false (with a reason) when it exists
// but can't be read, so callers can tell "missing" from "unreadable".
enum class ReadStatus { Ok, Missing, Unreadable };
ReadStatus ReadWholeFile(const std::filesystem::path& path, std::string& out, std::string* error = nullptr);

}  // namespace platform
