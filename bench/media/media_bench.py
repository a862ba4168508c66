"""Time from a dropped media file until its note's record exists with its thumbnail.

The drop is the event that a note window sends for each dropped path; the record's createdAt is
taken right after its thumbnail is made, so createdAt minus the moment of the drop is the time
asked for. Each file is dropped several times onto one running program (a fresh note each time)."""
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
    subprocess.run(["gst-launch-1.0", "-q", "videotestsrc", "pattern=smpte", "num-buffers=1500", "!",
                    "video/x-raw,width=1920,height=1080,framerate=25/1", "!", "videoconvert", "!", "vp8enc",
                    "deadline=1", "cpu-used=16", "threads=4", "target-bitrate=4000000", "!", "webmmux", "!",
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
    new = wait_until(lambda: [n for n in stored(desktop) if n["id"] not in before], timeout=60, what="record")[0]
    assert "thumbPath" in new and Path(new["thumbPath"]).stat().st_size > 0, new
    return new["createdAt"] - started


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
            times = [drop(desktop, program, path) for _ in range(RUNS)]
            print(f"{name}: dropped to record with thumbnail: median {statistics.median(times):.0f} ms "
                  f"(first {times[0]:.0f}, min {min(times):.0f}, max {max(times):.0f}, {RUNS} drops; "
                  f"target {target} ms)")
    finally:
        program.terminate()
        program.close()
    started = time.monotonic()
    subprocess.run(["vipsthumbnail", str(picture), "-s", "480", "-o", str(folder / "peer.webp")], check=True)
    print(f"peer: vipsthumbnail of the JPEG to 480 px WebP: {(time.monotonic() - started) * 1000:.0f} ms")
finally:
    desktop.close()
