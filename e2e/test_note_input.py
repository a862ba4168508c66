"""Note windows under a desktop user's hands: moving and resizing again and again, resizing by the
edges, the keyboard focus, undo and redo, the primary selection, drops from other programs,
checkbox lines and the format menu's room, each driven by real input."""
import json
import subprocess
import time
from pathlib import Path

import pytest

from harness import Program, wait_until
from test_media_notes import MediaNote, make_png, make_webm, media_note
from test_note_window import Note, open_note, text_note, wait_stored


def drag(note, start, end, steps=10):
    """Presses the primary button at `start` and releases it at `end`, moving in steps."""
    note.xdo("mousemove", *start)
    note.xdo("mousedown", 1)
    drag_on(note, start, end, steps)


def drag_on(note, start, end, steps=10):
    """Carries the pressed button from `start` to `end` in steps and releases it there."""
    time.sleep(0.3)  # the window manager takes the move or resize over
    for i in range(1, steps + 1):
        note.xdo("mousemove", start[0] + (end[0] - start[0]) * i // steps, start[1] + (end[1] - start[1]) * i // steps)
        time.sleep(0.03)
    note.xdo("mouseup", 1)


def sign(v):
    return (v > 0) - (v < 0)


def cursor_at(note, x, y):
    """The pointer shape that the page shows at window point (x, y)."""
    return note.eval(f"getComputedStyle(document.elementFromPoint({x}, {y})).cursor")


@pytest.mark.parametrize("where, cursor, grow", [
    ("east", "e-resize", (60, 0)),
    ("south", "s-resize", (0, 50)),
    ("southeast", "se-resize", (60, 50)),
    ("northwest", "nw-resize", (-40, -30)),
])
def test_an_edge_drag_resizes_the_note_and_stores_the_size(desktop, where, cursor, grow):
    program, n = open_note(desktop, text_note(w=320, h=220))
    try:
        gx, gy, w, h = n.geometry()
        local = {"east": (w - 2, h // 3), "south": (w // 3, h - 2), "southeast": (w - 2, h - 2),
                 "northwest": (2, 2)}[where]
        if where.startswith("south"):
            n.show_bar()  # the bottom edge lies in the bar, which the pointer brings up
        n.xdo("mousemove", gx + local[0], gy + local[1])
        assert wait_until(lambda: cursor_at(n, *local) == cursor, what=f"{cursor} pointer")
        dx, dy = grow
        drag(n, (gx + local[0], gy + local[1]), (gx + local[0] + dx, gy + local[1] + dy))
        # A drag from the top or left keeps the opposite edge in place.
        left, top = (gx + dx, gy + dy) if where == "northwest" else (gx, gy)
        want_w, want_h = (w - dx, h - dy) if where == "northwest" else (w + dx, h + dy)
        wait_until(lambda: n.geometry() == (left, top, want_w, want_h), what="window resized")
        wait_stored(desktop, lambda s: (s["t1"]["w"], s["t1"]["h"]) == (want_w, want_h), "size stored")
        assert n.eval("document.querySelector('.editor').innerHTML") == ""  # no text selected or typed
    finally:
        program.close()


# Each move and resize hands the pointer to the window manager, which keeps the button's release;
# the next press must still start the next one. (edge, pointer, change of x, y, w, h)
EDGE_DRAGS = [
    ("east", "e-resize", (0, 0, 50, 0)),
    ("south", "s-resize", (0, 0, 0, 40)),
    ("west", "w-resize", (-30, 0, 30, 0)),
    ("north", "n-resize", (0, -20, 0, 20)),
    ("southeast", "se-resize", (0, 0, -40, -30)),
    ("northwest", "nw-resize", (25, 15, -25, -15)),
]


def edge_point(where, w, h):
    """A point of the window, inside the resize strip of `where`."""
    x = {"west": 2, "east": w - 2}.get(where.replace("north", "").replace("south", ""), w // 3)
    y = {"north": 2, "south": h - 2}.get(where.replace("west", "").replace("east", ""), h // 3)
    return x, y


def drag_by_the_picture(note, desktop, dx, dy):
    """Moves a media note by its picture ("anywhere"): the move starts once the pointer has gone
    past the threshold, and the window follows the pointer from there."""
    x, y, w, h = note.geometry()
    sx, sy = x + w // 2, y + h // 3  # above a video's controls
    note.xdo("mousemove", sx, sy)
    note.xdo("mousedown", 1)
    time.sleep(0.3)
    past = (sx + 6 * sign(dx), sy + 6 * sign(dy))
    note.xdo("mousemove", *past)
    drag_on(note, past, (sx + dx, sy + dy))
    want = (dx - 6 * sign(dx), dy - 6 * sign(dy))

    def moved():
        gx, gy, gw, gh = note.geometry()
        return (gw, gh) == (w, h) and all(abs(g - o - d) <= 6 for g, o, d in ((gx, x, want[0]), (gy, y, want[1])))
    wait_until(moved, what=f"{note.label} moved by about {want}")
    key = note.record["id"]
    wait_stored(desktop, lambda s: (s[key]["x"], s[key]["y"]) == note.geometry()[:2], f"{note.label} place stored")


def test_moves_and_resizes_in_a_row_each_take_effect_and_the_text_then_takes_a_click(desktop):
    png = make_png(desktop.home / "Pictures" / "tile.png", 400, 200, "#2060c0")
    webm = make_webm(desktop.home / "Videos" / "clip.webm")
    text = text_note(x=120, y=100, w=360, h=240)
    image = media_note(desktop, "i1", "image", png, x=700, y=420, w=300, h=150, aspectRatio=2)
    video = media_note(desktop, "v1", "video", webm, x=760, y=80, w=320, h=180)
    desktop.data_dir.mkdir(parents=True, exist_ok=True)
    (desktop.data_dir / "notes.json").write_text(json.dumps({"notes": [text, image, video], "first-launch-seen": True}))
    program = Program(desktop)
    try:
        t, i, v = (MediaNote(desktop, program, r) for r in (text, image, video))
        program.wait_eval(i.label, "document.querySelector('.img-wrap img')?.naturalWidth === 400")
        program.wait_eval(v.label, "document.querySelector('video')?.currentTime > 0", what="video playing")

        # The image and the video note by their pictures, twice each; the video plays on.
        for note in (i, v):
            for dx, dy in ((-90, -60), (70, 40)):
                drag_by_the_picture(note, desktop, dx, dy)
                if note is v:
                    assert v.eval("document.querySelector('video').paused") is False

        # The text note by its bar, four times.
        for dx, dy in ((60, 40), (-30, 50), (80, -20), (-50, -30)):
            x, y, w, h = t.geometry()
            t.show_bar()
            drag(t, (x + 40, y + h - 10), (x + 40 + dx, y + h - 10 + dy))
            wait_until(lambda: t.geometry() == (x + dx, y + dy, w, h), what=f"text moved by {dx}, {dy}")
            wait_stored(desktop, lambda s: (s["t1"]["x"], s["t1"]["y"]) == (x + dx, y + dy), "text place stored")

        # Four edges and two corners in a row.
        for where, cursor, (cx, cy, cw, ch) in EDGE_DRAGS:
            x, y, w, h = t.geometry()
            if where.startswith("south"):
                t.show_bar()  # the bottom edge lies in the bar, which the pointer brings up
            px, py = edge_point(where, w, h)
            t.xdo("mousemove", x + px, y + py)
            assert wait_until(lambda: cursor_at(t, px, py) == cursor, what=f"{cursor} pointer")
            # A drag from the top or left moves that edge; the window's other edges stay.
            dx = cx if "west" in where else cw
            dy = cy if "north" in where else ch
            drag(t, (x + px, y + py), (x + px + dx, y + py + dy))
            want = (x + cx, y + cy, w + cw, h + ch)
            wait_until(lambda: t.geometry() == want, what=f"resized from {where}")
            wait_stored(desktop, lambda s: tuple(s["t1"][k] for k in "xywh") == want, f"{where} size stored")

        # The first click into the text after all of it places the caret, and the keys arrive.
        t.focus_editor()
        t.xdo("type", "--delay", "30", "after the drags")
        wait_stored(desktop, lambda s: "after the drags" in s["t1"]["contentHTML"], "typed text stored")
        t.screenshot("note-after-drags.png")
    finally:
        program.close()


def test_the_bar_buttons_win_over_the_edges(desktop):
    program, n = open_note(desktop, text_note())
    try:
        n.show_bar()
        # The close button's own pixels next to the right and bottom edges still reach the button.
        hit = n.eval("""(() => { const r = document.querySelector('.close').getBoundingClientRect();
            return document.elementFromPoint(r.right - 1, r.bottom - 1).closest('.close') !== null; })()""")
        assert hit
    finally:
        program.close()


def test_an_image_note_keeps_its_proportion_after_an_edge_drag(desktop):
    image = {"id": "i1", "kind": "image", "x": 200, "y": 150, "w": 300, "h": 150, "z": 1, "createdAt": 1,
             "updatedAt": 1, "aspectRatio": 2}
    program, n = open_note(desktop, image)
    try:
        gx, gy, w, h = n.geometry()
        n.xdo("mousemove", gx + w - 2, gy + h // 3)
        assert wait_until(lambda: cursor_at(n, w - 2, h // 3) == "e-resize", what="e-resize pointer")
        drag(n, (gx + w - 2, gy + h // 3), (gx + w - 2 + 100, gy + h // 3))
        # The width the user chose stays, and the height follows the picture.
        wait_until(lambda: n.geometry()[2:] == (400, 200), what="proportion kept")
        wait_stored(desktop, lambda s: (s["i1"]["w"], s["i1"]["h"]) == (400, 200), "size stored")
    finally:
        program.close()


def test_tab_in_the_editor_loses_neither_keys_nor_the_note(desktop):
    program, n = open_note(desktop, text_note())
    try:
        n.focus_editor()
        n.xdo("type", "--delay", "30", "abc")
        # Into the hidden bar, three Tabs and a Space would press the close button.
        for key in ("Tab", "Tab", "Tab", "space"):
            n.xdo("key", key)
        n.xdo("type", "--delay", "30", "def")
        wait_stored(desktop, lambda s: "t1" in s and "abc" in s["t1"]["contentHTML"] and "def" in s["t1"]["contentHTML"],
                    "keys after Tab kept")
        assert n.eval("document.activeElement === document.querySelector('.editor')")
        assert n._find() is not None
    finally:
        program.close()


def contents(desktop):
    notes = wait_stored(desktop, lambda s: "t1" in s, "note stored")
    return notes["t1"]["contentHTML"]


def ticked(note):
    return note.eval("document.querySelector('.editor input').checked")


BOX = '<input type="checkbox">&nbsp;'
TICKED = '<input type="checkbox" checked="">&nbsp;'


@pytest.mark.parametrize("what, before, edit, after, undone", [
    ("typing", "<div>keep</div>", [("key", "ctrl+End"), ("type", " word")], "<div>keep word</div>", None),
    ("formatting", "<div>keep</div>", [("key", "ctrl+a"), ("key", "ctrl+b")], "<div><b>keep</b></div>", None),
    # Undo takes the command back to the text that was typed for it.
    ("a slash command", "<div>keep</div>", [("key", "ctrl+End"), ("type", "/todo ")], f"<div>keep{BOX}</div>",
     "<div>keep/todo</div>"),
    ("a checkbox", f"{BOX}milk", [("click", "box")], f"{TICKED}milk", None),
])
def test_undo_and_redo_are_saved(desktop, what, before, edit, after, undone):
    program, n = open_note(desktop, text_note(html=before))
    try:
        n.focus_editor()
        for kind, arg in edit:
            if kind == "click":
                n.click(".editor input")
            elif kind == "key":
                n.xdo("key", arg)
            else:
                n.xdo("type", "--delay", "40", arg)
        wait_stored(desktop, lambda s: s["t1"]["contentHTML"] == after, f"{what} stored")
        undone = undone or before
        n.xdo("key", "ctrl+z")
        wait_stored(desktop, lambda s: s["t1"]["contentHTML"] == undone, f"{what} undone and stored")
        if what == "a checkbox":
            assert ticked(n) is False
        n.xdo("key", "ctrl+shift+z")
        wait_stored(desktop, lambda s: s["t1"]["contentHTML"] == after, f"{what} redone and stored")
        n.xdo("key", "ctrl+z")
        wait_stored(desktop, lambda s: s["t1"]["contentHTML"] == undone, f"{what} undone again")
        n.xdo("key", "ctrl+y")
        wait_stored(desktop, lambda s: s["t1"]["contentHTML"] == after, f"{what} redone by Ctrl+Y")
        if what == "a checkbox":
            assert ticked(n) is True
    finally:
        program.close()


@pytest.mark.parametrize("clipboard", [None, "from the clipboard"])
def test_a_middle_click_pastes_the_primary_selection_as_plain_text(desktop, clipboard):
    program, n = open_note(desktop, text_note(html="<div>note</div>"))
    try:
        n.focus_editor()
        # xclip stays behind to serve the selection: its output goes nowhere, so nothing waits for it.
        xclip = lambda sel, text: subprocess.run(["xclip", "-selection", sel], input=text,
                                                 text=True, env=desktop.env, stdout=subprocess.DEVNULL,
                                                 stderr=subprocess.DEVNULL, timeout=10, check=True)
        xclip("primary", "from primary")
        if clipboard:
            xclip("clipboard", clipboard)
        n.xdo("mousemove", *n.point(".editor div"))
        n.xdo("click", 2)
        wait_stored(desktop, lambda s: "from primary" in s["t1"]["contentHTML"], "primary selection pasted")
        assert "clipboard" not in contents(desktop)
    finally:
        program.close()


def test_html_dropped_from_another_program_is_stored_as_text(desktop):
    program, n = open_note(desktop, text_note(html="<div>note</div>"))
    source = None
    try:
        html = ('<p>dropped <b>words</b></p><iframe src="http://127.0.0.1:9/frame"></iframe>'
                '<object data="http://127.0.0.1:9/o"></object><form><input value="x"></form>')
        source = desktop._spawn(["/usr/bin/python3", str(Path(__file__).parent / "tools" / "drag_source.py"), "700", "150", html])
        found = wait_until(lambda: desktop.run(["xdotool", "search", "--onlyvisible", "--name", "drag-source"]).stdout.split(),
                           timeout=20, what="drag source window")
        sx, sy = [int(v) for v in desktop.run(["xdotool", "getwindowgeometry", "--shell", found[0]]).stdout
                  .split("X=")[1].replace("Y=", "").split()[:2]]
        tx, ty = n.point(".editor div")
        drag(n, (sx + 80, sy + 50), (tx + 10, ty), steps=20)
        wait_stored(desktop, lambda s: "dropped words" in s["t1"]["contentHTML"], "dropped text stored")
        stored = contents(desktop)
        for tag in ("<iframe", "<object", "<form", "<input", "<b>", "<p>"):
            assert tag not in stored, stored
        assert n.eval("document.querySelectorAll('.editor iframe, .editor object').length") == 0
    finally:
        if source:
            source.terminate()
        program.close()


def test_ctrl_shift_l_on_whole_lines_leaves_the_line_above(desktop):
    program, n = open_note(desktop, text_note(html="<div>above</div><div>one</div><div>two</div><div>three</div>"))
    try:
        n.focus_editor()
        n.click(".editor div:nth-child(2)")
        n.xdo("key", "Home")
        n.xdo("key", "shift+Down", "shift+Down", "shift+End")
        n.xdo("key", "ctrl+shift+l")
        html = wait_stored(desktop, lambda s: s["t1"]["contentHTML"].count("checkbox") == 3, "three boxes")["t1"]["contentHTML"]
        assert html.startswith("<div>above</div>"), html
        assert f"{BOX}one<br>{BOX}two<br>{BOX}three" in html, html
    finally:
        program.close()


def test_the_format_menu_and_its_popups_stay_inside_a_default_note(desktop):
    program, n = open_note(desktop, text_note(w=280, h=200, html="<div>メモの文字を選ぶ</div>"))
    try:
        n.open_format_menu()
        inside = """((sel) => [...document.querySelectorAll(sel)].every(e => { const r = e.getBoundingClientRect();
            return r.width > 0 && r.left >= 0 && r.right <= innerWidth && r.top >= 0 && r.bottom <= innerHeight; }))"""
        assert n.eval(f"{inside}('.ctx-menu button, .ctx-menu label')")
        n.screenshot("note-format-menu-default-size.png")
        n.click('.ctx-menu button[title="文字サイズ"]')
        n.program.wait_eval(n.label, "!!document.querySelector('.size-menu')", what="size grid")
        assert n.eval(f"{inside}('.size-menu button')")
        n.click('.ctx-menu button[title="リンク"]')
        n.program.wait_eval(n.label, "!!document.querySelector('.link-form')", what="link form")
        assert n.eval(f"{inside}('.link-form input, .link-form button')")
        n.screenshot("note-link-form-default-size.png")
    finally:
        program.close()
