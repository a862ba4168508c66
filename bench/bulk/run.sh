#!/usr/bin/env bash
# Builds the program and prints, for 1,000 and 10,000 selected notes, the cost of one bulk action
# (all selected notes moved into a folder): the manager's own pass, the manager until the next
# drawn frame, and the time until the controller has applied every note's change.
set -euo pipefail
cd "$(dirname "$0")/../.."
scripts/build.sh >/dev/null
/usr/bin/python3 bench/bulk/bulk_bench.py "$@"
