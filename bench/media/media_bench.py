"""Time from a dropped media file until its note's record exists with its thumbnail.

The drop is the event that a note window sends for each dropped path; the record's createdAt is
taken right after its thumbnail is made, so createdAt minus the moment of the drop is the time
asked for. Each file is dropped several times onto one running program; each note is removed
before the next drop."""
import json
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "e2e"))
from harness import Desktop, Program, wait_until  # noqa: E402

RUNS = int(sys.argv[1]) if len(sys.argv) > 1 else 5


def make_files(folder):
    video, picture = folder / "long video.webm", folder / "big picture.jpg"
    # 60 s at 10 frames a second: the thumbnail reads one frame; fewer frames only make the file quicker.
    subprocess.run(["gst-launch-1.0", "-q", "videotestsrc", "pattern=smpte", "num-buffers=600", "!",
                    "video/x-raw,width=1920,height=1080,framerate=10/1", "!", "videoconvert", "!", "vp8enc",
                    "deadline=1", "cpu-used=16", "end-usage=cbr", "target-bitrate=2000000", "!", "webmmux", "!",
                    "filesink", f"location={video}"], check=True)
    subprocess.run(["convert", "-size", "4000x3000", "gradient:#c04020-#2040c0", "-attenuate", "0.3",
                    "+noise", "Uniform", "-quality", "90", str(picture)], check=True)
    return video, picture


def stored(desktop):
    try:
        return json.loads((desktop.data_dir / "notes.json").read_text()).get("notes", [])
    except (OSError, ValueError):
        return []


def drop(desktop, program, path):
    """Milliseconds from the drop until the record was made, thumbnail included."""
    before = {n["id"] for n in stored(desktop)}
    started = program.eval("controller", f"""(() => {{ const t = Date.now();
        window.__PINORA__.call("event|emit", {{event: "pn:new-media-from-drop", payload: {{path: {json.dumps(str(path))}}}}});
        return t; }})()""")
    new = wait_until(lambda: [n for n in stored(desktop) if n["id"] not in before], timeout=120, what="record")[0]
    made = "thumbPath" in new and Path(new["thumbPath"]).stat().st_size > 0
    # The note goes again (its thumbnail with it), so that no earlier note's playing video weighs on the next drop.
    program.eval("controller", f"""window.__PINORA__.call("event|emit",
        {{event: "pn:mgr-remove-note", payload: {{id: {json.dumps(new["id"])}}}}}); 0""")
    wait_until(lambda: all(n["id"] != new["id"] for n in stored(desktop)), timeout=30, what="note removed")
    return new["createdAt"] - started if made else None


desktop = Desktop()
try:
    folder = Path(tempfile.mkdtemp(dir=desktop.home))
    video, picture = make_files(folder)
    desktop.data_dir.mkdir(parents=True, exist_ok=True)
    (desktop.data_dir / "notes.json").write_text(json.dumps({"first-launch-seen": True, "notes": []}))
    program = Program(desktop)
    try:
        program.wait_eval("controller", "document.documentElement.dataset.pageReady || null", timeout=30)
        for name, path, target in (("1920x1080 video of 60 s", video, 1500), ("4000x3000 JPEG", picture, 500)):
            # The first drop of a kind also starts the web process's picture or video machinery.
            first = drop(desktop, program, path)
            results = [drop(desktop, program, path) for _ in range(RUNS)]
            times = [t for t in results if t is not None]
            figures = (f"median {statistics.median(times):.0f} ms (min {min(times):.0f}, max {max(times):.0f})"
                       if times else "no drop made its thumbnail")
            print(f"{name}: dropped to record with thumbnail: {figures} over {len(times)} of {RUNS} drops; "
                  f"first drop {'without thumbnail' if first is None else f'{first:.0f} ms'}; target {target} ms")
    finally:
        program.terminate()
        program.close()
    started = time.monotonic()
    subprocess.run(["vipsthumbnail", str(picture), "-s", "480", "-o", str(folder / "peer.webp")], check=True)
    print(f"peer: vipsthumbnail of the JPEG to 480 px WebP: {(time.monotonic() - started) * 1000:.0f} ms")
finally:
    desktop.close()
