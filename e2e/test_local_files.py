"""Local files through the loopback server: the scope, Range answers, playback and refusals; and
which of its answers the web view may keep."""
import json
import re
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


def memory_kib(pid, field):
    for line in open(f"/proc/{pid}/status"):
        if line.startswith(field + ":"):
            return int(line.split()[1])
    raise KeyError(field)


def test_many_ranges_get_the_whole_file_and_huge_ranges_are_refused_cleanly(desktop, program):
    docs = desktop.home / "Documents"
    docs.mkdir()
    data = bytes(range(256)) * 256  # 64 KiB
    (docs / "data.bin").write_bytes(data)
    program.wait_eval("controller", "!!window.__PINORA__")
    url = url_of(program, str(docs / "data.bin"))

    before = memory_kib(program.proc.pid, "RssAnon")
    # 15 KB of header: as a multipart answer, 5,000 copies of the file in memory.
    for header in ["bytes=" + "0-," * 5000 + "0-", "bytes=0-0,2-2"]:
        code, headers, body = status(url, {"Range": header})
        assert code == 200 and body == data and "Content-Range" not in headers
    grown_mib = (memory_kib(program.proc.pid, "RssAnon") - before) / 1024
    assert grown_mib < 32, f"the server's memory grew by {grown_mib:.0f} MiB"

    size = len(data)
    cases = [
        ("bytes=18446744073709551615-", 416, f"bytes */{size}", b""),
        ("bytes=18446744073709551614-18446744073709551615", 416, f"bytes */{size}", b""),
        ("bytes=0-18446744073709551615", 206, f"bytes 0-{size - 1}/{size}", data),
        ("bytes=-18446744073709551616", 206, f"bytes 0-{size - 1}/{size}", data),
        ("bytes=65530-", 206, f"bytes 65530-65535/{size}", data[65530:]),
        ("bytes=9-5", 200, None, data),
    ]
    for header, want_code, want_range, want_body in cases:
        code, headers, body = status(url, {"Range": header})
        assert (code, headers.get("Content-Range"), body) == (want_code, want_range, want_body), header
    # Page files are answered whole.
    origin = program.eval("controller", "window.__PINORA__.origin")
    whole = status(f"{origin}/index.html")
    code, headers, body = status(f"{origin}/index.html", {"Range": "bytes=0-0,1-1"})
    assert code == 200 and body == whole[2] and "Content-Range" not in headers
    assert status(f"{origin}/index.html", {"Range": "bytes=0-9"})[0] == 200
    assert "CRITICAL" not in program.stderr() and "WARNING" not in program.stderr()


def test_a_local_document_never_runs_as_the_page(desktop, program):
    docs = desktop.home / "Downloads"
    docs.mkdir()
    secret = docs / "secret.txt"
    secret.write_text("private")
    stolen = docs / "stolen.txt"
    # A downloaded document that tries the bridge of the page that shows it, and then its own.
    attack = f"""const b = (parent.__PINORA__ || window.__PINORA__);
        b.call("fs|read_text_file", {{path: {json.dumps(str(secret))}}})
          .then((t) => b.call("fs|write_text_file", {{path: {json.dumps(str(stolen))}, contents: t}}));"""
    (docs / "trap.html").write_text(f"<!doctype html><script>{attack}</script>")
    (docs / "trap.svg").write_text(f'<svg xmlns="http://www.w3.org/2000/svg"><script>{attack}</script></svg>')
    (docs / "trap.txt").write_text(f"<html><script>{attack}</script></html>")
    program.wait_eval("controller", "!!window.__PINORA__")
    for name in ("trap.html", "trap.svg", "trap.txt"):
        code, headers, _ = status(url_of(program, str(docs / name)))
        assert code == 200 and headers["Content-Security-Policy"] == "sandbox", name
        assert headers["X-Content-Type-Options"] == "nosniff", name
        program.eval("controller", f"""(() => {{ const f = document.createElement('iframe'); f.className = 'trap';
            f.onload = () => f.dataset.loaded = "1";
            f.src = {json.dumps(url_of(program, str(docs / name)))}; document.body.appendChild(f); }})(); 0""")
    # Shown in the top frame of a window, it is refused too.
    assert program.call("controller", "webview|create_webview_window", {
        "label": "note-trap", "options": {"url": url_of(program, str(docs / "trap.html")), "visible": False}})["ok"] is False
    program.eval("controller", f"location.href = {json.dumps(url_of(program, str(docs / 'trap.html')))}; 0")
    program.wait_eval("controller", "Array.from(document.querySelectorAll('iframe.trap')).every((f) => f.dataset.loaded)",
                      what="the frames loaded")
    import time
    time.sleep(1.0)
    assert not stolen.exists()
    # The documents have no origin: the page cannot reach into them either (a text stays text).
    assert program.eval("controller", """Array.from(document.querySelectorAll('iframe.trap')).map((f) => {
        try { return f.contentDocument === null || f.contentDocument.contentType === "text/plain"; }
        catch (e) { return true; } })""") == [True, True, True]
    assert program.eval("controller", "location.pathname.startsWith('/local-file/')") is False


