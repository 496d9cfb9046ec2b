#pragma once
// Local wall-clock time for log stamps and file names. Tests fix it.
#include <functional>

namespace platform {

struct LocalTime {
  int year = 0, month = 0, day = 0;  // month 1-12, day 1-31
  int hour = 0, minute = 0, second = 0, millisecond = 0;
  int dayOfWeek = 0;                 // 0 = Sunday
};

LocalTime GetLocalTime();

// Replaces the time source (tests); an empty function restores the real one.
void SetLocalTimeSource(std::function<LocalTime()> source);

}  // namespace platform
