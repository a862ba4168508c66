#!/usr/bin/env bash
# Builds the program and prints, for 1,000 and 10,000 stored notes, the controller's start, the
# manager's first rows and its memory, a search keystroke and a one-note change, each to the next
# drawn frame.
set -euo pipefail
cd "$(dirname "$0")/../.."
scripts/build.sh >/dev/null
/usr/bin/python3 bench/manager/manager_bench.py "$@"
