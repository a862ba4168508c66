"""Note windows in the real program: the frame's bar, dragging, opacity, pin and close, and the
text editor's slash commands, shortcuts, paste and markup cleaning, driven by real input."""
import json
import os
import re
import subprocess
import time
from pathlib import Path

import pytest

from harness import Program, wait_until

SHOTS = os.environ.get("PINORA_E2E_SHOTS")


def text_note(id="t1", x=200, y=150, w=320, h=220, html="", **extra):
    return {"id": id, "kind": "text", "x": x, "y": y, "w": w, "h": h, "z": 1, "createdAt": 1, "updatedAt": 1,
            "bgColor": "rgba(255, 250, 220, 0.96)", "contentHTML": html, **extra}


def stored_notes(desktop):
    try:
        return {n["id"]: n for n in json.loads((desktop.data_dir / "notes.json").read_text())["notes"]}
    except (OSError, ValueError, KeyError):
        return None


def wait_stored(desktop, predicate, what):
    """Waits until notes.json holds notes for which `predicate` is true; returns them."""
    found = []

    def check():
        notes = stored_notes(desktop)
        if notes is not None and predicate(notes):
            found.append(notes)
            return True
        return False

    wait_until(check, timeout=10, what=what)
    return found[0]


class Note:
    """One note window: its page through the probe, its X window through xdotool."""

    def __init__(self, desktop, program, note_id):
        self.desktop, self.program, self.label = desktop, program, "note-" + note_id
        program.wait_eval(self.label, "document.documentElement.dataset.pageReady || null", timeout=20)
        self.xid = wait_until(self._find, timeout=15, what="mapped note window")
        # The page draws once its record has arrived.
        program.wait_eval(self.label, "!!document.querySelector('.note-shell')")
        # A note grows into place as it appears; points and sizes hold once it fills its window.
        program.wait_eval(self.label, """(() => { const r = document.querySelector('.note-shell').getBoundingClientRect();
            return Math.abs(r.width - innerWidth) < 0.5 && Math.abs(r.height - innerHeight) < 0.5; })()""",
                          what="appear animation over")

    def _find(self):
        ids = self.desktop.run(["xdotool", "search", "--onlyvisible", "--pid", str(self.program.proc.pid)]).stdout.split()
        return int(ids[0]) if len(ids) == 1 else None

    def geometry(self):
        info = self.desktop.run(["xwininfo", "-id", str(self.xid)]).stdout
        num = lambda key: int(re.search(key + r":\s+(-?\d+)", info).group(1))
        return num("Absolute upper-left X"), num("Absolute upper-left Y"), num("Width"), num("Height")

    def eval(self, js):
        return self.program.eval(self.label, js)

    def point(self, selector):
        """The screen point at the centre of the first element matching `selector`."""
        x, y = self.eval(f"""(() => {{ const r = document.querySelector({json.dumps(selector)}).getBoundingClientRect();
            return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)]; }})()""")
        gx, gy, _, _ = self.geometry()
        return gx + x, gy + y

    def xdo(self, *args):
        r = self.desktop.run(["xdotool", *map(str, args)])
        assert r.returncode == 0, r.stderr

    def click(self, selector):
        self.xdo("mousemove", *self.point(selector))
        self.xdo("click", 1)

    def show_bar(self):
        gx, gy, w, h = self.geometry()
        self.xdo("mousemove", gx + 40, gy + h - 10)
        self.program.wait_eval(self.label, "document.querySelector('.bar').classList.contains('visible')",
                               what="bar shown")

    def drag_bar(self):
        """Drags the note by its shown bar 150 px right and 80 px down, in steps, and lets go."""
        x0, y0, _, h = self.geometry()
        self.xdo("mousedown", 1)
        time.sleep(0.3)  # the window manager takes the move over
        for step in range(1, 11):
            self.xdo("mousemove", x0 + 40 + 15 * step, y0 + h - 10 + 8 * step)
            time.sleep(0.03)
        self.xdo("mouseup", 1)

    def focus_editor(self):
        self.click(".editor")
        self.program.wait_eval(self.label, "document.activeElement === document.querySelector('.editor')",
                               what="editor focused")

    def open_format_menu(self):
        """Selects the whole text and opens the format menu over it with the right button."""
        self.focus_editor()
        self.xdo("key", "ctrl+a")
        self.xdo("mousemove", *self.point(".editor div"))
        self.xdo("click", 3)  # a context-menu request over the selection opens the menu at the pointer
        self.program.wait_eval(self.label, "!!document.querySelector('.ctx-menu')", what="menu open")

    def net_state(self):
        return self.desktop.run(["xprop", "-id", str(self.xid), "_NET_WM_STATE"]).stdout

    def screenshot(self, name):
        if SHOTS:
            Path(SHOTS).mkdir(parents=True, exist_ok=True)
            time.sleep(0.5)  # fades and transitions settle first
            self.desktop.run(["import", "-window", "root", str(Path(SHOTS) / name)])

    def pixel(self, x, y):
        """The screen colour at (x, y) as (r, g, b)."""
        out = self.desktop.run(["import", "-window", "root", "-crop", f"1x1+{x}+{y}", "-depth", "8", "txt:-"]).stdout
        return tuple(int(v) for v in re.search(r"\((\d+),(\d+),(\d+)", out).groups())


