#!/usr/bin/env bash
# Builds the program and prints the median time from launch to the controller page's first script,
# then the time until the text of three small notes and of a 5 MiB note is on screen
# (big_note_bench.py; pass --against BUILD_DIR in PINORA_BIG_NOTE_ARGS to time another build beside).
set -euo pipefail
cd "$(dirname "$0")/../.."
scripts/build.sh >/dev/null
/usr/bin/python3 bench/startup/startup_bench.py "${1:-7}"
/usr/bin/python3 bench/startup/big_note_bench.py ${PINORA_BIG_NOTE_ARGS:-}
