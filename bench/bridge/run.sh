#!/usr/bin/env bash
# Builds the test build of the program and prints what a framed page's flood of the native
# channel costs the program.
set -euo pipefail
cd "$(dirname "$0")/../.."
export PINORA_BUILD_DIR="${PINORA_BUILD_DIR:-$PWD/build}"
cmake -S . -B "$PINORA_BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$PINORA_BUILD_DIR" --target pinora-test >/dev/null
/usr/bin/python3 bench/bridge/frame_flood_bench.py
