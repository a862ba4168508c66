"""Key-to-paint time in a big text note: each key is sent to the X server and its time taken just
before; the page notes the wall-clock time of the first animation frame after the key's input,
and the difference is the figure (the start of xdotool is in it, so it errs on the slow side).

  typing_bench.py [SIZE ...] [--rounds N] [--against BUILD_DIR] [--manager]

--against measures another build (an unchanged one, say) beside this one, the two taking turns,
so that both meet the same load of a shared machine; --rounds pools N runs of each; --manager
types with the manager window open (it takes every edit of the note too)."""
import argparse
import json
import statistics
import subprocess
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "e2e"))
import harness  # noqa: E402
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


def measure(size, build, with_manager=False):
    harness.BUILD = build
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
        if with_manager:  # a later launch opens the running copy's manager
            subprocess.run([str(build / "pinora-test")], env=desktop.env, check=True, timeout=30)
            program.wait_eval("manager", "document.querySelectorAll('.row').length > 0 || null", timeout=60)
        program.eval(label, INSTRUMENT)
        subprocess.run(["xdotool", "windowraise", xid, "mousemove", "--window", xid, "200", "40", "click", "1"],
                       env=desktop.env, check=True)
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
    parser = argparse.ArgumentParser()
    parser.add_argument("sizes", nargs="*", type=int)
    parser.add_argument("--rounds", type=int, default=1)
    parser.add_argument("--against", type=Path)
    parser.add_argument("--manager", action="store_true")
    args = parser.parse_args()
    sizes = args.sizes or [10 * 1024, 1024 * 1024, 5 * 1024 * 1024]
    builds = {"this build": harness.BUILD}
    if args.against:
        builds["against"] = args.against.resolve()
    manager = ", the manager open" if args.manager else ""
    print(f"key-to-paint, {KEYS} keys one every {int(GAP_S * 1000)} ms{manager}, {args.rounds} run(s) each (ms)")
    print(f"{'note size':>12} {'build':>12} {'median':>8} {'p95':>8} {'max':>8}")
    for size in sizes:
        lat = {name: [] for name in builds}
        for _ in range(args.rounds):
            for name, build in builds.items():
                lat[name] += measure(size, build, args.manager)
        for name in builds:
            values = sorted(lat[name])
            p95 = values[min(len(values) - 1, int(len(values) * 0.95))]
            print(f"{size // 1024:>9} KiB {name:>12} {statistics.median(values):8.1f} {p95:8.1f} {values[-1]:8.1f}")


if __name__ == "__main__":
    main()
