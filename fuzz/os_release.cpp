// The os-release text of the machine: any bytes read as a model reader
// written here reads them (the first line that begins "PRETTY_NAME=", its
// value without trailing blanks, one pair of quotes taken off, backslash
// escapes inside double quotes). And a text laid out from the input (other
// lines, then the name written unquoted, in single or in double quotes,
// then more lines, another PRETTY_NAME among them perhaps; LF or CR LF
// ends) reads as exactly the name put in.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/OsName.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

std::string ModelValue(std::string_view value) {
  while (!value.empty() && (value.back() == '\r' || value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  const bool quoted = value.size() >= 2 && (value[0] == '"' || value[0] == '\'') && value.back() == value[0];
  if (!quoted) return std::string(value);
  const std::string_view inner = value.substr(1, value.size() - 2);
  if (value[0] == '\'') return std::string(inner);
  std::string out;
  for (size_t i = 0; i < inner.size(); ++i) out += inner[i] == '\\' && i + 1 < inner.size() ? inner[++i] : inner[i];
  return out;
}

std::string ModelName(std::string_view text) {
  size_t from = 0;
  while (from < text.size()) {
    size_t to = from;
    while (to < text.size() && text[to] != '\n') ++to;
    const std::string_view line = text.substr(from, to - from);
    if (line.substr(0, 12) == "PRETTY_NAME=") return ModelValue(line.substr(12));
    from = to + 1;
  }
  return {};
}

bool Blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string Written(const std::string& name, int how) {
  if (how == 1) return "'" + name + "'";
  if (how == 2) {
    std::string out = "\"";
    for (char c : name) {
      if (c == '\\' || c == '"' || c == '$' || c == '`') out += '\\';
      out += c;
    }
    return out + "\"";
  }
  return name;
}

void LaidOut(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  int how = in.ConsumeIntegralInRange(0, 2);
  const bool crlf = in.ConsumeBool();
  std::string name = in.ConsumeRandomLengthString(200);
  std::erase(name, '\n');
  if (crlf) std::erase(name, '\r');
  const std::string before = in.ConsumeRandomLengthString(400), after = in.ConsumeRemainingBytesAsString();
  // Unquoted, a name must not end in a blank or look quoted.
  const bool looksQuoted = name.size() >= 2 && (name[0] == '"' || name[0] == '\'') && name.back() == name[0];
  if (how == 0 && ((!name.empty() && Blank(name.back())) || looksQuoted)) how = 2;
  const std::string end = crlf ? "\r\n" : "\n";
  std::string text;
  size_t from = 0;
  while (from <= before.size() && !before.empty()) {
    const size_t to = std::min(before.find('\n', from), before.size());
    const std::string line = before.substr(from, to - from);
    if (line.rfind("PRETTY_NAME=", 0) != 0) text += line + end;
    from = to + 1;
  }
  text += "PRETTY_NAME=" + Written(name, how) + end + after;
  Check(platform::PrettyNameOf(text) == name);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  Check(platform::PrettyNameOf(text) == ModelName(text));
  LaidOut(data, size);
  return 0;
}
