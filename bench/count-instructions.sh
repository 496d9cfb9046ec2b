#!/usr/bin/env bash
# Counts the instructions of two fixed pieces of work with callgrind, whose
# counts do not move with the machine's load (two runs agree to about
# 0.01 %), so figures of a busy machine compare with those of a quiet one:
#
#   start-up   the program, offscreen, on sim/worlds/bench128.world (128
#              ports, 64 drives) from its start until its CPU time has not
#              grown for a while (the waits it prescribes cost none); all
#              threads.
#   read-out   bench_sorting_readout's drive: ShowSortingResult alone (the
#              simulated drive's set-up before it is not counted).
#
#   bash bench/count-instructions.sh [build folder]   (default build/release-bench)
#
# Needs valgrind (the Debian package valgrind: apt-get install valgrind).
# Configures and builds the two programs in the build folder as bench/README.md
# does. PELTRIX_JOBS caps the compile jobs (default: every core);
# PELTRIX_COUNT_QUIET is how long the program's CPU must stand still to count
# as settled (seconds, default 10); PELTRIX_COUNT_LIMIT how long the start-up
# may take to settle at most (seconds, default 1200).
#
# A count of work that did not run would read as a great result, so each
# figure fails the script instead: the read-out when callgrind's output shows
# its function never entered, the start-up when the program's CPU never
# stood still within the limit or it stood still before the pass after the
# first port scan (the start's end) had run.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release-bench}
quiet=${PELTRIX_COUNT_QUIET:-10}
limit=${PELTRIX_COUNT_LIMIT:-1200}
# The read-out's function: callgrind counts from its entry to its return.
readout_function=ShowSortingResult
# The start-up's last step: the pass over the ports after the first scan.
startup_end_function='TMainForm::PortPassAfterScan'
for tool in valgrind callgrind_control; do
  if ! command -v "$tool" >/dev/null; then
    echo "$tool is missing: install the Debian package valgrind (apt-get install valgrind)." >&2
    exit 1
  fi
done

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPELTRIX_BENCH=ON -DPELTRIX_TESTS=OFF >/dev/null
cmake --build "$build" -j "${PELTRIX_JOBS:-$(nproc)}" --target peltrix bench_sorting_readout >/dev/null

scratch=$(mktemp -d)
program_pid=
cleanup() {
  if [ -n "$program_pid" ] && kill -0 "$program_pid" 2>/dev/null; then
    kill -KILL "$program_pid" 2>/dev/null || true
    wait "$program_pid" 2>/dev/null || true
  fi
  rm -rf "$scratch"
}
trap cleanup EXIT

# The summed Ir of a callgrind output file (its "totals:" or "summary:" line).
total_of() {
  awk '/^(totals|summary):/ { print $2; exit }' "$1"
}

# Whether a callgrind output file holds costs of the function (a "fn="
# record of it): it was entered. Names are compressed: a name is given once,
# where its id first appears ("fn=(12) name" or "cfn=(12) name"), and later
# by its id alone.
entered() {
  awk -v want="$2(" '
    /^c?fn=/ {
      name = $0
      sub(/^c?fn=/, "", name)
      id = ""
      if (match(name, /^\([0-9]+\)/)) {
        id = substr(name, 1, RLENGTH)
        name = substr(name, RLENGTH + 1)
        sub(/^ /, "", name)
      }
      if (id != "" && name != "") names[id] = name
      else if (id != "") name = names[id]
      if (/^fn=/ && index(name, want) == 1) { found = 1; exit }
    }
    END { exit !found }' "$1"
}

# The last lines the program printed, without valgrind's own.
program_output() {
  grep -v '^==[0-9]*==' "$scratch/program.txt" | tail -n 20 >&2 || true
}

# The process's user and system time in clock ticks.
cpu_ticks() {
  awk '{ sub(/^.*\) /, ""); print $12 + $13 }' "/proc/$1/stat" 2>/dev/null
}

# ---- read-out (first: seconds, where the start-up takes minutes) ----
valgrind --tool=callgrind --callgrind-out-file="$scratch/readout.out" --toggle-collect="$readout_function(*" \
  "$build/bench/bench_sorting_readout" >"$scratch/readout.txt" 2>&1 || {
  echo "bench_sorting_readout failed:" >&2
  cat "$scratch/readout.txt" >&2
  exit 1
}
if ! entered "$scratch/readout.out" "$readout_function"; then
  echo "The read-out's count is not a count: bench_sorting_readout never entered $readout_function," >&2
  echo "the function callgrind counts it by (renamed, or no longer called?). Name the read-out's" >&2
  echo "function in readout_function in $0." >&2
  exit 1
fi
readout=$(total_of "$scratch/readout.out")

# ---- start-up ----
job=$scratch/job
mkdir -p "$job" "$scratch/tmp" "$scratch/xdg"
chmod 700 "$scratch/xdg"
cp -r tests/data/job/. "$job/"
rm -f "$job/README.md"
ln "$build/app/peltrix" "$job/peltrix" 2>/dev/null || cp "$build/app/peltrix" "$job/peltrix"
(
  cd "$job"
  exec env QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$scratch/xdg" TMPDIR="$scratch/tmp" \
    PELTRIX_SIM_WORLD="$OLDPWD/sim/worlds/bench128.world" \
    valgrind --tool=callgrind --callgrind-out-file="$scratch/startup.out" ./peltrix >"$scratch/program.txt" 2>&1
) &
program_pid=$!
# Settled: the CPU time stood still for `quiet` seconds (sampled every second).
last=-1
still=0
waited=0
while [ "$still" -lt "$quiet" ]; do
  if [ "$waited" -ge "$limit" ]; then
    echo "The program never settled: its CPU time did not stand still for $quiet s within $limit s" >&2
    echo "(PELTRIX_COUNT_LIMIT), so there is no start-up count. Its output:" >&2
    program_output
    exit 1
  fi
  sleep 1
  waited=$((waited + 1))
  ticks=$(cpu_ticks "$program_pid") || ticks=
  if [ -z "$ticks" ]; then
    echo "The program ended during its start-up:" >&2
    cat "$scratch/program.txt" >&2
    exit 1
  fi
  if [ "$ticks" = "$last" ]; then still=$((still + 1)); else still=0; last=$ticks; fi
done
# vgdb finds the program by the pipes it made in its TMPDIR.
TMPDIR="$scratch/tmp" callgrind_control --dump=settled "$program_pid" >/dev/null 2>&1
startup_file=$(find "$scratch" -maxdepth 1 -name "startup.out.*" | head -n 1)
kill -TERM "$program_pid"
wait "$program_pid" 2>/dev/null || true
program_pid=
if [ -z "$startup_file" ]; then
  echo "callgrind wrote no dump of the settled program." >&2
  exit 1
fi
if ! entered "$startup_file" "$startup_end_function"; then
  echo "The program stood still before its start had ended: $startup_end_function, the pass" >&2
  echo "after the first port scan, never ran, so the start-up's count is not a count. Its output:" >&2
  program_output
  exit 1
fi
startup=$(total_of "$startup_file")


LC_ALL=C awk -v s="$startup" -v r="$readout" 'BEGIN {
  printf "start-up, 128 ports, 64 drives (until settled): %.3f G instructions\n", s / 1e9
  printf "sorting read-out, bench_sorting_readout:        %.3f G instructions\n", r / 1e9 }'
