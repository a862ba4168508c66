"""Values of note records come from outside (a synced store file, an import file): a text note's
colour, its markup's style texts and a web-video note's id. What the real program draws, loads
and saves from them, in its note windows and in the manager's list."""
import json
import os
import re
import time
import urllib.parse

from harness import ROOT, Program, wait_until
from test_bridge import foreign  # noqa: F401 (a fixture: a loopback server that records what it is asked)
from test_export_import import Dialogs
from test_media_notes import LoopbackProxy
from test_manager import Manager, show_manager, stored, write_store
from test_note_window import Note

NOT_COLOURS = json.loads((ROOT / "page" / "tests" / "controller" / "not_colours.json").read_text())
DEFAULT_DRAWN = "rgb(255, 250, 220)"  # the default colour, its alpha left to the window's fade
DEFAULT_ROW = "rgba(255, 250, 220, 0.96)"
GOOD = "rgb(30, 140, 220)"


def text_note(id, i, **extra):
    return {"id": id, "kind": "text", "x": 980 + (i % 2) * 145, "y": 10 + (i // 2) * 85, "w": 140, "h": 80, "z": 1,
            "createdAt": 1, "updatedAt": 1 + i, "contentHTML": f"<div>{id}</div>", **extra}


def colour_notes(origin):
    """A note for every value that is no colour, each naming an address of `origin` to load where
    it names one, and one note of a real colour."""
    values = [v.replace("http://127.0.0.1:9", origin).replace("http://x", origin) for v in NOT_COLOURS]
    return [text_note(f"c{i:02d}", i, bgColor=v) for i, v in enumerate(values)] + \
        [text_note("good", len(values), bgColor=GOOD)]


def drawn(program, note_id):
    js = "(s => s && [s.backgroundColor, s.backgroundImage])" \
         "((e => e && getComputedStyle(e))(document.querySelector('.note')))"
    return program.wait_eval("note-" + note_id, js, timeout=30)


def every_row(m, js):
    """{note id: the value of `js` for its row element `row`}, over the whole list: the list draws
    only the rows in sight, so it is scrolled through."""
    found = {}
    m.eval("""window.__scroller = (() => { let s = document.querySelector('.row');
        while (s && !(s.scrollHeight > s.clientHeight + 1 && getComputedStyle(s).overflowY !== 'visible')) s = s.parentElement;
        return s; })(); if (window.__scroller) window.__scroller.scrollTop = 0; 0""")
    while True:
        time.sleep(0.1)  # the list draws the rows now in sight
        found.update(m.eval(f"Object.fromEntries([...document.querySelectorAll('.row')].map(row => [row.dataset.noteId, {js}]))"))
        if not m.eval("""(s => { if (!s || s.scrollTop + s.clientHeight >= s.scrollHeight - 1) return false;
                s.scrollTop += s.clientHeight / 2; return true; })(window.__scroller)"""):
            return found


def assert_colours_sound(program, m, notes):
    rows = every_row(m, "(s => [s.backgroundColor, s.backgroundImage])(getComputedStyle(row.querySelector('.thumb')))")
    for n in notes:
        good = n["id"] == "good"
        assert drawn(program, n["id"]) == [GOOD if good else DEFAULT_DRAWN, "none"], n["bgColor"]
        assert rows[n["id"]] == [GOOD if good else DEFAULT_ROW, "none"], n["bgColor"]


def test_a_stored_colour_that_is_no_colour_draws_the_default_loads_nothing_and_is_saved_without(desktop, foreign):
    notes = colour_notes(foreign.origin)
    write_store(desktop, {"first-launch-seen": True, "notes": notes})
    program = Program(desktop)
    try:
        show_manager(program)
        m = Manager(desktop, program, len(notes))
        assert_colours_sound(program, m, notes)
        time.sleep(0.5)  # a background image would have been asked for by now
        assert foreign.asked == []
        # The next save writes the notes without the values.
        answer = program.call("note-good", "event|emit", {"event": "pn:note-content-updated",
                                                          "payload": {"noteId": "good", "patch": {"folder": "f"}},
                                                          "keep": ["controller"]})
        assert answer["ok"], answer
        saved = wait_until(lambda: (lambda s: s if s["notes"][-1].get("folder") == "f" else None)(stored(desktop)),
                           what="the change saved")["notes"]
        assert [n.get("bgColor") for n in saved] == [None] * (len(notes) - 1) + [GOOD]
    finally:
        program.close()


def test_an_imported_colour_that_is_no_colour_is_left_out(desktop, foreign):
    write_store(desktop, {"first-launch-seen": True, "notes": [text_note("mine", 0)]})
    program = Program(desktop)
    try:
        show_manager(program)
        m = Manager(desktop, program, 1)
        notes = colour_notes(foreign.origin)
        path = desktop.home / "notes-export.json"
        path.write_text(json.dumps({"schema": 1, "exportedAt": 1, "notes": notes}))
        message = Dialogs(desktop, program, m).import_file("merge", path)
        assert message == f"追加 {len(notes)} 件 / 置換 0 件"
        saved = wait_until(lambda: (lambda s: s if len(s["notes"]) == len(notes) + 1 else None)(stored(desktop)),
                           what="the imported notes saved")["notes"]
        assert [n.get("bgColor") for n in saved[1:]] == [None] * (len(notes) - 1) + [GOOD]
        m.wait_counts(f"{len(notes) + 1} / {len(notes) + 1} 件")
        assert_colours_sound(program, m, notes)
        time.sleep(0.5)
        assert foreign.asked == []
    finally:
        program.close()


# Colours that CSS reads though a function is left open, each as the web view writes it back.
OPEN_COLOURS = [("rgb(200,40,40", "rgb(200, 40, 40)", (200, 40, 40)),
                ("hsl(120deg 100% 50%", "rgb(0, 255, 0)", (0, 255, 0)),
                ("rgba(40, 40, 200, 1", "rgb(40, 40, 200)", (40, 40, 200))]


def screen_pixel(desktop, x, y):
    out = desktop.run(["import", "-window", "root", "-crop", f"1x1+{x}+{y}", "-depth", "8", "txt:-"]).stdout
    return tuple(int(v) for v in re.search(r"\((\d+),(\d+),(\d+)", out).groups())


def test_a_colour_left_open_is_taken_whole_at_load_import_and_draw(desktop):
    stored_notes = [text_note(f"o{i}", i, bgColor=value) for i, (value, _, _) in enumerate(OPEN_COLOURS)]
    write_store(desktop, {"first-launch-seen": True, "notes": stored_notes})
    program = Program(desktop)
    try:
        show_manager(program)
        m = Manager(desktop, program, len(stored_notes))
        path = desktop.home / "open-colours.json"
        imported = [text_note(f"n{i}", i + len(OPEN_COLOURS), bgColor=value) for i, (value, _, _) in enumerate(OPEN_COLOURS)]
        path.write_text(json.dumps({"schema": 1, "exportedAt": 1, "notes": imported}))
        assert Dialogs(desktop, program, m).import_file("merge", path) == f"追加 {len(imported)} 件 / 置換 0 件"
        saved = wait_until(lambda: (lambda s: s if len(s["notes"]) == 2 * len(OPEN_COLOURS) else None)(stored(desktop)),
                           what="the imported notes saved")["notes"]
        written = [w for _, w, _ in OPEN_COLOURS]
        assert [n["bgColor"] for n in saved[len(OPEN_COLOURS):]] == written
        rows = every_row(m, "getComputedStyle(row.querySelector('.thumb')).backgroundColor")
        for n, (value, colour, rgb) in zip(stored_notes + imported, OPEN_COLOURS * 2):
            assert drawn(program, n["id"]) == [colour, "none"], value
            assert rows[n["id"]] == colour, value
        # Painted, not see-through: the note's own colour on the screen.
        desktop.run(["xdotool", "windowminimize", str(m.xid)])
        desktop.run(["xdotool", "mousemove", "5", "795"])
        time.sleep(1.0)
        for n, (value, _, rgb) in zip(stored_notes + imported, OPEN_COLOURS * 2):
            got = screen_pixel(desktop, n["x"] + 100, n["y"] + 60)
            assert all(abs(a - b) <= 12 for a, b in zip(got, rgb)), (value, got)
    finally:
        program.close()


def test_a_style_text_is_saved_rebuilt_from_its_allowed_declarations(desktop):
    html = '<span style="color:red; width:expression(alert(1)); behavior:url(https://example.com/a.htc)">赤</span>'
    write_store(desktop, {"first-launch-seen": True, "notes": [text_note("s", 0, contentHTML=html)]})
    program = Program(desktop)
    try:
        cleaned = '<span style="color: red;">赤</span>'
        assert program.wait_eval("note-s", "document.querySelector('.editor')?.innerHTML", timeout=30) == cleaned
        # Typed into: the note saves what its editor holds.
        note = Note(desktop, program, "s")
        note.focus_editor()
        note.xdo("type", "--delay", "30", "x")
        saved = wait_until(lambda: (lambda c: c if c != html else None)(stored(desktop)["notes"][0]["contentHTML"]),
                           what="the typed text saved")
        assert "expression" not in saved and "behavior" not in saved and saved.startswith(cleaned[:-len("赤</span>")])
    finally:
        program.close()


EMBED = {"kind": "embed", "w": 240, "h": 135, "z": 1, "createdAt": 1, "embedKind": "youtube", "aspectRatio": 16 / 9}
# A stored id, and the player address its note's frame gets (None: the frame stays empty).
IDS = [
    ("..", None),
    (".", None),
    ("", None),
    ("%2e%2e", "https://www.youtube.com/embed/%252e%252e"),
    ("a/../b", "https://www.youtube.com/embed/a%2F..%2Fb"),
    ("dQw4w9WgXcQ", "https://www.youtube.com/embed/dQw4w9WgXcQ"),
]


def behind_proxy(desktop, proxy, store):
    """The program whose https requests go to `proxy`, whose test CA it alone trusts."""
    bundle = desktop.tmp / "ca-bundle.pem"
    bundle.write_bytes(open("/etc/ssl/certs/ca-certificates.crt", "rb").read() + proxy.ca.read_bytes())
    wrapper = ["unshare", "-m" if os.geteuid() == 0 else "-rm", "sh", "-c",
               f"mount --bind '{bundle}' /etc/ssl/certs/ca-certificates.crt && exec \"$0\" \"$@\""]
    write_store(desktop, store)
    address = f"http://127.0.0.1:{proxy.port}"
    return Program(desktop, wrapper=wrapper, extra_env={"https_proxy": address, "HTTPS_PROXY": address})


def test_a_web_video_id_never_becomes_a_step_of_the_path(desktop):
    notes = [{**EMBED, "id": f"e{i}", "x": 980, "y": 10 + i * 100, "updatedAt": 1 + i,
              "url": "https://www.youtube.com/watch?v=" + video_id, "videoId": video_id}
             for i, (video_id, _) in enumerate(IDS)]
    proxy = LoopbackProxy(desktop.tmp)
    program = behind_proxy(desktop, proxy, {"first-launch-seen": True, "notes": notes})
    try:
        for n, (video_id, address) in zip(notes, IDS):
            src = program.wait_eval("note-" + n["id"], "(f => f ? [f.getAttribute('src')] : null)"
                                                       "(document.querySelector('iframe.embed-frame'))", timeout=30)
            assert src == [address], video_id
        show_manager(program)
        Manager(desktop, program, len(notes))
        # What the frames and the list's stills asked the provider for: each plain id's own
        # address, and nothing else (no home page, no bare /embed/, no still of no video).
        players = {("www.youtube.com", urllib.parse.urlsplit(a).path) for _, a in IDS if a}
        stills = {("i.ytimg.com", p.replace("/embed/", "/vi/") + "/mqdefault.jpg") for _, p in players}
        asked = lambda: {(h, p) for h, p, _ in proxy.log if not p.startswith("/report?")}
        wait_until(lambda: asked() >= players | stills, timeout=30, what=f"every address (asked {proxy.log})")
        time.sleep(0.5)
        assert asked() == players | stills
    finally:
        program.close()
        proxy.close()


def test_the_url_row_refuses_an_id_that_would_be_a_step_of_the_path(desktop):
    write_store(desktop, {"first-launch-seen": True, "notes": [text_note("mine", 0)]})
    program = Program(desktop)
    try:
        show_manager(program)
        m = Manager(desktop, program, 1)
        dialogs = Dialogs(desktop, program, m)
        for address in ("https://www.youtube.com/watch?v=..", "https://www.youtube.com/watch?v=.",
                        "https://www.youtube.com/watch?v=%2e%2e"):
            m.activate()
            if not m.eval("!!document.querySelector('.url-form-row')"):
                m.click(".new-btn:nth-of-type(3)")
            m.wait("document.activeElement?.type === 'url'")
            m.eval("document.activeElement.select(); 0")
            before = dialogs.windows()
            m.type(address)
            m.key("Return")
            assert dialogs.message(before) == "対応URLとして認識できません (現在 YouTube のみ対応)", address
            assert m.eval("document.querySelector('.url-form-row input').value") == address
        assert len(stored(desktop)["notes"]) == 1
    finally:
        program.close()
