"""Adds up the JUnit reports of every test runner into one closing line.
Usage: summarize_tests.py RESULTS_DIR [EXPECTED_REPORT_NAME...]"""
import sys
import xml.etree.ElementTree as ET
from pathlib import Path

passed = failed = skipped = 0
results = Path(sys.argv[1])
for name in sys.argv[2:]:
    if not (results / f"{name}.xml").exists():
        print(f"no report from {name}: counted as one failure")
        failed += 1
for report in sorted(results.glob("*.xml")):
    root = ET.parse(report).getroot()
    for case in root.iter("testcase"):
        kinds = {child.tag for child in case}
        if kinds & {"failure", "error"}:
            failed += 1
        elif "skipped" in kinds:
            skipped += 1
        else:
            passed += 1
line = f"{passed} passed, {failed} failed"
if skipped:
    line += f", {skipped} skipped"
print(line)
sys.exit(1 if failed or passed == 0 else 0)
