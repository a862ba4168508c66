#!/usr/bin/env bash
# Builds the thumbnail benchmark in its own build directory and prints its figures.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${BUILD_DIR:-$root/build-thumbs}"
cmake -S "$root" -B "$build" -G Ninja -DPINORA_BENCH=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target thumbs_bench >/dev/null
"$build/bench/thumbs/thumbs_bench"