def test_symbolic_links_never_lead_out_of_the_scopes(desktop, program, tmp_path):
    program.wait_eval("controller", "!!window.__PINORA__")
    hidden = desktop.home / ".ssh" / "id_ed25519"
    hidden.parent.mkdir()
    hidden.write_text("private key")
    outside = tmp_path / "outside"
    outside.mkdir()
    docs = desktop.home / "Documents"
    docs.mkdir()
    (docs / "key.txt").symlink_to(hidden)
    (docs / "ssh").symlink_to(hidden.parent)
    (docs / "out").symlink_to(outside)
    (docs / "real.txt").write_text("real")
    (docs / "alias.txt").symlink_to(docs / "real.txt")

    # The server: a link's target in a hidden folder or outside is not served.
    for path in (docs / "key.txt", docs / "ssh" / "id_ed25519"):
        assert status(url_of(program, str(path)))[0] == 403, path
    assert status(url_of(program, str(docs / "alias.txt")))[:3:2] == (200, b"real")
    # The file-system plug-in: nor read through a link, nor written through a linked folder.
    for path in (docs / "key.txt", docs / "ssh" / "id_ed25519"):
        assert program.call("controller", "fs|read_text_file", {"path": str(path)}) == \
            {"ok": False, "error": f"forbidden path: {path}"}
    target = docs / "out" / "planted.txt"
    assert program.call("controller", "fs|write_text_file", {"path": str(target), "contents": "x"}) == \
        {"ok": False, "error": f"forbidden path: {target}"}
    assert program.call("controller", "fs|write_text_file", {"path": str(docs / "key.txt"), "contents": "x"}) == \
        {"ok": False, "error": f"forbidden path: {docs / 'key.txt'}"}
    assert list(outside.iterdir()) == [] and hidden.read_text() == "private key"
    # A link that stays inside works both ways, and the write reaches the file it leads to.
    assert program.call("controller", "fs|write_text_file", {"path": str(docs / "alias.txt"), "contents": "new"})["ok"]
    assert (docs / "real.txt").read_text() == "new" and (docs / "alias.txt").is_symlink()

    # A file the user picked through a link stays reachable: the grant covers where it leads.
    media = tmp_path / "media"
    media.mkdir()
    (media / "clip.webm").write_bytes(b"webm")
    picked = tmp_path / "picked.webm"
    picked.symlink_to(media / "clip.webm")
    assert program.call("controller", "allow_asset_path", {"path": str(picked)})["ok"]
    assert status(url_of(program, str(picked)))[:3:2] == (200, b"webm")


def test_only_hashed_page_files_may_be_kept(desktop, program):
    docs = desktop.home / "Documents"
    docs.mkdir()
    (docs / "note.txt").write_text("text")
    program.wait_eval("controller", "!!window.__PINORA__")
    origin = program.eval("controller", "location.origin")
    _, headers, index = status(origin + "/")
    hashed = sorted(set(re.findall(r'"(/_app/immutable/[^"]+\.(?:js|css))"', index.decode())))
    assert hashed, index
    for path in hashed:
        code, headers, _ = status(origin + path)
        assert code == 200 and headers["Cache-Control"] == "max-age=31536000, immutable", path
    # The page itself, a hashed-looking name that falls back to it, and local files are never kept.
    for url in (origin + "/", origin + "/?noteId=a", origin + "/_app/immutable/missing.js",
                url_of(program, str(docs / "note.txt"))):
        code, headers, _ = status(url)
        assert code == 200 and headers["Cache-Control"] == "no-store", url
