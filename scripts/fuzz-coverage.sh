#!/usr/bin/env bash
# Line coverage that the fuzz targets' seed corpora reach: builds the
# targets with clang's source coverage in build/cov (beside the fuzz build's
# options), replays each target's fuzz/corpus/<target> once (a target with
# no seed folder runs its empty input, as the fuzz phase starts it), and
# prints llvm-cov's report for the files named (all files when none are).
#
#   scripts/fuzz-coverage.sh -t "sort_result_pages drive_result_reads" results/SortingResultReader.cpp ...
#
# -t: the targets (without fuzz_), default every target; -b: the build
# folder (default build/cov); PELTRIX_JOBS caps the compile jobs. A seed
# that fails leaves its input beside the target's log in the build folder,
# never in the working tree.
set -euo pipefail
cd "$(dirname "$0")/.."

targets="" build=build/cov
while getopts "t:b:" opt; do
  case $opt in
    t) targets=$OPTARG ;;
    b) build=$OPTARG ;;
    *) exit 2 ;;
  esac
done
shift $((OPTIND - 1))

llvm_profdata=$(command -v llvm-profdata-14 || command -v llvm-profdata)
llvm_cov=$(command -v llvm-cov-14 || command -v llvm-cov)

mkdir -p "$build"
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELTRIX_FUZZ=ON \
  -DPELTRIX_TESTS=OFF -DPELTRIX_APP=OFF -DCMAKE_CXX_FLAGS="-fprofile-instr-generate -fcoverage-mapping" \
  -DCMAKE_EXE_LINKER_FLAGS="-fprofile-instr-generate" > "$build/configure.log"
if [ -z "$targets" ]; then
  targets=$(basename -s .cpp fuzz/*.cpp | tr '\n' ' ')
fi
cmake --build "$build" -j "${PELTRIX_JOBS:-2}" --target $(printf 'fuzz_%s ' $targets)

profiles=$build/profiles
rm -rf "$profiles"
mkdir -p "$profiles"
objects=()
for t in $targets; do
  binary=$build/fuzz/fuzz_$t
  objects+=(-object "$binary")
  seeds=()
  [ -d "fuzz/corpus/$t" ] && seeds=("fuzz/corpus/$t")
  LLVM_PROFILE_FILE="$profiles/$t.profraw" "$binary" -runs=0 -artifact_prefix="$profiles/$t-" "${seeds[@]}" \
    > "$profiles/$t.log" 2>&1 \
    || { echo "fuzz_$t failed on its seeds (log: $profiles/$t.log, its input: $profiles/$t-*)" >&2; exit 1; }
done
"$llvm_profdata" merge -sparse "$profiles"/*.profraw -o "$profiles/all.profdata"
"$llvm_cov" report -instr-profile="$profiles/all.profdata" "${objects[@]:1}" "$@"
