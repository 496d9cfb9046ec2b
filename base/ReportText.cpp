#include "base/ReportText.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

void AppendFormat(std::string& text, const char* fmt, ...) {
  char line[512];
  va_list args;
  va_start(args, fmt);
  const int n = std::vsnprintf(line, sizeof line, fmt, args);
  va_end(args);
  if (n > 0) text.append(line, std::min<size_t>(static_cast<size_t>(n), sizeof line - 1));
}
