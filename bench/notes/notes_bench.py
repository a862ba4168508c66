"""Launch until the windows of N stored notes are all shown, and the total PSS once settled, side by
side with xpad showing the same number of notes; then the PSS of 10 faded notes against 10 unfaded
ones (the windows fade their notes themselves)."""
import json
import statistics
import subprocess
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "e2e"))
sys.path.insert(0, str(Path(__file__).resolve().parents[1]))
from harness import BUILD, Desktop, wait_until  # noqa: E402
from memory import pss_mib  # noqa: E402


def visible_windows(desktop, pid):
    out = desktop.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)]).stdout.split()
    return len(out)


def launch_and_measure(desktop, argv, n):
    """Seconds from launch until n windows of the program are shown, and its PSS once settled."""
    started = time.monotonic()
    proc = subprocess.Popen(argv, env=desktop.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        wait_until(lambda: visible_windows(desktop, proc.pid) >= n, timeout=120, interval=0.02, what="windows")
        shown = time.monotonic() - started
        time.sleep(3)
        return shown, pss_mib(proc.pid)
    finally:
        proc.terminate()
        proc.wait(10)


def pinora(n, opacity=None):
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
        return launch_and_measure(desktop, [str(BUILD / "pinora")], n)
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


print(f"{'notes':>5}  {'pinora shown':>12}  {'pinora PSS':>10}  {'xpad shown':>10}  {'xpad PSS':>8}")
for n in (1, 10, 30):
    ps, pp = pinora(n)
    xs, xp = xpad(n)
    print(f"{n:>5}  {ps * 1000:>9.0f} ms  {pp:>6.0f} MiB  {xs * 1000:>7.0f} ms  {xp:>4.0f} MiB")

# Alternating launches, so that a drift of the machine weighs on both alike.
unfaded, faded = [], []
for _ in range(3):
    unfaded.append(pinora(10)[1])
    faded.append(pinora(10, opacity=0.5)[1])
u, f = statistics.median(unfaded), statistics.median(faded)
print(f"\n10 notes, median PSS of 3 launches: unfaded {u:.1f} MiB, at opacity 0.5 {f:.1f} MiB, "
      f"difference {f - u:+.1f} MiB")
