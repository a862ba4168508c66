"""One bulk action on every note of a large store, through the real program (the test build, whose
probe reads the pages): select all, "📁 フォルダ ▾", a folder entry. The notes are hidden, so only
the pages' work is measured, not that of note windows."""
import json
import statistics
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "e2e"))
from harness import Desktop, Program, wait_until  # noqa: E402

RUNS = 3


def store(desktop, n):
    now = int(time.time() * 1000)
    notes = [{"id": f"n{i:05d}", "kind": "text", "x": 40 + i % 800, "y": 40 + i % 500, "w": 280, "h": 200, "z": 1,
              "createdAt": now - i * 60_000, "updatedAt": now - i * 30_000, "hidden": True,
              "contentHTML": f"<div>{i} 買い物リスト 牛乳 卵 パン</div>", "tags": [f"tag{i % 7}"]} for i in range(n)]
    desktop.data_dir.mkdir(parents=True, exist_ok=True)
    (desktop.data_dir / "notes.json").write_text(json.dumps(
        {"notes": notes, "first-launch-seen": True, "folders": [f"folder{k}" for k in range(RUNS)]}, ensure_ascii=False))


# Marks, in a page, when the bulk change has been applied there (a listener after the page's own).
ARRIVAL = """(() => { window.__seen = {at: null};
  const id = window.__PINORA__.listen('pn:notes-content-updated', () => {
    window.__seen.at = Date.now(); window.__PINORA__.unlisten(id); }); return 0; })()"""


# Selects every note, opens the folder menu and moves them all into one folder; timed from the click.
BULK = """(async () => {
  const frame = () => new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r)));
  const byText = (sel, text) => [...document.querySelectorAll(sel)].find(b => b.textContent.trim() === text);
  if (document.querySelector('.bulk.idle')) document.querySelector('.select-all input').click();
  await frame();
  if (!document.querySelector('.folder-menu')) byText('.bulk button', '📁 フォルダ ▾').click();
  await frame();
  const entry = byText('.folder-menu button', '📁 %s');
  const at = Date.now();
  const t0 = performance.now();
  entry.click();
  const pass = performance.now() - t0;
  await frame();
  window.__bulk = {at, pass, drawn: performance.now() - t0,
                   count: document.querySelector('.bulk .count').textContent};
})(); 0"""


def measure(n):
    desktop = Desktop()
    try:
        store(desktop, n)
        program = Program(desktop)
        program.wait_eval("controller", "document.documentElement.dataset.pageReady || null", timeout=300)
        program.call("controller", "event|emit", {"event": "tray-menu", "payload": "show_manager"})
        wait_until(lambda: program.eval("manager", "document.querySelector('.row') ? 1 : null"), timeout=120,
                   what="manager rows")
        time.sleep(2)
        runs = []
        for k in range(RUNS):
            for label in ("controller", "manager"):
                program.eval(label, ARRIVAL)
            program.eval("manager", "window.__bulk = null; " + BULK % f"folder{k}")
            bulk = program.wait_eval("manager", "window.__bulk", timeout=120)
            assert bulk["count"] == f"{n} 件選択中", bulk
            controller = program.wait_eval("controller", "window.__seen.at", timeout=300)
            echo = program.wait_eval("manager", "window.__seen.at", timeout=300)
            runs.append({"pass": bulk["pass"], "drawn": bulk["drawn"], "controller": controller - bulk["at"],
                         "echo": echo - bulk["at"]})
            time.sleep(2)
        # Every note reached the store in its new folder.
        wait_until(lambda: all(x.get("folder") == f"folder{RUNS - 1}" for x in
                               json.loads((desktop.data_dir / "notes.json").read_text())["notes"]),
                   timeout=60, what="the last folder stored")
        program.close()
        return {key: statistics.median(r[key] for r in runs) for key in runs[0]}
    finally:
        desktop.close()


sizes = [int(a) for a in sys.argv[1:]] or [1000, 10000]
print(f"bulk move into a folder, medians of {RUNS} runs")
print(f"{'notes':>6}  {'manager pass':>12}  {'manager drawn':>13}  {'controller applied':>18}  {'manager echo':>12}")
for n in sizes:
    r = measure(n)
    print(f"{n:>6}  {r['pass']:>9.0f} ms  {r['drawn']:>10.0f} ms  {r['controller']:>15.0f} ms  {r['echo']:>9.0f} ms")
