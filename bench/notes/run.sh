#!/usr/bin/env bash
# Builds the program and prints, for 1, 10 and 30 stored notes, the time until the first and until
# all their windows are mapped (timed passively) and the settled PSS by process, beside xpad showing as many notes;
# then the PSS of 10 faded notes against 10 unfaded ones. See notes_bench.py for its settings.
set -euo pipefail
cd "$(dirname "$0")/../.."
scripts/build.sh >/dev/null
/usr/bin/python3 bench/notes/notes_bench.py
