#!/usr/bin/env bash
# Builds the thumbnail benchmarks in their own build directory and prints their figures.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${BUILD_DIR:-$root/build-thumbs}"
cmake -S "$root" -B "$build" -G Ninja -DPINORA_BENCH=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target thumbs_bench thumbs_main_loop_bench >/dev/null
"$build/bench/thumbs/thumbs_bench"
"$build/bench/thumbs/thumbs_main_loop_bench"
