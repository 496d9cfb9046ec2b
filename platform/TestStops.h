#pragma once
// Tests of several programs sharing files hold a race open by stopping one
// of them at a named step: with PELTRIX_STOP_AT=<step> in its environment
// the program writes "Stopped for a test at <step>" on standard error and
// stops itself (SIGSTOP) the first time it reaches that step; SIGCONT lets
// it go on. Without the variable this does nothing. Nothing else sets it.
#include <string_view>

namespace platform {

void StopHereForTests(std::string_view step);

}  // namespace platform
