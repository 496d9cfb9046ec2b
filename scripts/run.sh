#!/usr/bin/env bash
# Installs what is missing, builds the program and starts it.
#
#   bash scripts/run.sh job [words...]  the main job: the program in a fresh
#       job folder (build/job: the program and a copy of tests/data/job) on
#       the simulated bench sim/worlds/job.world, started with
#       "AutoExecuteQuit": it presses START once the drives are found, runs
#       the job, saves the settings and quits. Without a display it runs
#       offscreen and prints the daily result log at the end.
#   bash scripts/run.sh [words...]      the main window (needs a display) in a
#       fresh program folder, build/window, made as the job's is and on the
#       same simulated bench: press START to run the job.
#
# Other words are handed to the program as they are. PELTRIX_JOBS caps the
# parallel compile jobs (default: every core). PELTRIX_EDITION=earlier builds
# and starts the earlier edition's program (peltrix-earlier) instead.
set -euo pipefail
cd "$(dirname "$0")/.."
job=0
if [ "${1:-}" = job ]; then
  job=1
  shift
fi
has_display=0
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then has_display=1; fi
if [ "$job" = 0 ] && [ "$has_display" = 0 ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "The window needs a display (DISPLAY or WAYLAND_DISPLAY); without one, run the main job: bash scripts/run.sh job" >&2
  exit 1
fi

bash scripts/install-deps.sh
jobs=${PELTRIX_JOBS:-$(nproc)}
program=peltrix
[ "${PELTRIX_EDITION:-}" = earlier ] && program=peltrix-earlier
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DPELTRIX_TESTS=OFF
cmake --build build/release -j "$jobs" --target "$program"

# The program folder is the executable's own: a fresh folder gets the
# program (a hard link where it can) and a copy of the job's files, so
# nothing it names is missing and the settings a run saves never reach the
# repository.
program_folder=build/window
[ "$job" = 1 ] && program_folder=build/job
rm -rf "$program_folder"
mkdir -p "$program_folder"
cp -r tests/data/job/. "$program_folder/"
rm -f "$program_folder/README.md"
ln "build/release/app/$program" "$program_folder/$program" 2>/dev/null || cp "build/release/app/$program" "$program_folder/$program"
# An empty PELTRIX_SIM_WORLD runs on the machine's own drives.
export PELTRIX_SIM_WORLD="${PELTRIX_SIM_WORLD-$PWD/sim/worlds/job.world}"

if [ "$job" = 0 ]; then
  exec "$program_folder/$program" "$@"
fi
if [ "$has_display" = 1 ]; then
  exec "$program_folder/$program" AutoExecuteQuit "$@"
fi

# Offscreen, Qt wants a private runtime folder of its own.
runtime=$(mktemp -d)
trap 'rm -rf "$runtime"' EXIT
status=0
QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$runtime" "$program_folder/$program" AutoExecuteQuit "$@" || status=$?
shopt -s nullglob
logs=("$program_folder"/log/[0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9]_*.txt)
if [ ${#logs[@]} -eq 0 ]; then
  echo "The job wrote no daily result log (see the messages above)." >&2
fi
for log in "${logs[@]}"; do
  echo "== $log"
  tr -d '\r' < "$log"
done
exit "$status"
