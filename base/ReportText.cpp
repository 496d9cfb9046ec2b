#include "base/ReportText.h"

#include <algorithm>
#include <cstdio>

std::string FormatTextV(const char* fmt, va_list args) {
  va_list again;
  va_copy(again, args);
  const int n = std::vsnprintf(nullptr, 0, fmt, args);
  std::string text;
  if (n > 0) {
    text.resize(static_cast<size_t>(n));
    std::vsnprintf(text.data(), text.size() + 1, fmt, again);
  }
  va_end(again);
  return text;
}

std::string FormatText(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  std::string text = FormatTextV(fmt, args);
  va_end(args);
  return text;
}

void AppendFormat(std::string& text, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  const std::string line = FormatTextV(fmt, args);
  va_end(args);
  text.append(line, 0, std::min<size_t>(line.size(), 511));
}
