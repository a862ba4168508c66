#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: native unit tests (CTest), the page's type
# checks (svelte-check) and tests (Vitest), and end-to-end tests of the real program under a
# virtual display (pytest).
# Ends with one line "N passed, N failed".
set -uo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh || exit 1
scripts/build.sh || exit 1

results=build/test-results
rm -rf "$results" && mkdir -p "$results"
status=0
echo "== native unit tests"
(cd build && ctest --timeout 120 -j"$(nproc)" --output-on-failure --output-junit "$PWD/test-results/ctest.xml") || status=1
echo "== page type checks"
# One test case in the summary: passed, or failed with svelte-check's findings above.
if (cd page && npm run --silent check); then check='<testcase name="svelte-check"/>'
else check='<testcase name="svelte-check"><failure/></testcase>'; status=1; fi
echo "<testsuite name=\"page type checks\">$check</testsuite>" >"$results/svelte-check.xml"
echo "== page tests"
(cd page && npx vitest run --reporter=default --reporter=junit --outputFile.junit="../$results/vitest.xml") || status=1
echo "== end-to-end tests"
# Each test has a desktop of its own, so test files run side by side: one worker per two cores
# (at most four), since every test also keeps a web process and an X server busy.
workers=$(( $(nproc) / 2 )); [ "$workers" -gt 4 ] && workers=4
parallel=(); [ "$workers" -gt 1 ] && parallel=(-n "$workers" --dist loadfile)
/usr/bin/python3 -m pytest -q -p no:cacheprovider "${parallel[@]}" e2e --junitxml="$results/e2e.xml" || status=1

# A runner that crashed before its report counts as a failure, not as nothing to count.
/usr/bin/python3 scripts/summarize_tests.py "$results" ctest svelte-check vitest e2e || status=1
exit $status
