#!/usr/bin/env bash
# Installs what is missing, builds the program and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DPELTRIX_TESTS=OFF
cmake --build build/release --target peltrix
# A fresh build has no setting files beside it: start it with the small
# demonstration set (a flash list, PARA, TMC, DRAM and memory files) that the
# tests use too. Files already there are never replaced.
program_folder=build/release/app
if [ ! -e "$program_folder/Flash.ini" ]; then
  cp -rn tests/data/flashlist/. "$program_folder/"
fi
exec build/release/app/peltrix "$@"