def open_note(desktop, *notes):
    desktop.data_dir.mkdir(parents=True, exist_ok=True)
    (desktop.data_dir / "notes.json").write_text(
        json.dumps({"notes": list(notes), "first-launch-seen": True}, ensure_ascii=False))
    program = Program(desktop)
    return program, Note(desktop, program, notes[0]["id"])


@pytest.fixture
def note(desktop):
    program, n = open_note(desktop, text_note())
    yield n
    program.close()


def test_new_text_note_appears_at_its_record_place(desktop):
    desktop.data_dir.mkdir(parents=True, exist_ok=True)
    (desktop.data_dir / "notes.json").write_text(json.dumps({"first-launch-seen": True}))
    program = Program(desktop)
    try:
        program.wait_eval("controller", "document.documentElement.dataset.pageReady || null", timeout=20)
        assert program.call("controller", "event|emit", {"event": "tray-menu", "payload": "new_text"})["ok"]
        notes = wait_stored(desktop, lambda n: len(n) == 1, "the new note stored")
        rec = next(iter(notes.values()))
        n = Note(desktop, program, rec["id"])
        assert n.geometry() == (rec["x"], rec["y"], 280, 200)
        assert n.eval("document.querySelector('.bar .label').textContent.trim()") == "テキスト"
        assert n.eval("document.querySelector('.editor').innerHTML") == ""
    finally:
        program.close()


