/*
 * Formats each log line in a fixed stack buffer, cut at 1023 characters, and hands it to the debug
 * output.
 */
#include "QVLib/DeviceLog.h"

#include <cstdarg>
#include <cstdio>

#include "platform/DebugOutput.h"

void DeviceLog(const char* format, ...) {
  char line[1024];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  if (n < 0) return;
  platform::OutputDebugText(line);
}

void DeviceDump(const char*, const void*, size_t) {}
