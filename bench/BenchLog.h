#pragma once
// The benchmarks' output: figures line by line on standard output; the
// procedures' log lines on standard error only with PELTRIX_BENCH_LOG=1.
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "platform/DebugOutput.h"

inline void RouteBenchOutput() {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const bool showLog = std::getenv("PELTRIX_BENCH_LOG") != nullptr;
  platform::SetDebugOutputSink([showLog](std::string_view line) {
    if (showLog) std::fwrite(line.data(), 1, line.size(), stderr);
  });
}
