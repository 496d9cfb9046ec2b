#!/usr/bin/env bash
# Pictures of the main window on the simulated bench of the main job, drawn
# on a virtual X server (Xvfb) at the window's default size: before START
# (idle.png), halfway through the run (running.png) and after it (after.png), in
# build/screenshots; then the gallery: every page after a run at 1000 x 700
# (once more scrolled to its end where it scrolls) and at 1920 x 1080, and
# every other window, in build/screenshots/gallery (tools/Gallery.cpp); and
# the sorting bench's Port SortResult page after its scan and RDT detail
# window after a read-out, at 1000 x 700 (tools/SortBench.cpp); and the
# boxes that name a long path, on a screen of 1024 x 768.
# `--readme` also copies idle.png to docs/main-window.png and the gallery to
# docs/gallery. Fails, naming the step, when a step fails or leaves a
# picture out (one docs/gallery shows that this run did not take; with
# `--readme` those are only listed, as docs/gallery loses them), and when
# two pictures are the same bytes.
# PELTRIX_JOBS caps the parallel compile jobs (default: every core).
set -euo pipefail
cd "$(dirname "$0")/.."
shots=build/screenshots

# One program folder per picture set, made as scripts/run.sh makes its own.
fresh_folder() {
  rm -rf "$1"
  mkdir -p "$1"
  cp -r tests/data/job/. "$1/"
  rm -f "$1/README.md"
  ln build/release/app/peltrix "$1/peltrix" 2>/dev/null || cp build/release/app/peltrix "$1/peltrix"
}

# Ends the script, naming the step that failed and why; a program it
# started goes with it.
step_failed() {
  echo "screenshot step \"$1\" failed: $2" >&2
  local left
  left=$(jobs -p)
  [ -z "$left" ] || kill $left 2>/dev/null || true
  exit 1
}

# Waits up to 120 s until the file holds the text.
wait_for() {
  local file=$1 text=$2
  for _ in $(seq 1200); do
    grep -qF -- "$text" "$file" 2>/dev/null && return 0
    sleep 0.1
  done
  step_failed "$3" "gave up waiting for \"$text\" in $file"
}

grab() {
  sleep "${2:-1}"
  build/release/tools/peltrix_screengrab "$shots/$1" || step_failed "$1" "peltrix_screengrab ended with status $?"
  [ -s "$shots/$1" ] || step_failed "$1" "peltrix_screengrab left no picture at $shots/$1"
  echo "$shots/$1"
}

# A picture tool's run: its status, and no picture it could not write (it
# says "could not write <path>").
check_tool_run() {
  local name=$1 status=$2 log=$3
  [ "$status" -eq 0 ] || step_failed "$name" "ended with status $status: see $log"
  if grep -q "^could not write " "$log"; then
    step_failed "$name" "$(grep "^could not write " "$log" | tr '\n' ' ')(see $log)"
  fi
}

end_program() {
  kill -TERM "$1" 2>/dev/null || true
  wait "$1" || true
}

# Runs on the virtual display.
take_pictures() {
  export PELTRIX_SIM_WORLD=$PWD/sim/worlds/job.world PELTRIX_DEBUG_OUTPUT=1
  unset QT_QPA_PLATFORM PELTRIX_SIM_SPEEDUP
  # Qt wants a private runtime folder.
  XDG_RUNTIME_DIR=$(mktemp -d)
  export XDG_RUNTIME_DIR
  trap 'rm -rf "$XDG_RUNTIME_DIR"' EXIT

  fresh_folder "$shots/idle"
  "$shots/idle/peltrix" >"$shots/idle.txt" 2>&1 &
  local program=$!
  wait_for "$shots/idle.txt" "TotalUSBPortCount" idle.png
  grab idle.png 2
  end_program "$program"

  fresh_folder "$shots/run"
  "$shots/run/peltrix" AutoExecute >"$shots/run.txt" 2>&1 &
  program=$!
  # Halfway through its items (the DRAM test), so the panels show the
  # run's progress; the bench's own clock keeps it going a few seconds more.
  wait_for "$shots/run.txt" "PROC_DramInterfaceTest" running.png
  grab running.png 0.5
  if [ -e "$shots/run/result.ini" ]; then
    step_failed running.png "it came after the run's end (result.ini was there): take it again"
  fi
  # The result file is written at the run's end.
  for _ in $(seq 600); do
    [ -e "$shots/run/result.ini" ] && break
    sleep 0.2
  done
  grab after.png 2
  end_program "$program"
}

# The gallery on a screen large enough for the 1920 x 1080 pictures.
take_gallery() {
  export PELTRIX_SIM_WORLD=$PWD/sim/worlds/job.world
  unset QT_QPA_PLATFORM PELTRIX_SIM_SPEEDUP
  XDG_RUNTIME_DIR=$(mktemp -d)
  export XDG_RUNTIME_DIR
  trap 'rm -rf "$XDG_RUNTIME_DIR"' EXIT
  fresh_folder "$shots/galleryjob"
  rm -rf "$shots/gallery"
  ln build/release/tools/peltrix_gallery "$shots/galleryjob/peltrix_gallery" 2>/dev/null ||
    cp build/release/tools/peltrix_gallery "$shots/galleryjob/peltrix_gallery"
  local status=0
  timeout 900 "$shots/galleryjob/peltrix_gallery" "$PWD/$shots/gallery" >"$shots/gallery.txt" 2>&1 || status=$?
  check_tool_run "the gallery (peltrix_gallery)" "$status" "$shots/gallery.txt"
  take_sort_detail
}

