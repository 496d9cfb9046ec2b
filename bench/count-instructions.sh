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
# as settled (seconds, default 10).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release-bench}
quiet=${PELTRIX_COUNT_QUIET:-10}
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
  fi
  rm -rf "$scratch"
}
trap cleanup EXIT

# The summed Ir of a callgrind output file (its "totals:" or "summary:" line).
total_of() {
  awk '/^(totals|summary):/ { print $2; exit }' "$1"
}

# The process's user and system time in clock ticks.
cpu_ticks() {
  awk '{ sub(/^.*\) /, ""); print $12 + $13 }' "/proc/$1/stat" 2>/dev/null
}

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
while [ "$still" -lt "$quiet" ]; do
  sleep 1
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
startup=$(total_of "$startup_file")

# ---- read-out ----
valgrind --tool=callgrind --callgrind-out-file="$scratch/readout.out" --toggle-collect='ShowSortingResult(*' \
  "$build/bench/bench_sorting_readout" >"$scratch/readout.txt" 2>&1 || {
  echo "bench_sorting_readout failed:" >&2
  cat "$scratch/readout.txt" >&2
  exit 1
}
readout=$(total_of "$scratch/readout.out")

LC_ALL=C awk -v s="$startup" -v r="$readout" 'BEGIN {
  printf "start-up, 128 ports, 64 drives (until settled): %.3f G instructions\n", s / 1e9
  printf "sorting read-out, bench_sorting_readout:        %.3f G instructions\n", r / 1e9 }'
