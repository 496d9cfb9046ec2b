/*
 * Raises SIGSTOP at most once per process, at the step the environment names.
 */
#include "platform/TestStops.h"

#include <signal.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace platform {

void StopHereForTests(std::string_view step) {
  static const char* const wanted = std::getenv("PELTRIX_STOP_AT");
  static std::atomic<bool> stopped{false};
  // The exchange comes last, so other steps do not use up the one stop.
  if (!wanted || step != wanted || stopped.exchange(true)) return;
  std::fprintf(stderr, "Stopped for a test at %s\n", std::string(step).c_str());
  std::fflush(stderr);
  ::raise(SIGSTOP);
}

}  // namespace platform
