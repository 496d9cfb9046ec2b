#!/usr/bin/env bash
# Installs what is missing, builds the program and starts it.
#
#   bash scripts/run.sh [words...]      the program in build/release/app
#   bash scripts/run.sh job [words...]  the main job: the program in a fresh
#       job folder (build/job: the program and a copy of tests/data/job) on
#       the simulated bench sim/worlds/job.world, started with
#       "AutoExecuteQuit": it presses START once the drives are found, runs
#       the job, saves the settings and quits. Without a display it runs
#       offscreen and prints the daily result log at the end.
#
# Other words are handed to the program as they are.
set -euo pipefail
cd "$(dirname "$0")/.."
job=0
if [ "${1:-}" = job ]; then
  job=1
  shift
fi
bash scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DPELTRIX_TESTS=OFF
cmake --build build/release --target peltrix

if [ "$job" = 0 ]; then
  # A fresh build has no setting files beside it: start it with the small
  # demonstration set (a flash list, PARA, TMC, DRAM and memory files) that
  # the tests use too. Files already there are never replaced.
  program_folder=build/release/app
  if [ ! -e "$program_folder/Flash.ini" ]; then
    cp -rn tests/data/flashlist/. "$program_folder/"
  fi
  exec build/release/app/peltrix "$@"
fi

# The program folder is the executable's own: the job folder gets the program
# (a hard link where it can) and a fresh copy of the job's files, so the
# settings the run saves never reach the repository.
job_folder=build/job
rm -rf "$job_folder"
mkdir -p "$job_folder"
cp -r tests/data/job/. "$job_folder/"
ln build/release/app/peltrix "$job_folder/peltrix" 2>/dev/null || cp build/release/app/peltrix "$job_folder/peltrix"
# An empty PELTRIX_SIM_WORLD runs the job on the machine's own drives.
export PELTRIX_SIM_WORLD="${PELTRIX_SIM_WORLD-$PWD/sim/worlds/job.world}"

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  exec "$job_folder/peltrix" AutoExecuteQuit "$@"
fi
status=0
QT_QPA_PLATFORM=offscreen "$job_folder/peltrix" AutoExecuteQuit "$@" || status=$?
shopt -s nullglob
logs=("$job_folder"/log/[0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9]_*.txt)
if [ ${#logs[@]} -eq 0 ]; then
  echo "The job wrote no daily result log (see the messages above)." >&2
fi
for log in "${logs[@]}"; do
  echo "== $log"
  tr -d '\r' < "$log"
done
exit "$status"
