#!/usr/bin/env bash
# Installs what is missing, builds everything under AddressSanitizer and
# UndefinedBehaviorSanitizer, runs every test, runs the run, simulator and
# device-library tests again under ThreadSanitizer, then builds the libFuzzer
# targets with clang and runs each for a short bounded time.
# PELTRIX_JOBS caps the parallel compile, link and test jobs (default: every core).
set -euo pipefail
cd "$(dirname "$0")/.."

# Each phase's time, printed at the end whether the run passed or not.
phase_times=()
phase() {
  local name=$1 start=$SECONDS
  shift
  "$@"
  phase_times+=("$(printf '%-28s %4d s' "$name" $((SECONDS - start)))")
}
print_phase_times() {
  ((${#phase_times[@]})) || return 0
  echo "== time by phase"
  printf '%s\n' "${phase_times[@]}"
  printf '%-28s %4d s\n' "whole test command" "$SECONDS"
}
trap print_phase_times EXIT

phase "packages" bash scripts/install-deps.sh
jobs=${PELTRIX_JOBS:-$(nproc)}

# Generated sources must match the tables they come from.
python3 scripts/gen_apinistate.py --check
# No include points up the layer table.
python3 scripts/check-layers.py

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export QT_QPA_PLATFORM=offscreen

build_sanitized() {
  cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DPELTRIX_SANITIZE=ON -DPELTRIX_BENCH=ON
  cmake --build build/asan -j "$jobs"
}
phase "sanitizer build" build_sanitized
phase "sanitizer tests" ctest --test-dir build/asan --output-on-failure -j "$jobs" --timeout 300

# The drive path against a real Linux kernel in a QEMU guest.
phase "kernel test" bash scripts/kernel-test.sh build/asan/tests/kernel_guest

# The run, simulator and device-library tests again under ThreadSanitizer:
# the workers of several ports share the process, and a record one of them
# writes while another reads shows here. Only these three test programs are
# built (build/tsan), and their tests are picked by label. The one test
# that times a drive in real time with 150 ms margins (the A3 loader's fifth
# poll) runs only in the build above: the sanitizer's slowdown eats them.
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/scripts/tsan.supp"
build_thread_sanitized() {
  cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELTRIX_TSAN=ON -DPELTRIX_APP=OFF
  cmake --build build/tsan -j "$jobs" --target test_run test_sim test_QVLib
}
phase "thread sanitizer build" build_thread_sanitized
phase "thread sanitizer tests" ctest --test-dir build/tsan --output-on-failure -j "$jobs" --timeout 300 \
  -L '^(run|sim|QVLib)$' -E '^LoaderJumpTest\.A3LoaderAnsweringOnTheFifthPollEndsTheWait$'

build_fuzzers() {
  CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DPELTRIX_FUZZ=ON -DPELTRIX_TESTS=OFF -DPELTRIX_APP=OFF
  cmake --build build/fuzz -j "$jobs"
}
# One fuzzer for a bounded time, after it has replayed its seed corpus. Its
# log is shown when it fails.
run_fuzzer() {
  local fuzzer=$1 seconds=$2 name corpus
  local seeds=()
  name=$(basename "$fuzzer")
  corpus=fuzz/corpus/${name#fuzz_}
  mkdir -p build/fuzz/work/"$name"
  [ -d "$corpus" ] && seeds=("$corpus")
  echo "== $name for ${seconds}s"
  "$fuzzer" -max_total_time="$seconds" -rss_limit_mb=2048 -print_final_stats=0 \
    build/fuzz/work/"$name" "${seeds[@]}" 2>build/fuzz/work/"$name".log \
    || { echo "== $name failed"; tail -50 build/fuzz/work/"$name".log; return 1; }
}
run_fuzzers() {
  # Each fuzzer runs for a bounded time, as many at once as there are jobs.
  # The phase as a whole gets about two minutes however many targets there
  # are: each gets its share (at most 20 s, at least 5 s), so a new target
  # or a small machine never pushes the test command past CI's time.
  local fuzzers=(build/fuzz/fuzz/fuzz_*)
  local phase_seconds=120
  local share=$((phase_seconds * jobs / ${#fuzzers[@]}))
  ((share <= 20)) || share=20
  ((share >= 5)) || share=5
  local seconds=${PELTRIX_FUZZ_SECONDS:-$share}
  local fuzzer running=0 failed=0
  for fuzzer in "${fuzzers[@]}"; do
    [ -x "$fuzzer" ] || continue
    if [ "$running" -ge "$jobs" ]; then
      wait -n || failed=1
      running=$((running - 1))
    fi
    run_fuzzer "$fuzzer" "$seconds" &
    running=$((running + 1))
  done
  while [ "$running" -gt 0 ]; do
    wait -n || failed=1
    running=$((running - 1))
  done
  return "$failed"
}

if [ "${PELTRIX_SKIP_FUZZ:-0}" != 1 ]; then
  phase "fuzz build" build_fuzzers
  phase "fuzzers" run_fuzzers
fi
