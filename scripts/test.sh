#!/usr/bin/env bash
# Installs what is missing, builds everything under AddressSanitizer and
# UndefinedBehaviorSanitizer, runs every test, runs the run, simulator and
# device-library tests again under ThreadSanitizer, then builds the libFuzzer
# targets with clang and runs each for a short bounded time.
# PELTRIX_JOBS caps the parallel compile, link and test jobs (default: every core).
# The terminal gets one line per phase (its name, then "ok in N s" or why it
# failed, with ctest's failures in full); everything the phases print goes
# to build/test.log, which the last line names. A failed phase ends the run,
# and its name and reason are the last line. A stop by a signal (TERM, INT,
# HUP) ends the phase it came in and everything the phase started, and is
# the run's failure: the last line names the phase and the signal.
set -euo pipefail
cd "$(dirname "$0")/.."
mkdir -p build
log=build/test.log
: > "$log"

phase_times=()
failure=
phase_name= phase_start=0 phase_pid=
phase() {  # <name> <command...>: runs one phase, its output into the log
  local name=$1 start=$SECONDS status first_line
  shift
  first_line=$(($(wc -l < "$log") + 2))
  echo "== $name" >> "$log"
  printf '== %-26s ' "$name"
  # The command runs with errexit of its own: a phase made of several
  # commands stops at the first that fails, as the script would. It runs
  # in the background so that a signal to this script is taken at once,
  # not when the phase has ended.
  phase_name=$name phase_start=$start
  (set -e; "$@") >> "$log" 2>&1 &
  phase_pid=$!
  status=0
  wait "$phase_pid" || status=$?
  phase_pid=
  local seconds=$((SECONDS - start))
  if [ "$status" -eq 0 ]; then
    phase_times+=("$(printf '%-28s %4d s' "$name" "$seconds")")
    echo "ok in $seconds s"
    # ctest's closing line: how many tests ran; and those it skipped, and why
    tail -n "+$first_line" "$log" | grep -E '^[0-9]+% tests passed' || true
    tail -n "+$first_line" "$log" | skipped_tests "$(test_folder "$@")"
    # and a check the phase could not run here, and why
    tail -n "+$first_line" "$log" | grep -E '^[0-9]+ checks? skipped: ' || true
    return 0
  fi
  phase_times+=("$(printf '%-28s %4d s  FAILED' "$name" "$seconds")")
  echo "FAILED after $seconds s (exit status $status)"
  tail -n "+$first_line" "$log" > build/test-phase.log
  show_failure build/test-phase.log
  failure="== $name failed: $(failure_reason build/test-phase.log "$name" "$status")"
  rm -f build/test-phase.log
  exit 1
}
test_folder() {  # <command...>: the folder a ctest command runs the tests of
  while [ "$#" -gt 1 ]; do
    [ "$1" = --test-dir ] && { echo "$2"; return; }
    shift
  done
}
# <test folder>, ctest's output on stdin: one line naming the tests it
# skipped, grouped by the reason each printed (the line under GoogleTest's
# "Skipped", from the folder's Testing/Temporary/LastTest.log); nothing when
# none was skipped.
skipped_tests() {
  local names
  names=$(sed -n '/^The following tests did not run:/,$p' | sed -nE 's/^[[:space:]]+[0-9]+ - (.*) \(Skipped\)$/\1/p')
  [ -n "$names" ] || return 0
  awk -v names="$names" '
    BEGIN { n = split(names, list, "\n"); for (i = 1; i <= n; i++) wanted[list[i]] = 1 }
    /^[0-9]+\/[0-9]+ Test: / { test = $0; sub(/^[0-9]+\/[0-9]+ Test: /, "", test); output = 0; next }
    /^Output:$/ { output = 1; next }
    /^<end of output>$/ { output = 0; next }
    output && next_is_reason { if (!(test in reason)) reason[test] = $0; next_is_reason = 0; next }
    output && /: Skipped$/ && (test in wanted) { next_is_reason = 1 }
    END {
      for (i = 1; i <= n; i++) {
        why = (list[i] in reason && reason[list[i]] != "") ? reason[list[i]] : "no reason given"
        if (why in tests) {
          tests[why] = tests[why] ", " list[i]
        } else {
          order[++reasons] = why
          tests[why] = list[i]
        }
      }
      line = n (n == 1 ? " test" : " tests") " skipped:"
      for (r = 1; r <= reasons; r++) line = line (r > 1 ? ";" : "") " " tests[order[r]] " (" order[r] ")"
      print line
    }' "${1:-.}/Testing/Temporary/LastTest.log" 2>/dev/null ||
    echo "$(wc -l <<< "$names") test(s) skipped: $(paste -sd, <<< "$names" | sed 's/,/, /g') (no reason found)"
}
show_failure() {  # what the terminal needs of a failed phase's output
  if grep -qE '^ *Start +[0-9]+: ' "$1"; then
    # ctest: everything but the Start and Passed lines, so each failed
    # test's own output shows in full
    grep -vE '^ *Start +[0-9]+: |^ *[0-9]+/[0-9]+ Test +#[0-9]+: .* Passed ' "$1" || true
  elif grep -q '^FAILED: ' "$1"; then
    # ninja: the commands that failed and what the compiler said
    grep -A 40 '^FAILED: ' "$1" | head -200
  else
    tail -40 "$1"
  fi
}
failure_reason() {  # <output> <phase name> <exit status>: one line
  local reason
  reason=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed' "$1" | tail -1 || true)
  if [ -z "$reason" ]; then
    reason=$(grep -v '^[[:space:]]*$' "$1" | tail -1 || true)
    case "$reason" in
      "ninja: build stopped"*) reason=$(grep -m1 -E ': (fatal )?error: |^FAILED: ' "$1" || true) ;;
    esac
  fi
  reason=${reason#"$2: "}
  echo "${reason:-exit status $3 and no message}"
}
finish() {  # the time of each phase, then how the run ended as the last line
  local status=$1
  if ((${#phase_times[@]})); then
    echo "== time by phase"
    printf '%s\n' "${phase_times[@]}"
    printf '%-28s %4d s\n' "whole test command" "$SECONDS"
  fi
  if [ -n "$failure" ]; then
    echo "$failure (whole log: $log)"
  elif [ "$status" -eq 0 ]; then
    echo "== every phase passed (whole log: $log)"
  else
    echo "== test command failed with exit status $status (whole log: $log)"
  fi
}
# <process id>: it and every process under it, as /proc tells them (a
# stat line: the id, the name in brackets, which may hold any byte, then
# the state and the parent)
process_tree() {
  TEST_SH_RUN= cat /proc/[0-9]*/stat 2>/dev/null | TEST_SH_RUN= awk -v root="$1" '
    { pid = $1; sub(/.*\) /, ""); parent[pid] = $2 }
    END {
      tree[root] = 1
      for (grown = 1; grown; ) {
        grown = 0
        for (pid in parent) if (!(pid in tree) && (parent[pid] in tree)) { tree[pid] = 1; grown = 1 }
      }
      for (pid in tree) print pid
    }' || true  # (cat fails on a process that ended as it read)
}
# Every program a phase starts carries this mark in its environment: one
# whose parent ended before this script could look (a signal to the whole
# process group, as Ctrl+C sends, ends a shell but not what it started in
# the background) is still found by it.
export TEST_SH_RUN="$$.$(date +%s%N)"
marked_processes() {  # the programs that carry this run's mark
  local file entries entry
  for file in /proc/[0-9]*/environ; do
    { mapfile -d '' -t entries < "$file"; } 2>/dev/null || continue
    for entry in "${entries[@]}"; do
      [ "$entry" != "TEST_SH_RUN=$TEST_SH_RUN" ] || { file=${file#/proc/}; echo "${file%/environ}"; break; }
    done
  done
}
# <process id>: those of it, the processes under it and the marked ones
# that still run
live_processes() {
  local pid
  { process_tree "$1"; marked_processes; } | TEST_SH_RUN= sort -u | while read -r pid; do
    if running "$pid"; then echo "$pid"; fi
  done
}
# <process id>: ends it, every process under it and every marked one.
# They are stopped first, so that none starts another or leaves one to
# init while the rest end; and looked for again until none is left, the
# last of them killed after 5 s.
end_tree() {
  local pids=() count tries signal=TERM
  for tries in {1..12}; do
    pids=() count=-1
    while [ "${#pids[@]}" -ne "$count" ]; do
      count=${#pids[@]}
      mapfile -t pids < <(live_processes "$1")
      ((${#pids[@]} == 0)) || kill -STOP "${pids[@]}" 2>/dev/null || true
    done
    ((${#pids[@]})) || return 0
    ((tries <= 10)) || signal=KILL
    kill -"$signal" "${pids[@]}" 2>/dev/null || true
    kill -CONT "${pids[@]}" 2>/dev/null || true
    sleep 0.5
  done
}
running() {  # <process id>: whether it runs (an ended one not yet waited for does not)
  local stat
  { read -r stat < "/proc/$1/stat"; } 2>/dev/null || return 1
  stat=${stat##*) }
  [ "${stat%% *}" != Z ]
}
# <signal>: the run was stopped from outside. The phase it was in (and all
# it started) is ended, and the stop is the run's failure, naming the phase.
stopped() {
  trap '' TERM INT HUP
  local where="test command" seconds=$SECONDS
  [ -z "$phase_pid" ] || where=$phase_name seconds=$((SECONDS - phase_start))
  failure="== $where stopped by SIG$1 after $seconds s"
  if [ -n "$phase_pid" ]; then
    end_tree "$phase_pid"
    wait "$phase_pid" 2>/dev/null || true
    phase_times+=("$(printf '%-28s %4d s  STOPPED' "$phase_name" "$seconds")")
    # (the terminal a HUP came from may be gone)
    echo "STOPPED by SIG$1 after $seconds s" 2>/dev/null || true
  fi
  exit $((128 + $(kill -l "$1")))
}
trap 'finish $?' EXIT
trap 'stopped TERM' TERM
trap 'stopped INT' INT
trap 'stopped HUP' HUP

phase "packages" bash scripts/install-deps.sh
jobs=${PELTRIX_JOBS:-$(nproc)}

# Generated sources must match the tables they come from, and no include
# points up the layer table.
source_checks() {
  python3 scripts/gen_apinistate.py --check
  python3 scripts/check-layers.py
}
phase "source checks" source_checks

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export QT_QPA_PLATFORM=offscreen

build_sanitized() {
  cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DPELTRIX_SANITIZE=ON -DPELTRIX_BENCH=ON
  cmake --build build/asan -j "$jobs"
}
phase "sanitizer build" build_sanitized
# ctest's limit for one test is a hang guard only, never the verdict: the
# tests' own limits (tests/MachineTime.h: at most 4 minutes for one wait,
# stretched by the load each time they look) end a test that waits for
# what never comes. A limit read once as the phase begins does not grow
# when the load does, so it is fixed far above them: the heaviest test
# takes under 2 minutes under the sanitizers on a quiet machine, so half an
# hour passes it on one 15 times slower, and a test that hangs where no
# limit of its own looks still leaves the command within CI's 90 minutes
# on 2 quiet cores (the other core runs the rest meanwhile).
test_limit=1800
phase "sanitizer tests" ctest --test-dir build/asan --output-on-failure -j "$jobs" --timeout "$test_limit"

# The drive path against a real Linux kernel in a QEMU guest.
phase "kernel test" bash scripts/kernel-test.sh build/asan/tests/kernel_guest

# The run, simulator and device-library tests again under ThreadSanitizer:
# the workers of several ports share the process, and a record one of them
# writes while another reads shows here. Only these three test programs are
# built (build/tsan), and their tests are picked by label.
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/scripts/tsan.supp"
build_thread_sanitized() {
  cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELTRIX_TSAN=ON -DPELTRIX_APP=OFF
  cmake --build build/tsan -j "$jobs" --target test_run test_sim test_QVLib
}
phase "thread sanitizer build" build_thread_sanitized
phase "thread sanitizer tests" ctest --test-dir build/tsan --output-on-failure -j "$jobs" --timeout "$test_limit" \
  -L '^(run|sim|QVLib)$'

build_fuzzers() {
  CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DPELTRIX_FUZZ=ON -DPELTRIX_TESTS=OFF -DPELTRIX_APP=OFF
  cmake --build build/fuzz -j "$jobs"
}
# One fuzzer for a bounded time, after it has replayed its seed corpus. Its
# log is shown when it fails; a crash's input lands beside the log, never in
# the working tree. A target's scratch folder (fuzz/support/Scratch.h) is
# named after its process and must be gone when it ends well; a crash
# leaves it, and it is removed here. One input that runs longer than
# fuzz_input_seconds (a loop that never ends) fails the target then, with
# that input kept, instead of after libFuzzer's own 20 minutes.
fuzz_input_seconds=10
run_fuzzer() {
  local fuzzer=$1 seconds=$2 name corpus pid status=0 left
  local seeds=()
  name=$(basename "$fuzzer")
  corpus=fuzz/corpus/${name#fuzz_}
  mkdir -p build/fuzz/work/"$name"
  [ -d "$corpus" ] && seeds=("$corpus")
  echo "== $name for ${seconds}s"
  touch build/fuzz/work/"$name".start
  "$fuzzer" -max_total_time="$seconds" -timeout="$fuzz_input_seconds" -rss_limit_mb=2048 -print_final_stats=0 \
    -artifact_prefix=build/fuzz/work/"$name"- build/fuzz/work/"$name" "${seeds[@]}" \
    2>build/fuzz/work/"$name".log &
  pid=$!
  wait "$pid" || status=$?
  left=$(scratch_folders_of "$pid" build/fuzz/work/"$name".start)
  if [ "$status" -ne 0 ]; then
    [ -z "$left" ] || rm -rf $left
    echo "== $name failed"; tail -50 build/fuzz/work/"$name".log; echo "$name" >> build/fuzz/work/failed
    return 1
  fi
  if [ -n "$left" ]; then
    echo "== $name left its scratch folder behind:" $left
    rm -rf $left
    echo "$name" >> build/fuzz/work/failed
    return 1
  fi
}
# <pid> <start mark>: the fuzz scratch folders named after that process and
# made since the mark. One a crashed or killed fuzzer left in an earlier run
# (its exit removes none) may bear the number a new process is given.
scratch_folders_of() {
  local base
  for base in /dev/shm "${TMPDIR:-/tmp}"; do
    find "$base" -maxdepth 1 -name "peltrix-fuzz-*-$1" -newer "$2" 2>/dev/null || true
  done
}
# Where /dev/shm cannot be written, the scratch folder goes to the temporary
# folder: window_files replays its seeds under a read-only /dev/shm (a mount
# namespace of its own) and must pass and leave nothing behind.
check_scratch_fallback() {
  local words=(unshare --mount) tmp status=0
  [ "$(id -u)" -eq 0 ] || words=(unshare --map-root-user --mount)
  if ! "${words[@]}" true 2>/dev/null; then
    echo "1 check skipped: the read-only /dev/shm fallback of the fuzz scratch folder (no mount namespace for this user)"
    return 0
  fi
  tmp=$(mktemp -d "${TMPDIR:-/tmp}/peltrix-shm-check.XXXXXX")
  TMPDIR=$tmp "${words[@]}" sh -c 'mount -t tmpfs -o ro tmpfs /dev/shm && exec "$@"' sh \
    build/fuzz/fuzz/fuzz_window_files -timeout="$fuzz_input_seconds" -artifact_prefix="$tmp/crash-" fuzz/corpus/window_files/* \
    > build/fuzz/work/shm-check.log 2>&1 || status=$?
  if [ "$status" -ne 0 ] || compgen -G "$tmp/*" > /dev/null; then
    tail -20 build/fuzz/work/shm-check.log
    echo "with /dev/shm read-only, fuzz_window_files ended with status $status and left:" "$tmp"/*
    rm -rf "$tmp"
    echo "read-only-/dev/shm-check" >> build/fuzz/work/failed
    return 1
  fi
  rm -rf "$tmp"
}
# Targets whose every input walks a whole load and save, a folder of files
# or a tree of them, or a drive's procedures end to end: a few hundred
# inputs a second at best, so they get three shares.
slow_fuzzers=" fuzz_read_ini fuzz_window_files fuzz_drive_procedures fuzz_usb_sysfs fuzz_drive_result_reads "
# The whole settings load with its companion files, and START's hold with
# a load and saves of the counters.
slow_fuzzers+="fuzz_settings_load fuzz_counter_hold "
# The production items and engineering reads of a drive, one of them an input.
slow_fuzzers+="fuzz_drive_items "
run_fuzzers() {
  # Each fuzzer runs for a bounded time, as many at once as there are jobs.
  # The phase as a whole gets about two minutes however many targets there
  # are: each gets its share (at most 20 s, at least 5 s; a slow one three),
  # so a new target or a small machine never pushes the test command past
  # CI's time.
  # The slow ones start first, so that none of them is left running alone
  # at the end.
  local fuzzers=() others=() phase_seconds=120 shares=0 fuzzer
  for fuzzer in build/fuzz/fuzz/fuzz_*; do
    if [[ $slow_fuzzers == *" $(basename "$fuzzer") "* ]]; then
      fuzzers+=("$fuzzer")
      shares=$((shares + 3))
    else
      others+=("$fuzzer")
      shares=$((shares + 1))
    fi
  done
  fuzzers+=("${others[@]}")
  local share=$((phase_seconds * jobs / shares))
  ((share <= 20)) || share=20
  ((share >= 5)) || share=5
  local seconds running=0 failed=0
  mkdir -p build/fuzz/work
  rm -f build/fuzz/work/failed
  for fuzzer in "${fuzzers[@]}"; do
    [ -x "$fuzzer" ] || continue
    if [ "$running" -ge "$jobs" ]; then
      wait -n || failed=1
      running=$((running - 1))
    fi
    seconds=$share
    [[ $slow_fuzzers == *" $(basename "$fuzzer") "* ]] && seconds=$((3 * share))
    run_fuzzer "$fuzzer" "${PELTRIX_FUZZ_SECONDS:-$seconds}" &
    running=$((running + 1))
  done
  while [ "$running" -gt 0 ]; do
    wait -n || failed=1
    running=$((running - 1))
  done
  check_scratch_fallback || failed=1
  # The failed ones last, for the reason line.
  ((failed == 0)) || { echo "failed fuzzers (logs in build/fuzz/work/): $(tr "\n" " " < build/fuzz/work/failed)"; return 1; }
}

if [ "${PELTRIX_SKIP_FUZZ:-0}" != 1 ]; then
  phase "fuzz build" build_fuzzers
  phase "fuzzers" run_fuzzers
fi
