"""Time from launch until the controller page has run its first script, over several runs."""
import statistics
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "e2e"))
from harness import Desktop, Program  # noqa: E402

RUNS = int(sys.argv[1]) if len(sys.argv) > 1 else 7
times = []
desktop = Desktop()
try:
    for _ in range(RUNS):
        started = time.time() * 1000
        program = Program(desktop)
        try:
            # Module scripts have run when DOMContentLoaded starts; timeOrigin is wall-clock time.
            ran = program.wait_eval("controller", """(() => {
                const nav = performance.getEntriesByType('navigation')[0];
                return nav && nav.domContentLoadedEventStart > 0
                    ? performance.timeOrigin + nav.domContentLoadedEventStart : null; })()""", timeout=30)
            times.append(ran - started)
        finally:
            program.terminate()
            program.close()
finally:
    desktop.close()
print(f"launch to first controller script: median {statistics.median(times):.0f} ms "
      f"(min {min(times):.0f}, max {max(times):.0f}, {RUNS} runs)")
