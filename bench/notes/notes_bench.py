"""Launch until the first and until all of the windows of N stored notes are mapped (the first also
against the first at the smallest count), and the PSS once settled by process, beside xpad
showing the same number of notes in the same run; then the PSS of 10 faded notes
against 10 unfaded ones (the windows fade their notes themselves).

The launch is timed passively: map_watch listens for each window manager frame's MapNotify, so
nothing polls the X server while the windows appear. Figures are medians of PINORA_BENCH_RUNS
launches (3). PINORA_BENCH_COMPARE names other builds of the program to time in the same run
beside this one, as "name=path" words; PINORA_BENCH_SETTLE the seconds to wait before the memory
is read (20: the web process gives memory back every 10 s); PINORA_BENCH_COUNTS the note
counts ("1 10 30")."""
import json
import os
import statistics
import subprocess
import sys
import threading
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "e2e"))
sys.path.insert(0, str(Path(__file__).resolve().parents[1]))
from harness import BUILD, Desktop  # noqa: E402
from memory import pss_by_role  # noqa: E402

RUNS = int(os.environ.get("PINORA_BENCH_RUNS", "3"))
SETTLE = float(os.environ.get("PINORA_BENCH_SETTLE", "20"))
COUNTS = [int(n) for n in os.environ.get("PINORA_BENCH_COUNTS", "1 10 30").split()]


class MapWatch:
    """The monotonic times at which windows of a process were mapped."""

    def __init__(self, desktop):
        self.proc = subprocess.Popen([str(BUILD / "bench" / "notes" / "map_watch")], env=desktop.env,
                                     stdout=subprocess.PIPE, text=True)
        if self.proc.stdout.readline().strip() != "ready":
            raise RuntimeError("map_watch did not start")
        self.maps = []  # (seconds, pid)
        self.changed = threading.Condition()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.proc.stdout:
            ns, pid = line.split()
            with self.changed:
                self.maps.append((int(ns) / 1e9, int(pid)))
                self.changed.notify_all()

    def nth_map(self, pid, n, timeout=180):
        """The time of the n-th map of a window of `pid`."""
        with self.changed:
            ok = self.changed.wait_for(lambda: sum(p == pid for _, p in self.maps) >= n, timeout)
            if not ok:
                raise TimeoutError(f"only {sum(p == pid for _, p in self.maps)} of {n} windows mapped")
            return [t for t, p in self.maps if p == pid][n - 1]

    def close(self):
        self.proc.terminate()
        self.proc.wait(5)


