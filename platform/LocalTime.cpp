/*
 * Gives the local time as separate fields, from a replacement source when one is set, else from
 * the system clock; g_clockMutex guards that source.
 */
#include "platform/LocalTime.h"

#include <chrono>
#include <ctime>
#include <mutex>

namespace platform {
namespace {
std::mutex g_clockMutex;
std::function<LocalTime()> g_clockSource;

LocalTime SystemLocalTime() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  std::tm tm{};
  localtime_r(&seconds, &tm);
  LocalTime t;
  t.year = tm.tm_year + 1900;
  t.month = tm.tm_mon + 1;
  t.day = tm.tm_mday;
  t.hour = tm.tm_hour;
  t.minute = tm.tm_min;
  t.second = tm.tm_sec;
  t.dayOfWeek = tm.tm_wday;
  // Taken from the same instant as the seconds, so the two agree.
  t.millisecond = static_cast<int>(
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
  return t;
}
}  // namespace

LocalTime GetLocalTime() {
  std::function<LocalTime()> source;
  {
    std::lock_guard lock(g_clockMutex);
    // Copied under the lock but called after it is released, so a source may itself call
    // SetLocalTimeSource without deadlock.
    source = g_clockSource;
  }
  return source ? source() : SystemLocalTime();
}

void SetLocalTimeSource(std::function<LocalTime()> source) {
  std::lock_guard lock(g_clockMutex);
  g_clockSource = std::move(source);
}

}  // namespace platform
