"""What one keystroke in a text note costs the shared web process with many stored notes: the
controller's handling of the note's change event (what runs at every key), and one timed save of
the whole list (what runs at most once a second while typing). Then the time from the end of the
shared web process until five open notes show their content again. Prints figures; asserts
nothing."""
import json
import os
import signal
import statistics
import subprocess
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "e2e"))
from harness import Desktop, Program, wait_until  # noqa: E402

KEYS = 300


def store(n):
    now = int(time.time() * 1000)
    # One note on screen, the others hidden: the controller holds them all.
    notes = [{"id": f"b{i}", "kind": "text", "x": 60, "y": 60, "w": 280, "h": 200, "z": 1, "createdAt": now,
              "updatedAt": now, "bgColor": "rgba(255, 250, 220, 0.96)", "hidden": i > 0,
              "contentHTML": f"<div>付箋 {i} の本文、少し長めの一行</div>"} for i in range(n)]
    return {"notes": notes, "mode": {"zOrder": "normal", "transparent": False}, "first-launch-seen": True}


def measure(n):
    desktop = Desktop()
    program = None
    try:
        desktop.data_dir.mkdir(parents=True)
        (desktop.data_dir / "notes.json").write_text(json.dumps(store(n)))
        program = Program(desktop)
        program.wait_eval("note-b0", "document.documentElement.dataset.pageReady || null", timeout=120)
        time.sleep(2)
        # The note's change, as the shell hands it to the controller, keys 30 ms apart; each is
        # timed until the work it queued at once (promise jobs) is done.
        keys = f"__keys_{time.monotonic_ns()}"
        program.eval("controller", f"""window.{keys} = null; (async () => {{
            const pause = (ms) => new Promise((r) => setTimeout(r, ms));
            const drained = () => new Promise((r) => {{ const c = new MessageChannel(); c.port1.onmessage = r; c.port2.postMessage(0); }});
            const times = [];
            for (let i = 0; i < {KEYS}; i++) {{
              await pause(30);
              const t0 = performance.now();
              window.__PINORA__.deliver({{event: "pn:note-content-updated",
                payload: {{noteId: "b0", patch: {{contentHTML: "<div>" + "x".repeat(i) + "</div>"}}}}}});
              await drained();
              times.push(performance.now() - t0);
            }}
            window.{keys} = times;
        }})(); 0""")
        per_key = program.wait_eval("controller", f"window.{keys}", timeout=300)
        time.sleep(2)
        # The same handler a hundred times in one go: its own work per key, beyond the clock's
        # grain (the page's clock counts whole milliseconds here).
        batch = program.eval("controller", """(() => {
            const t0 = performance.now();
            for (let i = 0; i < 100; i++)
              window.__PINORA__.deliver({event: "pn:note-content-updated",
                payload: {noteId: "b0", patch: {contentHTML: "<div>batch " + i + "</div>"}}});
            return (performance.now() - t0) / 100;
        })()""")
        time.sleep(2)  # the timed save of those changes is done
        # One timed save: the whole list set into the store, then the file written.
        key = f"__bench_{time.monotonic_ns()}"
        program.eval("controller", f"""window.{key} = null; (async () => {{
            const b = window.__PINORA__;
            const {{ path }} = await b.call("store|load", {{path: "notes.json"}});
            const [, notes] = await b.call("store|get", {{path, key: "notes"}});
            const times = [];
            for (let i = 0; i < 5; i++) {{
              const t0 = performance.now();
              await b.call("store|set", {{path, key: "notes", value: notes}});
              const t1 = performance.now();
              await b.call("store|save", {{path}});
              times.push([t1 - t0, performance.now() - t1]);
            }}
            // One note's change as the store takes it natively, then the file written; a
            // build without record changes answers null.
            const record = [];
            for (let i = 0; i < 5; i++) {{
              const t0 = performance.now();
              try {{
                await b.call("store|patch_record", {{path, key: "notes", id: "b1", fields: {{x: 61 + i}}}});
              }} catch (e) {{
                break;
              }}
              const t1 = performance.now();
              await b.call("store|save", {{path}});
              record.push([t1 - t0, performance.now() - t1]);
            }}
            window.{key} = [times, record];
        }})(); 0""")
        saves, record = program.wait_eval("controller", f"window.{key}", timeout=120)
        median = lambda xs: statistics.median(xs) if xs else None  # noqa: E731
        return batch, statistics.median(per_key), statistics.quantiles(per_key, n=20)[-1], median([s[0] for s in saves]), \
            median([s[1] for s in saves]), median([s[0] for s in record]), median([s[1] for s in record])
    finally:
        if program:
            program.close()
        desktop.close()


print("keystroke: the controller's handler per key (a hundred in one go), and each key 30 ms apart timed")
print("until the work it queued at once is done (median, 95th percentile); save: the whole list set,")
print("then the file written; one note: one record's field patched natively, then the file written")
print(f"{'notes':>6}  {'handler':>9}  {'key median':>10}  {'key p95':>8}  {'save: set':>9}  {'save: write':>11}"
      f"  {'one note: patch':>15}  {'one note: write':>15}")
ms = lambda v, w: f"{v:>{w - 3}.1f} ms" if v is not None else f"{'-':>{w}}"  # noqa: E731
for n in (1000, 10000):
    batch, med, worst, set_ms, write_ms, patch_ms, patch_write_ms = measure(n)
    print(f"{n:>6}  {batch:>6.2f} ms  {med:>7.1f} ms  {worst:>5.0f} ms  {set_ms:>6.0f} ms  {write_ms:>8.0f} ms"
          f"  {ms(patch_ms, 15)}  {ms(patch_write_ms, 15)}")


def web_process(pid):
    out = subprocess.run(["ps", "-eo", "pid=,ppid=,comm="], capture_output=True, text=True).stdout
    found = [int(p) for p, pp, c in (l.split(None, 2) for l in out.splitlines())
             if int(pp) == pid and c.strip() == "WebKitWebProces"]
    return found[0] if len(found) == 1 else None


def recovery_seconds():
    desktop = Desktop()
    program = None
    try:
        desktop.data_dir.mkdir(parents=True)
        data = store(5)
        for i, n in enumerate(data["notes"]):
            n.update(hidden=False, x=40 + 300 * (i % 4), y=60 + 300 * (i // 4))
        (desktop.data_dir / "notes.json").write_text(json.dumps(data))
        program = Program(desktop)
        labels = [f"note-b{i}" for i in range(5)]
        for label in labels:
            program.wait_eval(label, "!!document.querySelector('.editor') || null", timeout=60)
        time.sleep(2)
        shows = "(document.querySelector('.editor') || {}).innerText || ''"
        pid = wait_until(lambda: web_process(program.proc.pid), what="one web process")
        killed = time.monotonic()
        os.kill(pid, signal.SIGKILL)
        wait_until(lambda: web_process(program.proc.pid) not in (None, pid), what="a new web process")

        def all_back():
            try:
                return all(f"付箋 {i} " in program.eval(label, shows) for i, label in enumerate(labels))
            except RuntimeError:
                return False

        wait_until(all_back, timeout=60, interval=0.02, what="every note back")
        return time.monotonic() - killed
    finally:
        if program:
            program.close()
        desktop.close()


times = [recovery_seconds() for _ in range(3)]
print(f"web process ended under 5 open notes: all shown again after {statistics.median(times):.2f} s "
      f"(median of 3; {', '.join(f'{t:.2f}' for t in times)})")
