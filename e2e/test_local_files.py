"""Local files through the loopback server: the scope, Range answers, playback and refusals."""
import json
import subprocess
import urllib.error
import urllib.request


def make_video(path):
    subprocess.run(["gst-launch-1.0", "-q", "videotestsrc", "num-buffers=30", "!",
                    "video/x-raw,width=160,height=120,framerate=30/1", "!", "vp8enc", "!", "webmmux", "!",
                    "filesink", f"location={path}"], check=True, timeout=60)


def url_of(program, path):
    return program.eval("controller", f"""(() => {{
        const b = window.__PINORA__;
        return b.origin + '/local-file/' + b.localFilePrefix + {json.dumps(path)}.split('/').map(encodeURIComponent).join('/');
    }})()""")


def status(url, headers=None):
    req = urllib.request.Request(url, headers=headers or {})
    try:
        with urllib.request.urlopen(req, timeout=10) as r:
            return r.status, dict(r.headers), r.read()
    except urllib.error.HTTPError as e:
        return e.code, dict(e.headers), b""


def test_video_in_scope_is_served_with_ranges_and_plays(desktop, program):
    videos = desktop.home / "Videos"
    videos.mkdir()
    video = videos / "clip one.webm"
    make_video(video)
    program.wait_eval("controller", "!!window.__PINORA__")
    url = url_of(program, str(video))

    code, headers, body = status(url, {"Range": "bytes=0-99"})
    assert code == 206 and len(body) == 100
    assert headers["Content-Range"].startswith("bytes 0-99/")
    code, headers, body = status(url)
    assert code == 200 and body == video.read_bytes() and headers["Content-Type"] == "video/webm"

    program.eval("controller", f"""window.__video = {{}};
        const v = document.createElement('video'); v.muted = true; v.src = {json.dumps(url)};
        v.addEventListener('loadeddata', () => window.__video.loaded = true);
        v.addEventListener('error', () => window.__video.error = String(v.error && v.error.code));
        document.body.appendChild(v); v.play().catch(() => {{}}); 0""")
    assert program.wait_eval("controller", "window.__video.loaded || window.__video.error || null", timeout=30) is True


def test_refusals_outside_the_scope(desktop, program, tmp_path):
    program.wait_eval("controller", "!!window.__PINORA__")
    outside = tmp_path / "outside.txt"
    outside.write_text("no")
    dot = desktop.home / ".secret" / "key.txt"
    dot.parent.mkdir()
    dot.write_text("no")
    inside = desktop.home / "Documents" / "note.txt"
    inside.parent.mkdir()
    inside.write_text("yes")

    assert status(url_of(program, str(inside)))[0] == 200
    assert status(url_of(program, str(outside)))[0] == 403
    assert status(url_of(program, str(dot)))[0] == 403
    assert status(url_of(program, str(desktop.home / "Documents" / ".." / ".secret" / "key.txt")))[0] == 403
    assert status(url_of(program, str(desktop.home / "Documents")))[0] == 404  # folders are not files
    # Without the secret prefix, or with a foreign Host, nothing is served.
    origin = program.eval("controller", "window.__PINORA__.origin")
    assert status(f"{origin}/local-file/{inside}")[0] == 404
    assert status(url_of(program, str(inside)), {"Host": "example.com"})[0] == 421

    # A granted file outside the trees becomes reachable; its folder's other files too, not deeper.
    assert program.call("controller", "allow_asset_path", {"path": str(outside)}) == {"ok": True, "value": None}
    assert status(url_of(program, str(outside)))[0] == 200
    (tmp_path / "sub").mkdir()
    (tmp_path / "sub" / "deep.txt").write_text("no")
    assert status(url_of(program, str(tmp_path / "sub" / "deep.txt")))[0] == 403


def test_text_files_for_the_page_stay_in_the_file_system_scope(desktop, program, tmp_path):
    program.wait_eval("controller", "!!window.__PINORA__")
    doc = desktop.home / "Documents" / "a.json"
    doc.parent.mkdir()
    assert program.call("controller", "fs|write_text_file", {"path": str(doc), "contents": "{\"x\": 1}"})["ok"]
    assert program.call("controller", "fs|read_text_file", {"path": str(doc)}) == {"ok": True, "value": "{\"x\": 1}"}
    outside = tmp_path / "b.json"
    assert program.call("controller", "fs|write_text_file", {"path": str(outside), "contents": "x"}) == \
        {"ok": False, "error": f"forbidden path: {outside}"}
    assert not outside.exists()
    assert program.call("controller", "fs|scope-app-index", {}) == {"ok": False, "error": "Command scope-app-index not found"}
    assert program.call("controller", "fs|stat", {"path": str(doc)}) == \
        {"ok": False, "error": "Command fs|stat not allowed by ACL"}
