"""What one keystroke in a text note costs the shared web process with many stored notes: the
controller's handling of the note's change event (what runs at every key), and one timed save of
the whole list (what runs at most once a second while typing). Prints figures; asserts nothing."""
import json
import statistics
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
        time.sleep(2)  # the timed save of those changes is done
        # One timed save: the whole list set into the store, then the file written.
        key = f"__bench_{time.monotonic_ns()}"
        program.eval("controller", f"""window.{key} = null; (async () => {{
            const b = window.__PINORA__;
            const path = await b.call("store|load", {{path: "notes.json"}});
            const [, notes] = await b.call("store|get", {{path, key: "notes"}});
            const times = [];
            for (let i = 0; i < 5; i++) {{
              const t0 = performance.now();
              await b.call("store|set", {{path, key: "notes", value: notes}});
              const t1 = performance.now();
              await b.call("store|save", {{path}});
              times.push([t1 - t0, performance.now() - t1]);
            }}
            window.{key} = times;
        }})(); 0""")
        saves = program.wait_eval("controller", f"window.{key}", timeout=120)
        return statistics.median(per_key), statistics.quantiles(per_key, n=20)[-1], statistics.median(s[0] for s in saves), \
            statistics.median(s[1] for s in saves)
    finally:
        if program:
            program.close()
        desktop.close()


print(f"{'notes':>6}  {'keystroke median':>16}  {'keystroke p95':>13}  {'save: set':>9}  {'save: write':>11}")
for n in (1000, 10000):
    med, worst, set_ms, write_ms = measure(n)
    print(f"{n:>6}  {med:>13.3f} ms  {worst:>10.2f} ms  {set_ms:>6.0f} ms  {write_ms:>8.0f} ms")
