"""Launch until the text of each note is on screen, for three small notes and one of 5 MiB stored
together, beside the same three small notes stored alone: read from the screen by text_watch (a
dark pixel in each note's first line), which looks only when the screen changed, so neither the
web process nor the cores it runs on are asked anything while the notes come up.

  big_note_bench.py [--runs N] [--size BYTES] [--against BUILD_DIR]

--against times another build (an unchanged one, say) in the same run, the two taking turns."""
import argparse
import json
import statistics
import subprocess
import sys
import threading
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "e2e"))
import harness  # noqa: E402
from harness import Desktop  # noqa: E402

FILLER = "付箋のテキスト、大きなメモの一行です。The quick brown fox jumps over the lazy dog."
BIG = (100, 100, 400, 300)
WATCH = harness.BUILD / "bench" / "startup" / "text_watch"
SMALL = [(600 + 220 * i, 100, 200, 150) for i in range(3)]


def store(size):
    """The store: the big note first, as the program's own list would hold an old note, then the
    small ones; no big note when `size` is 0."""
    line = f"<div>{FILLER}</div>"
    big = line * (size // len(line.encode()) + 1)
    note = lambda id, g, html: {"id": id, "kind": "text", "x": g[0], "y": g[1], "w": g[2], "h": g[3], "z": 1,
                                "createdAt": 1, "updatedAt": 1, "contentHTML": html}
    notes = ([note("big", BIG, big)] if size else []) + [note(f"s{i}", g, f"<div>小さなメモ {i}</div>")
                                                          for i, g in enumerate(SMALL)]
    return {"notes": notes, "first-launch-seen": True}


def first_lines(notes):
    """text_watch's arguments: the first line of each note, by id."""
    return [f"{n['id']}={n['x'] + 8},{n['y'] + 8},{n['w'] - 16},20" for n in notes]


def measure(build, size):
    """Seconds from launch until the small notes' text is all on screen, and the big note's (nan
    without one)."""
    desktop = Desktop()
    proc = watch = None
    try:
        desktop.data_dir.mkdir(parents=True)
        stored = store(size)
        (desktop.data_dir / "notes.json").write_text(json.dumps(stored, ensure_ascii=False))
        watch = subprocess.Popen([str(WATCH), *first_lines(stored["notes"])], env=desktop.env, stdout=subprocess.PIPE,
                                 text=True)
        if watch.stdout.readline().strip() != "ready":
            raise RuntimeError("text_watch did not start")
        started = time.monotonic()
        proc = subprocess.Popen([str(build / "pinora")], env=desktop.env, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)
        shown = {}
        timer = threading.Timer(120, watch.terminate)
        timer.start()
        for line in watch.stdout:
            ns, name = line.split()
            shown[name] = int(ns) / 1e9 - started
        timer.cancel()
        small = max(shown.get(f"s{i}", float("nan")) for i in range(len(SMALL)))
        return small, shown.get("big", float("nan"))
    finally:
        for p in (watch, proc):
            if p and p.poll() is None:
                p.terminate()
                try:
                    p.wait(10)
                except subprocess.TimeoutExpired:
                    p.kill()  # the exit's save of the big note may take long on a loaded machine
                    p.wait(10)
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
    alone = {name: [] for name in builds}
    # The launches take turns, so that a drift of the machine weighs on both builds alike.
    for _ in range(args.runs):
        for name, build in builds.items():
            times[name].append(measure(build, args.size))
            alone[name].append(measure(build, 0)[0])
    print(f"launch until the notes' text is on screen, 3 small notes and one of {args.size // 1024} KiB, "
          f"medians of {args.runs} launches")
    print(f"{'build':>12} {'small alone':>12} {'small notes':>12} {'later by':>9} {'big note':>10}")
    for name, samples in times.items():
        small_alone = statistics.median(alone[name])
        small = statistics.median(s for s, _ in samples)
        big = statistics.median(b for _, b in samples)
        print(f"{name:>12} {small_alone * 1000:9.0f} ms {small * 1000:9.0f} ms {(small - small_alone) * 1000:6.0f} ms "
              f"{big * 1000:7.0f} ms")


if __name__ == "__main__":
    main()
