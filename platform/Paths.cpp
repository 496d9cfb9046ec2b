#include "platform/Paths.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <system_error>
#include <vector>

#include "platform/ControlBytes.h"

namespace platform {

std::string ToSlashes(std::string_view windowsPath) {
  std::string out(windowsPath);
  std::replace(out.begin(), out.end(), '\\', '/');
  return out;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

namespace {
std::optional<std::filesystem::path> MatchInFolder(const std::filesystem::path& folder, const std::string& name) {
  std::error_code ec;
  if (std::filesystem::exists(folder / name, ec)) return folder / name;
  std::vector<std::filesystem::path> matches;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (EqualsIgnoringCase(it->path().filename().string(), name)) matches.push_back(it->path());
  }
  if (matches.empty()) return std::nullopt;
  std::sort(matches.begin(), matches.end());
  return matches.front();
}
}  // namespace

std::optional<std::filesystem::path> FindIgnoringCase(const std::filesystem::path& path) {
  std::error_code ec;
  if (std::filesystem::exists(path, ec)) return path;
  // Walk component by component; `current` empty means the working folder.
  std::filesystem::path current = path.root_path();
  for (const auto& part : path.relative_path()) {
    const std::string name = part.string();
    if (name.empty() || name == "." || name == "..") {
      current /= part;
      continue;
    }
    auto match = MatchInFolder(current.empty() ? std::filesystem::path(".") : current, name);
    if (!match) return std::nullopt;
    current /= match->filename();
  }
  return current;
}

std::filesystem::path ResolveStoredPath(const std::filesystem::path& base, std::string_view windowsPath) {
  std::filesystem::path mapped = ToSlashes(windowsPath);
  std::filesystem::path full = mapped.is_absolute() ? mapped : base / mapped;
  if (auto found = FindIgnoringCase(full)) return *found;
  return full;
}

std::string SafeFileNamePart(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.') out.push_back(static_cast<char>(c));
    else out.push_back('_');
  }
  if (std::all_of(out.begin(), out.end(), [](char c) { return c == '.'; })) return "_";
  return out;
}

std::string SafeInnerNamePart(std::string_view text) { return text.empty() ? std::string() : SafeFileNamePart(text); }

std::string Quoted(const std::filesystem::path& path) {
  const std::string& text = path.native();
  std::string quoted;
  quoted.reserve(text.size() + 2);
  quoted.push_back('"');
  quoted.append(text);
  quoted.push_back('"');
  return quoted;
}

std::string ShellQuoted(const std::filesystem::path& path) {
  const std::string& text = path.native();
  std::string word = "'";
  for (size_t at = 0; at < text.size();) {
    const auto c = static_cast<unsigned char>(text[at]);
    // Tabs and line feeds are no control bytes to a log, but would part a
    // command's line.
    const size_t control = c < 0x20 ? 1 : ControlBytesAt(text, at);
    if (control == 0) {
      word += c == '\'' ? std::string("'\\''") : std::string(1, static_cast<char>(c));
      ++at;
      continue;
    }
    word += "'$'";
    for (size_t i = 0; i < control; ++i, ++at) {
      char octal[6];
      std::snprintf(octal, sizeof octal, "\\%03o", static_cast<unsigned char>(text[at]));
      word += octal;
    }
    word += "''";
  }
  return word + "'";
}

}  // namespace platform
