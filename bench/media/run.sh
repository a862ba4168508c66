#!/usr/bin/env bash
# Builds the program and prints the time from a dropped 60 s 1920x1080 video, and from a dropped
# 4000x3000 JPEG, until the note's record exists with its thumbnail.
set -euo pipefail
cd "$(dirname "$0")/../.."
scripts/build.sh >/dev/null
/usr/bin/python3 bench/media/media_bench.py "${1:-5}"
