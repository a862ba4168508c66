#!/usr/bin/env bash
# The native unit tests again under AddressSanitizer and UndefinedBehaviorSanitizer, then each
# libFuzzer target for a fixed time from its seed corpus. Built with clang into build-sanitized/.
# Writes JUnit reports into the folder given (default build/test-results).
set -uo pipefail
cd "$(dirname "$0")/.."
results=$(realpath -m "${1:-build/test-results}")
fuzz_seconds=${PINORA_FUZZ_SECONDS:-30}
mkdir -p "$results"

# Host tools built here run during the build: no leak report may fail it.
export ASAN_OPTIONS=detect_leaks=0
CC=clang CXX=clang++ cmake -S . -B build-sanitized -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DPINORA_FUZZ=ON -DPINORA_BENCH=OFF >/dev/null || exit 1
cmake --build build-sanitized -j"$(nproc)" --target pinora_unit_tests pinora_fuzzers || exit 1

status=0
# Leaks are not checked here: GTK and GLib keep their one-time allocations for the process's life.
# Allocations above 300 MiB fail (the pictures' tests rely on it where a data limit cannot hold).
export ASAN_OPTIONS=detect_leaks=0:max_allocation_size_mb=300:allocator_may_return_null=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
(cd build-sanitized && ctest --timeout 300 -j"$(nproc)" -E permissions_generator_test --output-on-failure \
  --output-junit "$results/ctest-sanitized.xml") || status=1

# Each fuzzer's run is one test case; a crash leaves its input beside the log.
fuzz_dir=build-sanitized/fuzz-runs
rm -rf "$fuzz_dir" && mkdir -p "$fuzz_dir"
cases=""
failures=0
for target in fuzz_bridge_message fuzz_command_args fuzz_picture_decoders; do
  corpus="$fuzz_dir/$target-corpus"
  mkdir -p "$corpus"
  log="$fuzz_dir/$target.log"
  if ASAN_OPTIONS=detect_leaks=1 build-sanitized/fuzz/$target -max_total_time="$fuzz_seconds" -timeout=20 \
       -rss_limit_mb=2048 -artifact_prefix="$fuzz_dir/$target-" "$corpus" "fuzz/corpus/$target" >"$log" 2>&1; then
    echo "fuzz $target: $(grep -o 'Done [0-9]* runs' "$log" | tail -1)"
    cases+="<testcase classname=\"fuzz\" name=\"$target\"/>"
  else
    echo "fuzz $target FAILED; last lines of $log:"
    tail -40 "$log"
    cases+="<testcase classname=\"fuzz\" name=\"$target\"><failure message=\"see $log\"/></testcase>"
    failures=$((failures + 1))
    status=1
  fi
done
echo "<testsuite name=\"fuzz\" tests=\"3\" failures=\"$failures\">$cases</testsuite>" >"$results/fuzz.xml"
exit $status
