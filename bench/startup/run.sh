#!/usr/bin/env bash
# Builds the program and prints the median time from launch to the controller page's first script.
set -euo pipefail
cd "$(dirname "$0")/../.."
scripts/build.sh >/dev/null
/usr/bin/python3 bench/startup/startup_bench.py "${1:-7}"
