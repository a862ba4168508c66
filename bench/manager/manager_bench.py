"""The manager with many stored notes, through the real program (the test build, whose probe
reads the pages): text of 200 characters, a tenth image notes with thumbnails, tags on half.

Figures are medians of PINORA_BENCH_RUNS starts (3). PINORA_BENCH_COMPARE names other test builds
of the program to measure in the same run beside this one, as "name=path" words; their starts
alternate with this build's, so that a drift of the machine weighs on all alike."""
import base64
import json
import os
import statistics
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "e2e"))
sys.path.insert(0, str(Path(__file__).resolve().parents[1]))
from harness import Desktop, Program, wait_until  # noqa: E402
from memory import pss_mib  # noqa: E402

# A 1 by 1 PNG: the media files and thumbnails exist, so no note is missing.
PNG = base64.b64decode("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==")
TEXT = "買い物リスト 牛乳 卵 パン りんご バナナ 打ち合わせ メモ " * 8


def store(desktop, n):
    media = desktop.home / "media"
    media.mkdir(parents=True)
    thumbs = desktop.data_dir / "thumb"
    thumbs.mkdir(parents=True)
    now = int(time.time() * 1000)
    notes = []
    for i in range(n):
        note = {"id": f"n{i:05d}", "x": 40 + i % 800, "y": 40 + i % 500, "w": 280, "h": 200, "z": i % 50 + 1,
                "createdAt": now - i * 60_000, "updatedAt": now - i * 30_000, "hidden": True}
        if i % 10 == 0:
            path, thumb = media / f"photo-{i}.png", thumbs / f"n{i:05d}.webp"
            path.write_bytes(PNG)
            thumb.write_bytes(PNG)
            note.update(kind="image", mediaPath=str(path), mime="image/png", thumbPath=str(thumb), aspectRatio=1)
        else:
            note.update(kind="text", contentHTML=f"<div>{i} {TEXT[:190]}</div>", bgColor="rgba(255, 250, 220, 0.96)")
        if i % 2 == 0:
            note["tags"] = [f"tag{i % 7}", "仕事" if i % 4 == 0 else "家"]
        if i % 3 == 0:
            note["folder"] = f"folder{i % 5}"
        notes.append(note)
    (desktop.data_dir / "notes.json").write_text(json.dumps(
        {"notes": notes, "first-launch-seen": True, "folders": []}, ensure_ascii=False))


# Typed into the search box one character at a time. Each keystroke is timed to the end of the
# next frame (its rendering is over when a task posted from its animation-frame callback runs):
# the filter, the list's update, and the layout and paint of that frame. The time to the frame
# after it (two animation frames) is taken too, for comparison with earlier figures.
KEYSTROKE = """(async () => {
  const box = document.querySelector('.search');
  const afterFrame = () => new Promise(r => requestAnimationFrame(() => {
    const c = new MessageChannel(); c.port1.onmessage = r; c.port2.postMessage(0); }));
  const times = [], twoFrames = [];
  for (const q of %s) {
    const t0 = performance.now();
    box.value = q;
    box.dispatchEvent(new Event('input', {bubbles: true}));
    await afterFrame();
    times.push(performance.now() - t0);
    await new Promise(r => requestAnimationFrame(r));
    twoFrames.push(performance.now() - t0);
  }
  window.__typed = {times, twoFrames, rows: document.querySelectorAll('.row').length,
                    counts: document.querySelector('.counts').textContent.trim()};
})(); 0"""

# One note's change arrives as the controller's event: timed from the send until its row shows it
# and a frame follows, and from its arrival in this page (a listener after the manager's own).
ONE_NOTE = """(async () => {
  const row = document.querySelector('.row');
  const id = row.dataset.noteId;
  const tag = 'changed' + Math.random().toString(36).slice(2, 6);
  let arrived = null;
  const listener = window.__PINORA__.listen('pn:note-content-updated', () => { arrived ??= performance.now(); });
  const t0 = performance.now();
  window.__PINORA__.call('event|emit', {event: 'pn:note-content-updated', payload: {noteId: id, patch: {tags: [tag]}}});
  while (![...document.querySelectorAll('.row[data-note-id="' + id + '"] .tag')].some(t => t.textContent === '#' + tag))
    await new Promise(r => setTimeout(r, 0));
  await new Promise(r => requestAnimationFrame(r));
  const t1 = performance.now();
  window.__PINORA__.unlisten(listener);
  window.__changed = {total: t1 - t0, here: t1 - arrived};
})(); 0"""