# The sorting bench's pictures at the operator's default size 1000 x 700:
# the Port SortResult page after Scan Sort Result, and every page of the RDT
# detail window of port 2 (one die failed) after its read-out, as a group's
# "Result" button opens it after Save All. The bench's operator takes them
# and then ends the program.
take_sort_detail() {
  local folder=$shots/sortjob status=0 name="the sorting bench's pictures (peltrix-sortbench)"
  rm -rf "$folder"
  mkdir -p "$folder"
  cp -r tests/data/job/. tests/data/sort/. "$folder/"
  rm -f "$folder/README.md"
  ln build/release/tools/peltrix-sortbench "$folder/peltrix-sortbench" 2>/dev/null ||
    cp build/release/tools/peltrix-sortbench "$folder/peltrix-sortbench"
  PELTRIX_SIM_WORLD=$PWD/sim/worlds/sort.world PELTRIX_SIM_SPEEDUP=20 PELTRIX_SORT_BENCH_DETAIL=2 \
    PELTRIX_SORT_BENCH_PICTURES=$PWD/$shots/gallery \
    timeout 600 "$folder/peltrix-sortbench" AutoExecute >"$shots/sortjob.txt" 2>&1 || status=$?
  check_tool_run "$name" "$status" "$shots/sortjob.txt"
  # Its two kinds: the page after the scan, the detail window's pages.
  local kind
  for kind in "page-*-after-scan-1000x700.png" "window-rdt-detail-sorting-bench-*.png"; do
    compgen -G "$shots/gallery/$kind" >/dev/null || step_failed "$name" "no $kind in $shots/gallery: see $shots/sortjob.txt"
  done
}

# The boxes that name a long path, on a screen of 1024 x 768 (the boxes
# size themselves by the screen), into the gallery.
take_boxes() {
  XDG_RUNTIME_DIR=$(mktemp -d)
  export XDG_RUNTIME_DIR
  trap 'rm -rf "$XDG_RUNTIME_DIR"' EXIT
  export PELTRIX_SIM_WORLD=$PWD/sim/worlds/job.world
  unset QT_QPA_PLATFORM
  local status=0
  (cd "$shots/galleryjob" && timeout 120 ./peltrix_gallery "$OLDPWD/$shots/gallery" boxes) >"$shots/boxes.txt" 2>&1 || status=$?
  check_tool_run "the boxes (peltrix_gallery boxes)" "$status" "$shots/boxes.txt"
}

if [ "${1:-}" = --boxes-on-display ]; then
  take_boxes
  exit 0
fi
if [ "${1:-}" = --on-display ]; then
  take_pictures
  exit 0
fi
if [ "${1:-}" = --gallery-on-display ]; then
  take_gallery
  exit 0
fi

bash scripts/install-deps.sh
jobs=${PELTRIX_JOBS:-$(nproc)}
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DPELTRIX_TESTS=OFF
cmake --build build/release -j "$jobs" --target peltrix peltrix_screengrab peltrix_gallery peltrix-sortbench
mkdir -p "$shots"
# No window manager: the window stands at the screen's top left, as large as
# the screen, without a frame.
rm -f "$shots"/idle.png "$shots"/running.png "$shots"/after.png
xvfb-run -a -s "-screen 0 1000x700x24" bash "$0" --on-display ||
  step_failed "the main window's pictures" "see the lines above"
xvfb-run -a -s "-screen 0 1920x1080x24" bash "$0" --gallery-on-display ||
  step_failed "the gallery" "see the lines above"
xvfb-run -a -s "-screen 0 1024x768x24" bash "$0" --boxes-on-display ||
  step_failed "the boxes" "see the lines above"
shopt -s nullglob
gallery=("$shots"/gallery/*.png)
echo "${#gallery[@]} gallery pictures in $shots/gallery"
missing=()
for picture in idle.png running.png after.png; do
  [ -s "$shots/$picture" ] || missing+=("$shots/$picture")
done
# Every picture docs/gallery shows is taken again, unless this run is to
# replace docs/gallery: then the ones it loses are only named.
gone=()
for shown in docs/gallery/*.png; do
  [ -s "$shots/gallery/$(basename "$shown")" ] || gone+=("$(basename "$shown")")
done
if ((${#gone[@]})) && [ "${1:-}" = --readme ]; then
  echo "no longer taken, so docs/gallery loses them: ${gone[*]}" >&2
else
  for picture in "${gone[@]}"; do missing+=("$shots/gallery/$picture"); done
fi
if ((${#missing[@]})); then
  echo "pictures missing:" >&2
  printf '%s\n' "${missing[@]}" >&2
  exit 1
fi
# Each picture shows something of its own: two with the same bytes mean one
# was taken of the wrong page or state. (after.png is the gallery's Flash
# Setting page at 1000 x 700 by design: the window at a run's end; and
# running.png and the gallery's mid-run page both show the same simulated
# run half way, so they may catch the same moment.)
same_bytes() { md5sum "$@" | sort | uniq -w32 --all-repeated=separate; }
not_mid_run=()
for picture in "${gallery[@]}"; do
  [[ $picture == *-mid-run-* ]] || not_mid_run+=("$picture")
done
same=$(same_bytes "$shots/idle.png" "${gallery[@]}")
[ -n "$same" ] || same=$(same_bytes "$shots/idle.png" "$shots/running.png" "${not_mid_run[@]}")
if [ -n "$same" ]; then
  echo "pictures with the same bytes (each group one picture):" >&2
  echo "$same" | awk '{ print $2 }' >&2
  exit 1
fi
if [ "${1:-}" = --readme ]; then
  cp "$shots/idle.png" docs/main-window.png
  rm -rf docs/gallery
  mkdir -p docs/gallery
  cp "$shots"/gallery/*.png docs/gallery/
  python3 scripts/gallery-index.py docs/gallery > docs/gallery/README.md
fi
