/*
 * Checks the text of a drive's settings page before handing it on. CheckPresetSettingsText cuts
 * the page at its first NUL, walks the lines once and stops at the first problem, which
 * PresetRefused turns into a failed result with a message; otherwise the result carries a copy of
 * the text.
 */
#include "settings/PresetText.h"

#include "settings/IniEngine.h"

namespace {

// One line of the text without its CR bytes' influence on the header test.
std::string_view PresetLineBody(std::string_view line) {
  while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

PresetTextCheck PresetRefused(std::string message) {
  PresetTextCheck check;
  check.ok = false;
  check.message = std::move(message);
  return check;
}

}  // namespace

PresetTextCheck CheckPresetSettingsText(std::string_view page) {
  const size_t end = page.find('\0');
  const std::string_view text = end == std::string_view::npos ? page : page.substr(0, end);
  if (text.empty()) return PresetRefused("The drive's settings page is empty");
  if (text.size() > kIniToolTextLimit) return PresetRefused("The drive's settings page has no end");
  bool settingSection = false;
  size_t start = 0;
  while (start < text.size()) {
    size_t stop = text.find('\n', start);
    if (stop == std::string_view::npos) stop = text.size();
    const std::string_view line = PresetLineBody(text.substr(start, stop - start));
    if (!line.empty() && line.front() == '[') {
      // "[A]" is the shortest header accepted; "[]" and a header with blanks after the bracket are
      // refused.
      if (line.back() != ']' || line.size() < 3) return PresetRefused("The drive's settings page holds a broken section line");
      if (line == "[Setting]") settingSection = true;
    }
    // On a last line without a newline this passes the end and stops the loop.
    start = stop + 1;
  }
  if (!settingSection) return PresetRefused("The drive's settings page has no [Setting] section");
  PresetTextCheck check;
  check.text = std::string(text);
  return check;
}
