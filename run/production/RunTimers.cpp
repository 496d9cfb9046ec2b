/*
 * Formats run time and consumes one-shot start requests; neither keeps state of its own.
 */
#include "run/production/RunTimers.h"

std::string ElapsedText(uint64_t seconds) {
  // Hours do not roll over into days: 90061 seconds gives 25, 1 and 1.
  const uint64_t h = seconds / 3600, m = seconds / 60 % 60, s = seconds % 60;
  std::string text;
  if (h) text += std::to_string(h) + " Hour ";
  if (m) text += std::to_string(m) + " Min ";
  if (s) text += std::to_string(s) + " Sec";
  return text.empty() ? "0 Sec" : text;
}

AutoTestAction AutoTestTick(uint8_t& request, bool startEnabled) {
  if (!request) return AutoTestAction::Nothing;
  if (!startEnabled) return AutoTestAction::Retry;
  request = 0;
  return AutoTestAction::PressStart;
}
