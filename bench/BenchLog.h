#pragma once
// The benchmarks' output: figures line by line on standard output; the
// procedures' log lines on standard error only with PELTRIX_BENCH_LOG=1.
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "platform/DebugOutput.h"

// Without it no sink is installed: lines nobody reads are not even
// formatted, as in the program.
inline void RouteBenchOutput() {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  if (std::getenv("PELTRIX_BENCH_LOG"))
    platform::SetDebugOutputSink([](std::string_view line) { std::fwrite(line.data(), 1, line.size(), stderr); });
}