def test_a_start_of_many_notes_keeps_every_stored_place(desktop):
    # While the window manager frames a new window it may report it at 0,0 for a moment.
    notes = [text_note(id=f"n{i}", x=60 + (i % 4) * 300, y=60 + (i // 4) * 230, w=280, h=200) for i in range(12)]
    desktop.data_dir.mkdir(parents=True, exist_ok=True)
    (desktop.data_dir / "notes.json").write_text(json.dumps({"notes": notes, "first-launch-seen": True}))
    program = Program(desktop)
    try:
        for n in notes:
            program.wait_eval(f"note-{n['id']}", "!!document.querySelector('.editor')", timeout=60)
        time.sleep(3)  # a report of the start would be saved by now
        stored = stored_notes(desktop)
        assert {i: (r["x"], r["y"], r["updatedAt"]) for i, r in stored.items()} == \
            {n["id"]: (n["x"], n["y"], 1) for n in notes}
        ids = desktop.run(["xdotool", "search", "--onlyvisible", "--pid", str(program.proc.pid)]).stdout.split()
        places = set()
        for xid in ids:
            info = desktop.run(["xwininfo", "-id", xid]).stdout
            places.add(tuple(int(re.search(k + r":\s+(-?\d+)", info).group(1)) for k in ("Absolute upper-left X", "Absolute upper-left Y")))
        assert places == {(n["x"], n["y"]) for n in notes}
    finally:
        program.close()


def test_a_bottom_layer_note_is_below_from_the_moment_it_shows(desktop):
    desktop.data_dir.mkdir(parents=True, exist_ok=True)
    (desktop.data_dir / "notes.json").write_text(json.dumps(
        {"notes": [text_note(alwaysOnBottom=True)], "first-launch-seen": True}))
    program = Program(desktop)
    try:
        def first_visible():
            ids = desktop.run(["xdotool", "search", "--onlyvisible", "--pid", str(program.proc.pid)]).stdout.split()
            return ids and desktop.run(["xprop", "-id", ids[0], "_NET_WM_STATE"]).stdout
        assert "_NET_WM_STATE_BELOW" in wait_until(first_visible, timeout=20, interval=0.01, what="note shown")
    finally:
        program.close()


def test_stored_markup_is_cleaned_before_it_is_shown(desktop):
    html = ('<div>買い物<img src="x" onerror="window.pwned = 1"></div><div><input type="checkbox" checked="">&nbsp;牛乳'
            '</div><a href="javascript:window.pwned = 2">link</a><script>window.pwned = 3</script>')
    program, n = open_note(desktop, text_note(html=html))
    try:
        assert n.eval("document.querySelector('.editor').innerHTML") == (
            '<div>買い物</div><div><input type="checkbox" checked="">&nbsp;牛乳</div><a>link</a>')
        n.focus_editor()
        n.click("a")
        assert n.eval("String(window.pwned)") == "undefined"
    finally:
        program.close()


# A command that was the whole text leaves the web view's line break after its line (its edits keep
# the undo history whole).
@pytest.mark.parametrize("typed, stored", [
    ("/todo milk", '<input type="checkbox">&nbsp;milk<br>'),
    ("x/hr ", "x<hr><br>"),
    ("/h2 Big", '<span style="font-size: 22px; font-weight: bold;">\u200bBig</span><br>'),
    ("a/TODO b", "a/TODO b"),
])
def test_slash_commands(note, desktop, typed, stored):
    note.focus_editor()
    note.xdo("type", "--delay", "30", typed)
    wait_stored(desktop, lambda n: n["t1"]["contentHTML"] == stored, f"{typed!r} stored")


def test_ticking_a_checkbox_is_stored(desktop):
    program, n = open_note(desktop, text_note(html='<input type="checkbox">&nbsp;milk'))
    try:
        n.click('.editor input[type="checkbox"]')
        wait_stored(desktop, lambda s: s["t1"]["contentHTML"] == '<input type="checkbox" checked="">&nbsp;milk',
                    "ticked checkbox stored")
        n.click('.editor input[type="checkbox"]')
        wait_stored(desktop, lambda s: s["t1"]["contentHTML"] == '<input type="checkbox">&nbsp;milk',
                    "unticked checkbox stored")
    finally:
        program.close()


def test_ctrl_shift_3_over_a_selection_stores_18_px(note, desktop):
    note.focus_editor()
    note.xdo("type", "--delay", "30", "big")
    note.xdo("key", "ctrl+a")
    # On this keyboard Shift+3 gives "#": the digit's position counts.
    note.xdo("key", "ctrl+shift+3")
    wait_stored(desktop, lambda n: n["t1"]["contentHTML"] == '<span style="font-size: 18px;">big</span>',
                "18 px stored")


def test_ctrl_shift_l_turns_selected_lines_into_checkboxes(desktop):
    program, n = open_note(desktop, text_note(html="<div>牛乳</div><div>卵</div><div><br></div>"))
    try:
        n.focus_editor()
        n.xdo("key", "ctrl+a")
        n.xdo("key", "ctrl+shift+l")
        box = '<input type="checkbox">&nbsp;'
        # Two lines and the final blank one give two boxes joined by one break.
        notes = wait_stored(desktop, lambda s: f"{box}牛乳<br>{box}卵" in s["t1"]["contentHTML"], "checkbox lines stored")
        assert notes["t1"]["contentHTML"].count("checkbox") == 2
    finally:
        program.close()


def test_paste_of_rich_text_stores_plain_text(desktop):
    rich = '<b>bold</b> <span style="color: rgb(221, 34, 34);">red</span><div>end</div>'
    program, n = open_note(desktop, text_note(html=rich))
    try:
        n.focus_editor()
        # Copy the note's own formatted text (the clipboard then holds HTML and plain text), paste at the end.
        n.xdo("key", "ctrl+a")
        n.xdo("key", "ctrl+c")
        n.xdo("key", "ctrl+End")
        n.xdo("key", "ctrl+v")
        # The plain text only, its line break made by the editor as for typed text.
        wait_stored(desktop, lambda s: s["t1"]["contentHTML"] == rich.replace(
            "<div>end</div>", "<div>endbold red</div><div>end</div>"), "pasted plain text stored")
    finally:
        program.close()


def test_dragging_the_bar_moves_the_window_and_stores_the_position(note, desktop):
    x0, y0, _, _ = note.geometry()
    note.show_bar()
    note.drag_bar()
    wait_until(lambda: note.geometry()[:2] == (x0 + 150, y0 + 80), what="window moved")
    wait_stored(desktop, lambda n: (n["t1"]["x"], n["t1"]["y"]) == (x0 + 150, y0 + 80), "position stored")


def test_opacity_slider_fades_the_note_and_stores_it(note, desktop):
    note.show_bar()
    note.click(".opacity-btn")
    note.program.wait_eval(note.label, "!!document.querySelector('.opacity-popup')", what="popup open")
    # Home on the focused slider takes it to its minimum.
    note.click('.opacity-popup input[type="range"]')
    note.xdo("key", "Home")
    wait_stored(desktop, lambda n: n["t1"].get("opacity") == 0.2, "opacity stored")
    # The window fades the note: the page draws it opaque.
    assert note.eval("document.querySelector('.note').style.backgroundColor") == "rgb(255, 250, 220)"
    assert note.eval("document.querySelector('.opacity-val').textContent") == "20%"
    assert note.eval("document.querySelector('.opacity-btn').title") == "不透明度: 20%"
    note.screenshot("note-opacity-popup.png")


INSIDE_WINDOW = """((sel) => { const r = document.querySelector(sel).getBoundingClientRect();
    return r.left >= 0 && r.top >= 0 && r.right <= innerWidth && r.bottom <= innerHeight; })"""


# At the smallest size and in a narrow note the popup opens inside the window, and a real click at
# the slider's low end reaches it.
@pytest.mark.parametrize("w, h", [(120, 40), (200, 80)])
def test_the_opacity_popup_of_a_small_note_lies_inside_it_and_reaches_its_low_end(desktop, w, h):
    program, n = open_note(desktop, text_note(w=w, h=h))
    try:
        assert n.geometry()[2:] == (w, h)
        program.wait_eval(n.label, "document.getAnimations().length === 0", what="appear animation over")
        n.show_bar()
        n.click(".opacity-btn")
        program.wait_eval(n.label, "!!document.querySelector('.opacity-popup')", what="popup open")
        assert n.eval(INSIDE_WINDOW + "('.opacity-popup')") is True
        assert n.eval(INSIDE_WINDOW + "('.opacity-popup input')") is True
        x, y = n.eval("""(() => { const r = document.querySelector('.opacity-popup input').getBoundingClientRect();
            return [Math.round(r.left + 1), Math.round(r.top + r.height / 2)]; })()""")
        gx, gy, _, _ = n.geometry()
        n.xdo("mousemove", gx + x, gy + y)
        n.xdo("click", 1)
        wait_stored(desktop, lambda s: s["t1"].get("opacity") == 0.2, "the lowest opacity stored")
        assert n.eval("document.querySelector('.opacity-val').textContent") == "20%"
    finally:
        program.close()


# How a user closes a pop-up of a tiny note (the smallest height): it never covers its button.
POPUP_CLOSERS = ["Escape", "its button again", "a press in another window"]


OTHER_WINDOW = """import gi
gi.require_version("Gtk", "3.0")
from gi.repository import Gtk
w = Gtk.Window(title="other-window")
w.set_default_size(200, 120)
w.move(600, 150)
w.show_all()
Gtk.main()"""


@pytest.mark.parametrize("closer", POPUP_CLOSERS)
def test_the_opacity_popup_of_the_smallest_note_leaves_its_button_free_and_closes(desktop, closer):
    program, n = open_note(desktop, text_note(w=120, h=32))
    other = subprocess.Popen(["/usr/bin/python3", "-c", OTHER_WINDOW], env=desktop.env)
    try:
        other_xid = wait_until(lambda: desktop.run(["xdotool", "search", "--onlyvisible", "--name", "^other-window$"])
                               .stdout.split(), what="the other window")[0]
        program.wait_eval(n.label, "document.getAnimations().length === 0", what="appear animation over")
        for trial in range(3):
            n.show_bar()
            n.click(".opacity-btn")
            program.wait_eval(n.label, "!!document.querySelector('.opacity-popup')", what="popup open")
            x, y = n.point(".opacity-btn")
            gx, gy, _, _ = n.geometry()
            assert n.eval(f"document.elementFromPoint({x - gx}, {y - gy}).closest('.opacity-btn') !== null"), \
                f"trial {trial}: the popup covers its button"
            if closer == "Escape":
                n.xdo("key", "Escape")
            elif closer == "its button again":
                n.xdo("mousemove", x, y, "click", 1)
            else:
                n.xdo("mousemove", "--window", other_xid, 100, 60, "click", 1)
            program.wait_eval(n.label, "!document.querySelector('.opacity-popup')", what=f"trial {trial}: popup closed")
    finally:
        other.kill()
        program.close()


def test_a_faded_note_lets_the_desktop_through(desktop):
    # The window fades the note, so repaints cannot pile the alpha up; the page draws the cream
    # opaque and its own alpha (0.96) goes into the fade.
    program, n = open_note(desktop, text_note(opacity=0.2))
    try:
        gx, gy, _, _ = n.geometry()
        n.program.wait_eval(n.label, "document.getAnimations().length === 0", what="appear animation over")
        n.focus_editor()  # more paints
        n.xdo("type", "abc")
        wait_stored(desktop, lambda s: "abc" in s["t1"]["contentHTML"], "typed text stored")
        time.sleep(0.5)
        # Cream at 19.2 % over the grey desktop.
        a = 0.2 * 0.96
        expected = tuple(round(c * a + 128 * (1 - a)) for c in (255, 250, 220))
        pixel = n.pixel(gx + 200, gy + 100)
        assert all(abs(p - e) <= 3 for p, e in zip(pixel, expected)), (pixel, expected)
    finally:
        program.close()


def test_pin_keeps_the_note_above(note, desktop):
    note.show_bar()
    note.screenshot("note-bar.png")
    assert note.eval("document.querySelector('.pin').title") == "最前面に固定"
    note.click(".pin")
    wait_until(lambda: "_NET_WM_STATE_ABOVE" in note.net_state(), what="above")
    wait_stored(desktop, lambda n: n["t1"].get("alwaysOnTop") is True, "pin stored")
    assert note.eval("document.querySelector('.pin').textContent") == "●"
    note.click(".pin")
    wait_until(lambda: "_NET_WM_STATE_ABOVE" not in note.net_state(), what="no longer above")
    wait_stored(desktop, lambda n: n["t1"].get("alwaysOnTop") is False, "unpin stored")


def test_close_button_deletes_the_note(note, desktop):
    note.show_bar()
    note.click(".close")
    wait_stored(desktop, lambda n: n == {}, "note deleted")
    wait_until(lambda: note._find() is None and
               note.desktop.run(["xdotool", "search", "--onlyvisible", "--pid", str(note.program.proc.pid)]).stdout == "",
               what="window gone")


def test_format_menu_opens_under_a_selection_and_colours_it(desktop):
    program, n = open_note(desktop, text_note(html="<div>日本語のメモを書く</div>"))
    try:
        n.focus_editor()
        # Select the text with the mouse: press at its start, release at its end.
        sx, sy = n.point(".editor div")
        left = n.eval("Math.round(document.querySelector('.editor div').getBoundingClientRect().left)")
        gx, _, _, _ = n.geometry()
        n.xdo("mousemove", gx + left + 1, sy)
        n.xdo("mousedown", 1)
        n.xdo("mousemove", gx + left + 80, sy)
        n.xdo("mouseup", 1)
        n.program.wait_eval(n.label, "!!document.querySelector('.ctx-menu')", what="menu open")
        menu = n.eval("""(() => { const e = document.querySelector('.editor').getBoundingClientRect();
            const m = document.querySelector('.ctx-menu').getBoundingClientRect();
            return [Math.round(m.left - e.left), Math.round(m.top - e.top),
                    [...document.querySelectorAll('.ctx-menu > button, .ctx-menu > label, .ctx-menu > div > button')]
                      .map(b => b.title)]; })()""")
        assert menu[0] >= 4
        assert menu[2] == ["太字 (Ctrl+B)", "斜体 (Ctrl+I)", "下線 (Ctrl+U)", "取消線", "文字色", "マーカー",
                           "チェックボックス挿入", "文字サイズ", "リンク", "書式解除"]
        n.click('.ctx-menu button[title="文字サイズ"]')
        n.program.wait_eval(n.label, "!!document.querySelector('.size-menu')", what="size grid")
        n.screenshot("note-format-menu.png")
        mx, my = n.point(".ctx-menu .sep")
        assert n.pixel(mx - 6, my - 8) == (0x2a, 0x2a, 0x2a)
        n.click('.size-menu button:nth-child(7)')  # 24
        notes = wait_stored(desktop, lambda s: "font-size: 24px" in s["t1"]["contentHTML"], "size stored")
        assert re.fullmatch(r'<div><span style="font-size: 24px;">[^<]+</span>[^<]*</div>', notes["t1"]["contentHTML"])
        assert n.eval("!!document.querySelector('.ctx-menu')") is False
    finally:
        program.close()


@pytest.mark.parametrize("title, before, after", [
    ("太字 (Ctrl+B)", "<div>abc</div>", "<div><b>abc</b></div>"),
    ("マーカー", "<div>abc</div>", '<div><span style="background-color: rgb(255, 235, 59);">abc</span></div>'),
    ("書式解除", "<div><b><i>abc</i></b></div>", "<div>abc</div>"),
])
def test_menu_buttons_format_the_selection(desktop, title, before, after):
    program, n = open_note(desktop, text_note(html=before))
    try:
        n.open_format_menu()
        n.click(f'.ctx-menu button[title="{title}"]')
        wait_stored(desktop, lambda s: s["t1"]["contentHTML"] == after, f"{title} applied")
        assert n.eval("!!document.querySelector('.ctx-menu')") is False
    finally:
        program.close()


def test_link_form_refuses_a_script_address(desktop):
    program, n = open_note(desktop, text_note(html="<div>link me</div>"))
    try:
        n.focus_editor()
        n.xdo("key", "ctrl+a")
        gx, gy, _, _ = n.geometry()
        x, y = n.point(".editor div")
        n.xdo("mousemove", x, y)
        n.xdo("click", 3)
        n.program.wait_eval(n.label, "!!document.querySelector('.ctx-menu')", what="menu open")
        n.click('.ctx-menu button[title="リンク"]')
        n.program.wait_eval(n.label, "document.activeElement?.type === 'url'", what="address box focused")
        n.xdo("type", "--delay", "20", "javascript:alert(1)")
        n.xdo("key", "Return")
        time.sleep(0.5)  # nothing may change; give a wrong change the time to show
        assert n.eval("!!document.querySelector('.link-form')") is True
        assert n.eval("document.querySelector('.editor').innerHTML") == "<div>link me</div>"
        n.xdo("key", "ctrl+a")
        n.xdo("type", "--delay", "20", "https://example.com/")
        n.xdo("key", "Return")
        wait_stored(desktop, lambda s: s["t1"]["contentHTML"] == '<div><a href="https://example.com/">link me</a></div>',
                    "link stored")
    finally:
        program.close()
