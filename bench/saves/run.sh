#!/usr/bin/env bash
# Builds the test build of the program and prints what one keystroke in a note and one timed save
# cost the shared web process at 1,000 and 10,000 stored notes.
set -euo pipefail
cd "$(dirname "$0")/../.."
export PINORA_BUILD_DIR="${PINORA_BUILD_DIR:-$PWD/build}"
if [ -z "${PINORA_BENCH_NO_BUILD:-}" ]; then
  cmake -S . -B "$PINORA_BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$PINORA_BUILD_DIR" --target pinora-test >/dev/null
fi
/usr/bin/python3 bench/saves/keystroke_bench.py
