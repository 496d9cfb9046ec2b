#pragma once
// Files the program keeps (settings, result files, reports) are written to a
// temporary file beside the target, flushed to disk and renamed into place,
// so a crash or a full disk never leaves a half-written file.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace platform {

struct WriteResult {
  bool ok = false;
  std::string error;  // a sentence for the log and the operator when !ok
  explicit operator bool() const { return ok; }
};

WriteResult WriteFileAtomically(const std::filesystem::path& target, std::span<const uint8_t> bytes);
WriteResult WriteFileAtomically(const std::filesystem::path& target, std::string_view text);

// Reads a whole file as bytes. Returns false (with a reason) when it exists
// but can't be read, so callers can tell "missing" from "unreadable".
enum class ReadStatus { Ok, Missing, Unreadable };
ReadStatus ReadWholeFile(const std::filesystem::path& path, std::string& out, std::string* error = nullptr);

}  // namespace platform
