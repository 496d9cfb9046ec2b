#include "platform/Paths.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <iterator>
#include <system_error>
#include <utility>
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

namespace {

// Characters a terminal may show as nothing or as a plain space, or that
// reorder the line it shows: copied from there and pasted, the command would
// name another place ("nb sp" for a name with a no-break space) or none.
// These are Unicode's white space other than the plain space (U+0085 is a
// C1 control) and its default-ignorable characters: the format characters
// (zero-width spaces and joiners, direction marks and overrides, the
// byte-order mark), the soft hyphen, fillers, variation selectors and tags.
constexpr std::pair<char32_t, char32_t> kChangedOnTheWay[] = {
    {0x00A0, 0x00A0}, {0x00AD, 0x00AD}, {0x034F, 0x034F}, {0x061C, 0x061C}, {0x115F, 0x1160},
    {0x1680, 0x1680}, {0x17B4, 0x17B5}, {0x180B, 0x180F}, {0x2000, 0x200F}, {0x2028, 0x202F},
    {0x205F, 0x206F}, {0x3000, 0x3000}, {0x3164, 0x3164}, {0xFE00, 0xFE0F}, {0xFEFF, 0xFEFF},
    {0xFFA0, 0xFFA0}, {0xFFF0, 0xFFF8}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0000, 0xE0FFF},
};

bool ChangedOnTheWay(char32_t point) {
  return std::any_of(std::begin(kChangedOnTheWay), std::end(kChangedOnTheWay),
                     [point](const auto& range) { return point >= range.first && point <= range.second; });
}

// The bytes from `at` that a command keeps or spells out as one: a whole
// character, or a byte that is no UTF-8 alone.
struct CommandPiece {
  size_t length;
  bool spelt;
};

CommandPiece CommandPieceAt(std::string_view text, size_t at) {
  const Utf8Char c = Utf8CharAt(text, at);
  if (c.length == 0) return {1, true};
  // Tabs and line feeds are no control bytes to a log, but would part a
  // command's line.
  const bool control = c.point < 0x20 || (c.point >= 0x7F && c.point < 0xA0);
  return {c.length, control || ChangedOnTheWay(c.point)};
}

}  // namespace

std::string ShellQuoted(const std::filesystem::path& path) {
  const std::string& text = path.native();
  std::string word = "'";
  for (size_t at = 0; at < text.size();) {
    CommandPiece piece = CommandPieceAt(text, at);
    if (!piece.spelt) {
      const std::string_view kept = std::string_view(text).substr(at, piece.length);
      word += kept == "'" ? std::string_view("'\\''") : kept;
      at += piece.length;
      continue;
    }
    // A run of such pieces in one $'...', each byte in octal.
    word += "'$'";
    do {
      for (const size_t end = at + piece.length; at < end; ++at) {
        char octal[6];
        std::snprintf(octal, sizeof octal, "\\%03o", static_cast<unsigned char>(text[at]));
        word += octal;
      }
    } while (at < text.size() && (piece = CommandPieceAt(text, at)).spelt);
    word += "''";
  }
  return word + "'";
}

}  // namespace platform
