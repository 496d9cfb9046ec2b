#!/usr/bin/env bash
# Installs what is missing, builds the program and starts it.
#
#   bash scripts/run.sh job [words...]  the main job: the program in a fresh
#       job folder (build/job: the program and a copy of tests/data/job) on
#       the simulated bench sim/worlds/job.world. It presses START once the
#       drives are found and runs the job. With a display the window stays
#       open at the end (the word AutoExecuteQuit ends it after the run);
#       without one it runs offscreen with "AutoExecuteQuit", saves the
#       settings, quits and prints the daily result log as a table.
#   bash scripts/run.sh sort [words...] the sorting bench: a SORT run in a
#       fresh folder (build/sort: tests/data/job with tests/data/sort over
#       it) on sim/worlds/sort.world, whose drives sort on their own once
#       the run has downloaded their sorting firmware. The bench's operator
#       (tools/SortBench.cpp) then clicks Scan Sort Result and Save All and
#       prints the bins of every drive's dies (the current edition only).
#       With a display the window stays open; without one it ends and the
#       result files are printed.
#   bash scripts/run.sh [words...]      the main window (needs a display) in a
#       fresh program folder, build/window, made as the job's is and on the
#       same simulated bench: press START to run the job.
#
# Other words are handed to the program as they are. PELTRIX_JOBS caps the
# parallel compile jobs (default: every core). PELTRIX_EDITION=earlier builds
# and starts the earlier edition's program (peltrix-earlier) instead.
set -euo pipefail
cd "$(dirname "$0")/.."
# The bench: "" (the window), job or sort.
bench=
if [ "${1:-}" = job ] || [ "${1:-}" = sort ]; then
  bench=$1
  shift
fi
has_display=0
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then has_display=1; fi
if [ -z "$bench" ] && [ "$has_display" = 0 ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "The window needs a display (DISPLAY or WAYLAND_DISPLAY); without one, run the main job: bash scripts/run.sh job" >&2
  exit 1
fi

bash scripts/install-deps.sh
jobs=${PELTRIX_JOBS:-$(nproc)}
program=peltrix
[ "${PELTRIX_EDITION:-}" = earlier ] && program=peltrix-earlier
program_path=app/$program
if [ "$bench" = sort ]; then
  program=peltrix-sortbench
  program_path=tools/$program
fi
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DPELTRIX_TESTS=OFF
cmake --build build/release -j "$jobs" --target "$program"

# The program folder is the executable's own: a fresh folder gets the
# program (a hard link where it can) and a copy of the job's files, so
# nothing it names is missing and the settings a run saves never reach the
# repository.
program_folder=build/${bench:-window}
# Either edition's run of the same bench makes the same folder afresh.
if [ -e "$program_folder" ]; then
  echo "$program_folder is made afresh: the files a run left there before (results, saved settings) are removed." >&2
fi
rm -rf "$program_folder"
mkdir -p "$program_folder"
cp -r tests/data/job/. "$program_folder/"
[ "$bench" = sort ] && cp -r tests/data/sort/. "$program_folder/"
rm -f "$program_folder/README.md"
ln "build/release/$program_path" "$program_folder/$program" 2>/dev/null || cp "build/release/$program_path" "$program_folder/$program"
# An empty PELTRIX_SIM_WORLD runs on the machine's own drives.
export PELTRIX_SIM_WORLD="${PELTRIX_SIM_WORLD-$PWD/sim/worlds/${bench:-job}.world}"
# The sorting drives' firmware boots and sorts on the bench's clock: 20
# times fast, a sort takes seconds.
[ "$bench" = sort ] && export PELTRIX_SIM_SPEEDUP="${PELTRIX_SIM_SPEEDUP-20}"

if [ -z "$bench" ]; then
  exec "$program_folder/$program" "$@"
fi
# With a display START is pressed for the operator, and the window stays.
if [ "$has_display" = 1 ]; then
  exec "$program_folder/$program" AutoExecute "$@"
fi

# A tab-separated result file as a table: each column as wide as its
# widest value, two spaces between columns.
print_table() {
  tr -d '\r' < "$1" | awk -F'\t' '
    { for (i = 1; i <= NF; i++) { v = $i; gsub(/^ +| +$/, "", v); cell[NR, i] = v
        if (length(v) > width[i]) width[i] = length(v) }
      if (NF > columns) columns = NF }
    END { for (r = 1; r <= NR; r++) { line = ""
            for (i = 1; i <= columns; i++) line = line sprintf("%-" width[i] "s  ", cell[r, i])
            sub(/ +$/, "", line); print line } }'
}

# Offscreen, Qt wants a private runtime folder of its own.
runtime=$(mktemp -d)
trap 'rm -rf "$runtime"' EXIT
status=0
words=(AutoExecuteQuit)
[ "$bench" = sort ] && words=(AutoExecute)  # the bench's operator ends it after Save All
QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$runtime" "$program_folder/$program" "${words[@]}" "$@" || status=$?
shopt -s nullglob
logs=("$program_folder"/log/[0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9]_*.txt)
if [ ${#logs[@]} -eq 0 ]; then
  if [ "$status" -gt 128 ]; then
    # A signal (Ctrl+C, kill) closes the program quietly, settings saved.
    signal=$((status - 128))
    echo "The job was ended by signal $signal (SIG$(kill -l "$signal")) before it wrote a daily result log." >&2
  else
    echo "The job wrote no daily result log (see the messages above)." >&2
  fi
fi
for log in "${logs[@]}"; do
  echo "== $log"
  print_table "$log"
done
if [ "$bench" = sort ] && [ -f "$program_folder/sort_result.ini" ]; then
  echo "== $program_folder/sort_result.ini"
  tr -d '\r' < "$program_folder/sort_result.ini"
fi
exit "$status"
