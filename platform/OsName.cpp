/*
 * Reads the system's display name out of os-release text, taking the first PRETTY_NAME line and
 * stripping its quoting.
 */
#include "platform/OsName.h"

#include "platform/AtomicFile.h"

namespace platform {

namespace {

// A shell-like value: one pair of quotes around it, backslash escapes inside
// double quotes; an unquoted value as it stands.
std::string Unquoted(std::string_view value) {
  while (!value.empty() && (value.back() == '\r' || value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  // Quotes come off only as a matching pair, so a lone quote character or "abc' is returned as it
  // stands.
  if (value.size() < 2 || (value.front() != '"' && value.front() != '\'') || value.back() != value.front())
    return std::string(value);
  const char quote = value.front();
  value = value.substr(1, value.size() - 2);
  if (quote == '\'') return std::string(value);
  std::string out;
  for (size_t i = 0; i < value.size(); ++i) {
    // The backslash is dropped and the next character kept, so \" gives a quote; a backslash at
    // the very end has nothing to escape and stays.
    if (value[i] == '\\' && i + 1 < value.size()) ++i;
    out += value[i];
  }
  return out;
}

}  // namespace

std::string PrettyNameOf(std::string_view text) {
  constexpr std::string_view kKey = "PRETTY_NAME=";
  while (!text.empty()) {
    const size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    if (line.starts_with(kKey)) return Unquoted(line.substr(kKey.size()));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return {};
}

std::string OsPrettyName() {
  for (const char* file : {"/etc/os-release", "/usr/lib/os-release"}) {
    std::string text;
    // The first file that reads decides, even when it has no such line: the second is not tried
    // then.
    if (ReadWholeFile(file, text) == ReadStatus::Ok) return PrettyNameOf(text);
  }
  return {};
}

}  // namespace platform