def launch_and_measure(desktop, argv, n):
    """Seconds from launch until the first and until n windows of the program are mapped, and its
    PSS by process once settled."""
    watch = MapWatch(desktop)
    try:
        started = time.monotonic()
        proc = subprocess.Popen(argv, env=desktop.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            shown = watch.nth_map(proc.pid, n) - started
            first = watch.nth_map(proc.pid, 1) - started
            time.sleep(SETTLE)
            return (first, shown), pss_by_role(proc.pid)
        finally:
            proc.terminate()
            try:
                proc.wait(10)
            except subprocess.TimeoutExpired:
                # xpad sometimes ignores the request to end while it saves its notes.
                proc.kill()
                proc.wait(10)
    finally:
        watch.close()


def pinora(binary, n, opacity=None):
    desktop = Desktop()
    try:
        desktop.data_dir.mkdir(parents=True)
        now = int(time.time() * 1000)
        notes = [{"id": f"bench{i:03d}", "kind": "text", "x": 40 + (i % 6) * 200, "y": 40 + (i // 6) * 140,
                  "w": 180, "h": 120, "z": 1, "createdAt": now, "updatedAt": now,
                  "contentHTML": f"<div>付箋 {i}</div>"} for i in range(n)]
        if opacity is not None:
            for note in notes:
                note["opacity"] = opacity
        (desktop.data_dir / "notes.json").write_text(json.dumps(
            {"notes": notes, "mode": {"zOrder": "normal", "transparent": False}, "first-launch-seen": True,
             "folders": []}, indent=2))
        return launch_and_measure(desktop, [str(binary)], n)
    finally:
        desktop.close()


def xpad(n):
    desktop = Desktop()
    try:
        conf = desktop.tmp / "config" / "xpad"
        conf.mkdir(parents=True)
        for i in range(n):
            (conf / f"content-b{i:03d}").write_text(f"note {i}\n")
            (conf / f"info-b{i:03d}").write_text(
                f"width 180\nheight 120\nx {40 + (i % 6) * 200}\ny {40 + (i // 6) * 140}\nfollow_font 1\n"
                f"follow_color 1\nsticky 0\nhidden 0\ncontent content-b{i:03d}\n")
        return launch_and_measure(desktop, ["xpad"], n)
    finally:
        desktop.close()


def median_of(samples):
    return tuple(statistics.median(s[0][i] for s in samples) for i in range(2)), {
        k: statistics.median(s[1][k] for s in samples) for k in samples[0][1]}


programs = {"pinora": lambda n: pinora(BUILD / "pinora", n)}
for word in os.environ.get("PINORA_BENCH_COMPARE", "").split():
    name, _, path = word.partition("=")
    programs[name] = lambda n, path=path: pinora(path, n)
programs["xpad"] = xpad

# Launches alternate between the programs, so that a drift of the machine weighs on all alike.
results = {}
for n in COUNTS:
    samples = {name: [] for name in programs}
    for _ in range(RUNS):
        for name, run in programs.items():
            samples[name].append(run(n))
    for name in programs:
        results[name, n] = median_of(samples[name])

print(f"medians of {RUNS} launches; PSS read {SETTLE:g} s after the last window mapped")
print(f"{'notes':>5}  {'program':<8}  {'first':>8}  {'× at ' + str(COUNTS[0]):>7}  {'mapped':>8}  {'× xpad':>6}  "
      f"{'PSS':>7}  {'program':>7}  {'web':>7}  {'(anon)':>7}  {'network':>7}  {'private':>7}")
for n in COUNTS:
    xpad_time = results["xpad", n][0][1]
    for name in programs:
        (first, shown), pss = results[name, n]
        first_at_least = results[name, COUNTS[0]][0][0]
        total = pss["program"] + pss["web"] + pss["network"]
        print(f"{n:>5}  {name:<8}  {first * 1000:>5.0f} ms  {first / first_at_least:>6.2f}×  {shown * 1000:>5.0f} ms  "
              f"{shown / xpad_time:>5.2f}×  {total:>3.0f} MiB  "
              f"{pss['program']:>7.1f}  {pss['web']:>7.1f}  {pss['web anon']:>7.1f}  {pss['network']:>7.1f}  "
              f"{pss['private']:>7.1f}")
if len(COUNTS) > 1:
    lo, hi = COUNTS[0], COUNTS[-1]
    print(f"\nPSS per extra note window, from {lo} to {hi} notes:")
    for name in programs:
        a, b = results[name, lo][1], results[name, hi][1]
        total = lambda p: p["program"] + p["web"] + p["network"]
        print(f"  {name:<8}  {(total(b) - total(a)) / (hi - lo):.2f} MiB (web anon "
              f"{(b['web anon'] - a['web anon']) / (hi - lo):.2f} MiB, private "
              f"{(b['private'] - a['private']) / (hi - lo):.2f} MiB)")

if os.environ.get("PINORA_BENCH_FADE", "1") == "1":
    unfaded, faded = [], []
    for _ in range(RUNS):
        unfaded.append(sum(pinora(BUILD / "pinora", 10)[1][k] for k in ("program", "web", "network")))
        faded.append(sum(pinora(BUILD / "pinora", 10, opacity=0.5)[1][k] for k in ("program", "web", "network")))
    u, f = statistics.median(unfaded), statistics.median(faded)
    print(f"\n10 notes, median PSS of {RUNS} launches: unfaded {u:.1f} MiB, at opacity 0.5 {f:.1f} MiB, "
          f"difference {f - u:+.1f} MiB")
