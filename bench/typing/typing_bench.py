"""Key-to-paint time in a big text note: each key is sent to the X server and its time taken just
before; the page notes the wall-clock time of the first animation frame after the key's input,
and the difference is the figure (the start of xdotool is in it, so it errs on the slow side)."""
import json
import statistics
import subprocess
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "e2e"))
from harness import Desktop, Program, wait_until  # noqa: E402

KEYS = 40
GAP_S = 0.15  # one key at a time, as a person types

# Records the wall-clock time of the frame that follows each input of the editor.
INSTRUMENT = """(() => {
  window.__paints = [];
  document.querySelector('.editor').addEventListener('input', () =>
    requestAnimationFrame(() => window.__paints.push(performance.timeOrigin + performance.now())));
  return true; })()"""


def big_markup(size):
    line = "<div>" + "付箋のテキスト、大きなメモの一行です。The quick brown fox jumps over the lazy dog. " * 2 + "</div>"
    return line * (size // len(line.encode()) + 1)


def measure(size):
    desktop = Desktop()
    program = None
    try:
        desktop.data_dir.mkdir(parents=True)
        note = {"id": "big", "kind": "text", "x": 100, "y": 100, "w": 400, "h": 300, "z": 1, "createdAt": 1,
                "updatedAt": 1, "contentHTML": big_markup(size)}
        (desktop.data_dir / "notes.json").write_text(json.dumps({"notes": [note], "first-launch-seen": True}))
        program = Program(desktop)
        label = "note-big"
        program.wait_eval(label, "!!document.querySelector('.editor')", timeout=60)
        ids = wait_until(lambda: desktop.run(["xdotool", "search", "--onlyvisible", "--pid",
                                              str(program.proc.pid)]).stdout.split(), timeout=30, what="window")
        xid = ids[0]
        program.eval(label, INSTRUMENT)
        subprocess.run(["xdotool", "mousemove", "--window", xid, "200", "40", "click", "1"], env=desktop.env, check=True)
        program.wait_eval(label, "document.activeElement === document.querySelector('.editor')", timeout=10)
        time.sleep(1)
        sent = []
        for _ in range(KEYS):
            sent.append(time.time() * 1000)
            subprocess.run(["xdotool", "key", "x"], env=desktop.env, check=True)
            time.sleep(GAP_S)
        paints = program.wait_eval(label, f"window.__paints.length >= {KEYS} && window.__paints", timeout=120)
        return [p - s for p, s in zip(paints, sent)]
    finally:
        if program:
            program.close()
        desktop.close()


def main():
    sizes = [int(a) for a in sys.argv[1:]] or [10 * 1024, 1024 * 1024, 5 * 1024 * 1024]
    print(f"key-to-paint, {KEYS} keys one every {int(GAP_S * 1000)} ms (ms)")
    print(f"{'note size':>12} {'median':>8} {'p95':>8} {'max':>8}")
    for size in sizes:
        lat = sorted(measure(size))
        p95 = lat[min(len(lat) - 1, int(len(lat) * 0.95))]
        print(f"{size // 1024:>9} KiB {statistics.median(lat):8.1f} {p95:8.1f} {lat[-1]:8.1f}")


if __name__ == "__main__":
    main()
