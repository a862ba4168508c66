"""Platform windows and bridge: total PSS of the program and its web processes with 1, 10 and 30
note windows, the time until 30 windows asked for at once are shown, and the round trip of one
page call. Prints figures; asserts nothing."""
import json
import statistics
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "e2e"))
sys.path.insert(0, str(Path(__file__).resolve().parents[1]))
from harness import Desktop, Program, wait_until  # noqa: E402
from memory import pss_mib  # noqa: E402

NOTE_OPTIONS = {
    "width": 180, "height": 120, "decorations": False, "transparent": True, "shadow": True,
    "resizable": True, "minWidth": 120, "minHeight": 32, "skipTaskbar": True, "alwaysOnTop": False,
    "dragDropEnabled": True, "focus": False, "visible": False, "backgroundColor": [0, 0, 0, 0],
}


def shown(desktop, prefix):
    out = desktop.run(["xdotool", "search", "--onlyvisible", "--name", f"^{prefix}"]).stdout.split()
    return len(out)


def create_script(labels, page=None):
    """Asks for every window at once from the controller page, as the controller does at start.
    With `page`, each window shows that page file instead of a note page, shown at once."""
    calls = []
    for i, label in enumerate(labels):
        opts = dict(NOTE_OPTIONS, url=page or f"/?noteId={label[5:]}", title=label,
                    x=20 + (i % 6) * 200, y=20 + (i // 6) * 140, visible=bool(page))
        calls.append(f"window.__PINORA__.call('webview|create_webview_window', "
                     f"{json.dumps({'label': label, 'options': opts})})")
    return "Promise.all([" + ",".join(calls) + "]); 0"


def note_record(label, i):
    now = int(time.time() * 1000)
    return {"id": label[5:], "kind": "text", "x": 20 + (i % 6) * 200, "y": 20 + (i // 6) * 140, "w": 180,
            "h": 120, "z": 1, "createdAt": now, "updatedAt": now, "contentHTML": f"<div>付箋 {i}</div>"}


def start(desktop):
    desktop.data_dir.mkdir(parents=True, exist_ok=True)
    (desktop.data_dir / "notes.json").write_text(json.dumps({"first-launch-seen": True, "notes": []}))
    program = Program(desktop)
    program.wait_eval("controller", "document.documentElement.dataset.pageReady || null", timeout=30)
    return program


def memory(page=None):
    desktop = Desktop()
    program = start(desktop)
    figures = {}
    try:
        made = 0
        for n in (1, 10, 30):
            labels = [f"note-m{i:02d}" for i in range(made, n)]
            program.eval("controller", create_script(labels, page))
            wait_until(lambda: shown(desktop, "note-m") >= n, timeout=120, interval=0.05, what=f"{n} windows")
            for i, label in enumerate(labels, made):
                if page:
                    continue
                program.wait_eval(label, "document.documentElement.dataset.pageReady || null", timeout=30)
                # As the controller sends a note's window its record: over the note's channel.
                channel = json.dumps("pn-note-record:" + label[5:])
                program.eval("controller", f"(() => {{ const c = new BroadcastChannel({channel}); "
                                           f"c.postMessage({json.dumps(note_record(label, i))}); c.close(); return 0; }})()")
            made = n
            time.sleep(4)  # settled
            figures[n] = pss_mib(program.proc.pid)
    finally:
        program.close()
        desktop.close()
    return figures


def time_to_show(n=30, runs=3):
    times = []
    for _ in range(runs):
        desktop = Desktop()
        program = start(desktop)
        try:
            labels = [f"note-t{i:02d}" for i in range(n)]
            asked = time.monotonic()
            program.eval("controller", create_script(labels))
            wait_until(lambda: shown(desktop, "note-t") >= n, timeout=120, interval=0.01, what=f"{n} windows")
            times.append(time.monotonic() - asked)
        finally:
            program.close()
            desktop.close()
    return statistics.median(times)


# The page's clock counts whole milliseconds: calls are timed in runs of 25, one after the other.
ROUND_TRIPS = """(async () => {
  const perCall = [];
  for (let run = 0; run < CALLS / 25; run++) {
    const t = performance.now();
    for (let i = 0; i < 25; i++) await window.__PINORA__.call(NAME, ARGS);
    perCall.push((performance.now() - t) / 25);
  }
  perCall.sort((a, b) => a - b);
  return [perCall[Math.floor(perCall.length / 2)], perCall[Math.floor(perCall.length * 0.9)]];
})()"""


def round_trips(calls=1000):
    desktop = Desktop()
    program = start(desktop)
    out = {}
    try:
        for name, args in (("path_exists", {"path": "/"}), ("window|scale_factor", {})):
            js = ROUND_TRIPS.replace("CALLS", str(calls)).replace("NAME", json.dumps(name)).replace(
                "ARGS", json.dumps(args))
            program.eval("controller", f"window.__rt = null; {js}.then(v => window.__rt = v); 0")
            out[name] = program.wait_eval("controller", "window.__rt", timeout=60)
    finally:
        program.close()
        desktop.close()
    return out


# PSS shares libraries with every other process that maps them: figures move with what else runs.
for title, page in (("note windows showing a text note", None),
                    ("windows showing a bare page file (the platform's own share)", "/favicon.png")):
    mem = memory(page)
    print(f"total PSS (program, web and network processes), {title}:")
    for n, mib in mem.items():
        print(f"  {n:>2} windows: {mib:7.1f} MiB")
    print(f"  per extra window: {(mem[10] - mem[1]) / 9:.2f} MiB (1 to 10), "
          f"{(mem[30] - mem[10]) / 20:.2f} MiB (10 to 30)")
print(f"30 windows asked for at once, until all are shown (median of 3): {time_to_show() * 1000:.0f} ms")
for name, (median, p90) in round_trips().items():
    print(f"round trip of one call, {name}, 1000 calls in runs of 25: median {median:.3f} ms, p90 {p90:.3f} ms")
