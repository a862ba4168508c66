"""Launch until the text of each note is on screen, for three small notes and one of 5 MiB stored
together: read from the screen (the darkest grey of each note's first line), so nothing asks the
web process while the notes come up. The screen is read about every 0.15 s.

  big_note_bench.py [--runs N] [--size BYTES] [--against BUILD_DIR]

--against times another build (an unchanged one, say) in the same run, the two taking turns."""
import argparse
import json
import statistics
import subprocess
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "e2e"))
import harness  # noqa: E402
from harness import Desktop  # noqa: E402

FILLER = "付箋のテキスト、大きなメモの一行です。The quick brown fox jumps over the lazy dog."
BIG = (100, 100, 400, 300)
SMALL = [(600 + 220 * i, 100, 200, 150) for i in range(3)]


def store(size):
    line = f"<div>{FILLER}</div>"
    big = line * (size // len(line.encode()) + 1)
    note = lambda id, g, html: {"id": id, "kind": "text", "x": g[0], "y": g[1], "w": g[2], "h": g[3], "z": 1,
                                "createdAt": 1, "updatedAt": 1, "contentHTML": html}
    notes = [note("big", BIG, big)] + [note(f"s{i}", g, f"<div>小さなメモ {i}</div>") for i, g in enumerate(SMALL)]
    return {"notes": notes, "first-launch-seen": True}


def drawn(desktop, g):
    out = desktop.run(["import", "-window", "root", "-crop", f"{g[2] - 16}x20+{g[0] + 8}+{g[1] + 8}", "-colorspace",
                       "gray", "-format", "%[fx:minima]", "info:"]).stdout
    try:
        return float(out) < 0.3
    except ValueError:
        return False


def measure(build, size):
    harness.BUILD = build
    desktop = Desktop()
    proc = None
    try:
        desktop.data_dir.mkdir(parents=True)
        (desktop.data_dir / "notes.json").write_text(json.dumps(store(size), ensure_ascii=False))
        started = time.monotonic()
        proc = subprocess.Popen([str(build / "pinora")], env=desktop.env, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)
        shown = {}
        while len(shown) < 1 + len(SMALL) and time.monotonic() - started < 120:
            for name, g in [("big", BIG)] + [(f"s{i}", g) for i, g in enumerate(SMALL)]:
                if name not in shown and drawn(desktop, g):
                    shown[name] = time.monotonic() - started
        small = max(shown.get(f"s{i}", float("nan")) for i in range(len(SMALL)))
        return small, shown.get("big", float("nan"))
    finally:
        if proc:
            proc.terminate()
            proc.wait(10)
        desktop.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--size", type=int, default=5 * 1024 * 1024)
    parser.add_argument("--against", type=Path)
    args = parser.parse_args()
    builds = {"this build": harness.BUILD}
    if args.against:
        builds["against"] = args.against.resolve()
    times = {name: [] for name in builds}
    for _ in range(args.runs):
        for name, build in builds.items():
            times[name].append(measure(build, args.size))
    print(f"launch until the notes' text is on screen, 3 small notes and one of {args.size // 1024} KiB, "
          f"medians of {args.runs} launches")
    print(f"{'build':>12} {'small notes':>12} {'big note':>10} {'big later by':>13}")
    for name, samples in times.items():
        small = statistics.median(s for s, _ in samples)
        big = statistics.median(b for _, b in samples)
        late = statistics.median(b - s for s, b in samples)
        print(f"{name:>12} {small * 1000:9.0f} ms {big * 1000:7.0f} ms {late * 1000:10.0f} ms")


if __name__ == "__main__":
    main()