def measure(binary, n):
    desktop = Desktop()
    try:
        store(desktop, n)
        t0 = time.monotonic()
        program = Program(desktop, binary=binary)
        program.wait_eval("controller", "document.documentElement.dataset.pageReady || null", timeout=300)
        started = time.monotonic() - t0
        time.sleep(2)
        before = pss_mib(program.proc.pid)
        t1 = time.time()
        program.call("controller", "event|emit", {"event": "tray-menu", "payload": "show_manager"})
        shown_at = wait_until(lambda: program.eval("manager", "document.querySelector('.row') ? Date.now() : null"),
                              timeout=120, interval=0.01, what="first row")
        first_rows = shown_at / 1000 - t1
        rows_drawn = program.eval("manager", "document.querySelectorAll('.row').length")
        time.sleep(3)
        after = pss_mib(program.proc.pid)
        queries = ["仕", "仕事", "仕事 ", "p", "ph", "pho", "photo-1", "9", "99", ""]
        program.eval("manager", KEYSTROKE % json.dumps(queries))
        typed = program.wait_eval("manager", "window.__typed || null", timeout=120)
        changes = []
        for _ in range(5):
            program.eval("manager", "window.__changed = null; " + ONE_NOTE)
            changes.append(program.wait_eval("manager", "window.__changed", timeout=60))
            time.sleep(0.5)
        program.close()
        return {
            "start": started, "first_rows": first_rows, "rows_drawn": rows_drawn, "page_mib": after - before,
            "key_median": statistics.median(typed["times"]), "key_max": max(typed["times"]),
            "key_two_frames": statistics.median(typed["twoFrames"]),
            "change_here": statistics.median(c["here"] for c in changes),
            "change_total": statistics.median(c["total"] for c in changes),
        }
    finally:
        desktop.close()


sizes = [int(a) for a in sys.argv[1:]] or [1000, 10000]
RUNS = int(os.environ.get("PINORA_BENCH_RUNS", "3"))
programs = {"pinora": "pinora-test"}
for word in os.environ.get("PINORA_BENCH_COMPARE", "").split():
    name, _, path = word.partition("=")
    programs[name] = str(Path(path).resolve())

print(f"medians of {RUNS} starts")
print(f"{'notes':>6}  {'program':<8}  {'controller start':>16}  {'first rows':>10}  {'rows drawn':>10}  "
      f"{'manager page':>12}  {'keystroke median':>16}  {'keystroke max':>13}  {'(two frames)':>12}  {'one-note change (manager)':>25}  "
      f"{'(from the send)':>15}")
for n in sizes:
    samples = {name: [] for name in programs}
    for _ in range(RUNS):
        for name, binary in programs.items():
            samples[name].append(measure(binary, n))
    for name, runs in samples.items():
        r = {key: statistics.median(run[key] for run in runs) for key in runs[0]}
        first = ", ".join(f"{run['first_rows'] * 1000:.0f}" for run in runs)
        print(f"{n:>6}  {name:<8}  {r['start'] * 1000:>13.0f} ms  {r['first_rows'] * 1000:>7.0f} ms  {r['rows_drawn']:>10.0f}  "
              f"{r['page_mib']:>8.0f} MiB  {r['key_median']:>13.1f} ms  {r['key_max']:>10.1f} ms  {r['key_two_frames']:>9.1f} ms  "
              f"{r['change_here']:>22.1f} ms  {r['change_total']:>12.1f} ms   first rows of each start: {first} ms",
              flush=True)
