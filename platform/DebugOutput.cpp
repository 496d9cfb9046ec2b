/*
 * Sends log text to an installed sink or, failing that, to standard error when the environment
 * asked for it, with control bytes escaped first. One mutex guards the sink while it is installed,
 * tested or called.
 */
#include "platform/DebugOutput.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "platform/ControlBytes.h"

namespace platform {
namespace {
std::mutex g_mutex;
std::function<void(std::string_view)> g_sink;
const bool g_toStderr = std::getenv("PELTRIX_DEBUG_OUTPUT") != nullptr;
}  // namespace

void OutputDebugText(std::string_view text) {
  std::string room;
  const std::string_view line = WritableText(text, room);
  std::lock_guard lock(g_mutex);
  if (g_sink) {
    // The sink runs with g_mutex held, which is not recursive: it must not log or replace the sink
    // itself.
    g_sink(line);
  } else if (g_toStderr) {
    std::fwrite(line.data(), 1, line.size(), stderr);
  }
}

bool DebugOutputWanted() {
  if (g_toStderr) return true;
  std::lock_guard lock(g_mutex);
  return static_cast<bool>(g_sink);
}

void SetDebugOutputSink(std::function<void(std::string_view)> sink) {
  std::lock_guard lock(g_mutex);
  g_sink = std::move(sink);
}

void WriteStandardError(std::string_view text) {
  std::string room;
  const std::string_view line = WritableText(text, room);
  std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace platform
