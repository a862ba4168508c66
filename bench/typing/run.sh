#!/usr/bin/env bash
# Builds the program and prints the time from a key press to the paint of its character in text
# notes of 1 MiB and 5 MiB (and a small one for comparison), typed with real key events; then the
# Unicode characters a typing tool types that the program loses, beside a bare web page.
set -euo pipefail
cd "$(dirname "$0")/../.."
scripts/build.sh >/dev/null
/usr/bin/python3 bench/typing/typing_bench.py "$@"
/usr/bin/python3 bench/typing/unicode_bench.py
