/*
 * Sorts the loader's mixed output into the lists of a LoaderTrace. ReadLoaderTrace cuts the text
 * into lines and tries each first as a trace line, which TraceMessage knows by its leading number
 * and ReadMessage files by its prefix, then as a tab-indented entry of the library list, which
 * ReadListed files. What neither takes goes to otherLines, but a trace message with an unhandled
 * prefix is dropped.
 */
#include "platform/LoaderTrace.h"

namespace platform {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::string_view WithoutLeadingBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  return text;
}

// The message of a trace line ("   1234:\t<message>"); false when `line` is
// no trace line.
bool TraceMessage(std::string_view line, std::string_view& message) {
  size_t at = 0;
  while (at < line.size() && line[at] == ' ') ++at;
  const size_t digits = at;
  while (at < line.size() && IsDigit(line[at])) ++at;
  // At least one digit must stand before the colon. At the end of the line substr gives a shorter
  // text, which fails the comparison without reading past it.
  if (at == digits || line.substr(at, 2) != ":\t") return false;
  message = WithoutLeadingBlanks(line.substr(at + 2));
  return true;
}

// `text` up to its " [<namespace>]" mark, as the trace names a library.
std::string_view BeforeNamespace(std::string_view text) {
  // The search runs from the end, so only the last mark is cut: "libz.so.1 [0]" gives "libz.so.1".
  const size_t mark = text.rfind(" [");
  return mark == std::string_view::npos ? text : text.substr(0, mark);
}

void SplitFolders(std::string_view list, std::vector<std::string>& folders) {
  for (size_t from = 0;;) {
    // Empty entries are kept: "/a::/b" gives "/a", "" and "/b", and an empty list gives one empty
    // folder.
    const size_t to = std::min(list.find(':', from), list.size());
    folders.emplace_back(list.substr(from, to - from));
    if (to == list.size()) return;
    from = to + 1;
  }
}

void ReadMessage(std::string_view message, LoaderTrace& trace) {
  constexpr std::string_view kFind = "find library=", kPath = "search path=", kCache = "search cache=",
                             kTrying = "trying file=", kFile = "file=", kNeeded = ";  needed by ";
  if (message.starts_with(kFind)) {
    // Without a ';' the count is npos less the prefix length, still far beyond the text, so substr
    // takes all the rest.
    trace.searchedFor.emplace_back(BeforeNamespace(message.substr(kFind.size(), message.find(';') - kFind.size())));
  } else if (message.starts_with(kPath)) {
    // The folders end where the tabs before its source ("(RUNPATH from
    // file ...)") begin.
    const std::string_view list = message.substr(kPath.size());
    SplitFolders(list.substr(0, list.find('\t')), trace.folders);
  } else if (message.starts_with(kCache)) {
    trace.files.emplace_back(message.substr(kCache.size()));
  } else if (message.starts_with(kTrying)) {
    trace.files.emplace_back(message.substr(kTrying.size()));
  } else if (message.starts_with(kFile)) {
    const size_t needed = message.find(kNeeded);
    if (needed == std::string_view::npos) return;  // the map it made of one
    const std::string_view name = BeforeNamespace(message.substr(kFile.size(), needed - kFile.size()));
    if (name.find('/') != std::string_view::npos) trace.files.emplace_back(name);
  }
}

// A line of the list: "name => path (0x...)", "name => not found",
// "path (0x...)", or the kernel's own library "name (0x...)".
bool ReadListed(std::string_view entry, LoaderTrace& trace) {
  constexpr std::string_view kArrow = " => ", kNotFound = "not found";
  if (entry == "statically linked") return true;
  const size_t arrow = entry.find(kArrow);
  if (arrow != std::string_view::npos && entry.substr(arrow + kArrow.size()) == kNotFound) {
    trace.notFound.emplace_back(entry.substr(0, arrow));
    return true;
  }
  const size_t address = entry.rfind(" (0x");
  if (address == std::string_view::npos || !entry.ends_with(')')) return false;
  // "libz.so.1 => /lib/libz.so.1 (0x7f00)" files "libz.so.1" in foundByName and "/lib/libz.so.1"
  // in loaded.
  if (arrow != std::string_view::npos && arrow < address) {
    trace.foundByName.emplace_back(entry.substr(0, arrow));
    trace.loaded.emplace_back(entry.substr(arrow + kArrow.size(), address - arrow - kArrow.size()));
    return true;
  }
  const std::string_view path = entry.substr(0, address);
  // A bare name, such as the kernel's own library, has no path to record, yet the line counts as
  // read.
  if (path.find('/') != std::string_view::npos) trace.loaded.emplace_back(path);
  return true;
}

}  // namespace

LoaderTrace ReadLoaderTrace(std::string_view text) {
  LoaderTrace trace;
  while (!text.empty()) {
    const size_t end = std::min(text.find('\n'), text.size());
    const std::string_view line = text.substr(0, end);
    // The last line may lack a newline, and remove_prefix must not go past the end.
    text.remove_prefix(std::min(end + 1, text.size()));
    std::string_view message;
    if (line.empty()) continue;
    if (TraceMessage(line, message)) {
      ReadMessage(message, trace);
      continue;
    }
    if (line.front() == '\t' && ReadListed(line.substr(1), trace)) continue;
    trace.otherLines.emplace_back(line);
  }
  return trace;
}

}  // namespace platform
