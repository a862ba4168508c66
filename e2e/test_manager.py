"""The manager window in the real program, from a store of mixed notes: the tray opens it, the
search, sort and selection, row drags onto folders, folders made and deleted, new notes from its
buttons and from dropped files, and the URL request of a manager that is still being created."""
import json
import os
import re
import time
from pathlib import Path

import pytest

from harness import Program, wait_until
from tray import TrayWatcher

SHOTS = os.environ.get("PINORA_E2E_SHOTS")
TITLE = "Pinora マネージャー"
WATCH = "https://www.youtube.com/watch?v=dQw4w9WgXcQ"


def base(id, kind, updated, **extra):
    # Shown notes stand right of the manager's window, out of the way of its clicks.
    return {"id": id, "kind": kind, "x": 1140, "y": updated // 10, "w": 130, "h": 60, "z": 1,
            "createdAt": updated, "updatedAt": updated, **extra}


def mixed_store(desktop):
    """Six notes of the four kinds, all hidden but the newest (a shown note's window reports its
    place, which renews its `updatedAt` and so its place in the list), one whose file is gone,
    folders and tags."""
    home = desktop.home
    photo = home / "holiday-photo.png"
    thumb = home / "thumb-photo.png"
    for path, colour in ((photo, "red"), (thumb, "blue")):
        desktop.run(["convert", "-size", "64x48", f"xc:{colour}", str(path)], check=True)
    return {"first-launch-seen": True, "notes": [
        base("t-memo", "text", 1000, contentHTML="<div>りんごのメモ</div><div>二行目</div>", folder="仕事",
             tags=["買い物"], bgColor="rgba(255, 250, 220, 0.96)", hidden=True),
        base("t-hidden", "text", 2000, contentHTML="<b>バナナ</b>", hidden=True, x=300, y=200,
             bgColor="url(http://127.0.0.1:9/x)"),
        base("i-photo", "image", 3000, mediaPath=str(photo), mime="image/png", thumbPath=str(thumb),
             tags=["Photo"], hidden=True),
        base("v-gone", "video", 4000, mediaPath=str(home / "gone.mp4"), mime="video/mp4", hidden=True),
        base("e-talk", "embed", 5000, url=WATCH, embedKind="youtube", videoId="dQw4w9WgXcQ", title="講演",
             aspectRatio=16 / 9, hidden=True),
        base("t-plain", "text", 6000, contentHTML="<p>hello world</p>"),
    ]}


def write_store(desktop, store):
    desktop.data_dir.mkdir(parents=True, exist_ok=True)
    (desktop.data_dir / "notes.json").write_text(json.dumps(store, ensure_ascii=False, indent=2))


def stored(desktop):
    try:
        return json.loads((desktop.data_dir / "notes.json").read_text())
    except (OSError, ValueError):
        return None


def wait_stored(desktop, predicate, what):
    return wait_until(lambda: (lambda s: s if s is not None and predicate(s) else None)(stored(desktop)),
                      what=what)


def notes_of(store):
    return {n["id"]: n for n in store.get("notes", [])}


def program_windows(desktop, program):
    """Titles and geometries of the program's mapped windows: {X id: (title, x, y, w, h)}."""
    out = {}
    for line in desktop.run(["wmctrl", "-l", "-p", "-G"]).stdout.splitlines():
        f = line.split(None, 8)
        if len(f) >= 8 and int(f[2]) == program.proc.pid:
            out[int(f[0], 16)] = (f[8] if len(f) > 8 else "", int(f[3]), int(f[4]), int(f[5]), int(f[6]))
    return out


class Manager:
    """The manager window: its page through the probe, its X window through xdotool."""

    def __init__(self, desktop, program, total):
        self.desktop, self.program = desktop, program
        program.wait_eval("manager", "document.documentElement.dataset.pageReady || null", timeout=20)
        self.wait_counts(f"{total} / {total} 件")

        def find():
            ids = desktop.run(["xdotool", "search", "--onlyvisible", "--name", f"^{TITLE}$"]).stdout.split()
            return int(ids[0]) if ids else None
        self.xid = wait_until(find, timeout=15, what="manager window")
        self.activate()

    def activate(self):
        self.desktop.run(["xdotool", "windowactivate", "--sync", str(self.xid)])

    def eval(self, js):
        return self.program.eval("manager", js)

    def wait(self, js, what=None):
        return self.program.wait_eval("manager", js, what=what or js)

    def counts(self):
        return self.eval("document.querySelector('.counts').textContent.replace(/\\s+/g, ' ').trim()")

    def wait_counts(self, text):
        return wait_until(lambda: self.counts().startswith(text), timeout=20, what=f"counts {text}")

    def rows(self):
        return self.eval("[...document.querySelectorAll('.row')].map(r => r.dataset.noteId)")

    def selected(self):
        return self.eval("[...document.querySelectorAll('.row.selected')].map(r => r.dataset.noteId)")

    def origin(self):
        info = self.desktop.run(["xwininfo", "-id", str(self.xid)]).stdout
        num = lambda key: int(re.search(key + r":\s+(-?\d+)", info).group(1))
        return num("Absolute upper-left X"), num("Absolute upper-left Y")

    def point(self, selector):
        x, y = self.wait(f"""(() => {{ const e = document.querySelector({json.dumps(selector)});
            if (!e) return null; const r = e.getBoundingClientRect();
            return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)]; }})()""",
                         what=f"element {selector}")
        ox, oy = self.origin()
        return ox + x, oy + y

    def xdo(self, *args):
        r = self.desktop.run(["xdotool", *map(str, args)])
        assert r.returncode == 0, r.stderr

    def click(self, selector, *modifiers, button=1, repeat=1):
        self.xdo("mousemove", *self.point(selector))
        time.sleep(0.1)
        for m in modifiers:
            self.xdo("keydown", m)
        self.xdo("click", "--repeat", repeat, "--delay", 80, button)
        for m in modifiers:
            self.xdo("keyup", m)

    def type(self, text):
        self.xdo("type", "--delay", 30, text)

    def key(self, *keys):
        self.xdo("key", *keys)

    def drag(self, source, target):
        """A row drag with the main button, in small steps."""
        sx, sy = self.point(source)
        tx, ty = self.point(target)
        self.xdo("mousemove", sx, sy)
        self.xdo("mousedown", 1)
        for i in range(1, 16):
            self.xdo("mousemove", sx + (tx - sx) * i // 15, sy + (ty - sy) * i // 15)
            time.sleep(0.03)
        time.sleep(0.2)
        self.xdo("mousemove", tx, ty + 1)
        time.sleep(0.2)
        self.xdo("mouseup", 1)

    def screenshot(self, name):
        if SHOTS:
            Path(SHOTS).mkdir(parents=True, exist_ok=True)
            time.sleep(0.5)
            self.desktop.run(["import", "-window", "root", str(Path(SHOTS) / name)])


def show_manager(program):
    program.wait_eval("controller", "document.documentElement.dataset.pageReady || null", timeout=20)
    answer = program.call("controller", "event|emit", {"event": "tray-menu", "payload": "show_manager"})
    assert answer["ok"], answer


@pytest.fixture
def tray(desktop):
    t = TrayWatcher(desktop)
    yield t
    t.close()


@pytest.fixture
def tray_program(desktop, tray):
    """The program from the mixed store with its tray item, no manager open; yields the item."""
    write_store(desktop, mixed_store(desktop))
    program = Program(desktop)
    try:
        item = tray.wait_item(timeout=60)
        program.wait_eval("controller", "document.documentElement.dataset.pageReady || null", timeout=60)
        assert not any(g[0] == TITLE for g in program_windows(desktop, program).values())
        yield program, item
    finally:
        program.close()


@pytest.fixture
def mixed(desktop):
    write_store(desktop, mixed_store(desktop))
    program = Program(desktop)
    yield program
    program.close()


@pytest.fixture
def manager(desktop, mixed):
    show_manager(mixed)
    m = Manager(desktop, mixed, 6)
    wait_until(lambda: [g[0] for g in program_windows(desktop, mixed).values()].count("Pinora") == 1,
               what="the window of the shown note")
    return m


def test_tray_opens_the_manager_that_finds_sorts_selects_and_focuses(desktop, tray, tray_program):
    program, item = tray_program
    tray.click(item, "マネージャー…")
    m = Manager(desktop, program, 6)
    (title, _, _, w, h), = [g for g in program_windows(desktop, program).values() if g[0] == TITLE]
    assert (w, h) == (960, 640)
    assert m.counts() == "6 / 6 件 ・欠損 1"
    # The windowed list draws its rows once it has measured the viewport.
    wait_until(lambda: m.rows() == ["t-plain", "e-talk", "v-gone", "i-photo", "t-hidden", "t-memo"], what="rows")
    # Stored markup shows as the editor's formatting, inert; a stored background that is no
    # colour is not applied.
    assert m.eval("document.querySelector('.row[data-note-id=t-memo] .text-thumb').inert") is True
    assert m.eval("getComputedStyle(document.querySelector('.row[data-note-id=t-hidden] .thumb')).backgroundImage") == "none"
    # The video's still cannot load offline: its box stays empty.
    m.wait("!document.querySelector('.row[data-note-id=e-talk] img')", what="still left out")
    m.screenshot("manager-list.png")

    m.click(".search")
    m.type("PHOTO")
    wait_until(lambda: m.rows() == ["i-photo"], what="search narrowed")
    assert m.counts().startswith("1 / 6 件")
    m.key("ctrl+a", "BackSpace")
    wait_until(lambda: len(m.rows()) == 6, what="search cleared")

    # Sort by name (the list box from the keyboard), then ascending.
    m.click(".toolbar .sort")
    time.sleep(0.5)
    m.key("Down", "Down", "Down", "Return")
    wait_until(lambda: m.eval("document.querySelector('.toolbar .sort').value") == "name", what="sort by name")
    m.click(".dir")
    wait_until(lambda: m.rows()[0] == "v-gone", what="ascending by name")
    names = m.eval("[...document.querySelectorAll('.row')].map(r => r.querySelector('.text-snippet, .filename').textContent)")
    assert names == ["gone.mp4", "hello world", "holiday-photo.png", "バナナ", "りんごのメモ二行目", "講演"]

    # A click, then a Shift+click: the range between them.
    rows = m.rows()
    m.click(f".row[data-note-id={rows[1]}] .meta")
    m.click(f".row[data-note-id={rows[3]}] .meta", "shift")
    wait_until(lambda: m.selected() == rows[1:4], what="range selected")
    assert m.eval("document.querySelector('.select-all input').indeterminate") is True

    # A double-click brings a hidden note's window back; its selection ends as it began.
    before = set(program_windows(desktop, program))
    m.click(".row[data-note-id=t-hidden] .meta", repeat=2)
    new = wait_until(lambda: set(program_windows(desktop, program)) - before, what="note window shown")
    (title, x, y, _, _), = [program_windows(desktop, program)[w] for w in new]
    assert (title, x, y) == ("Pinora", 300, 200)
    wait_stored(desktop, lambda s: "hidden" not in notes_of(s)["t-hidden"] or notes_of(s)["t-hidden"]["hidden"] is False,
                "shown note stored")
    assert m.selected() == rows[1:4]


def test_a_double_click_with_nothing_selected_lands_on_its_row(desktop, mixed, manager):
    """The first click selects the row and brings the bar; the second click still lands on the
    row, and the note's window comes back."""
    m = manager
    point = m.point(".row[data-note-id=t-hidden] .meta")
    before = set(program_windows(desktop, mixed))
    m.xdo("mousemove", *point)
    time.sleep(0.1)
    m.xdo("click", "--repeat", 2, "--delay", 80, 1)
    new = wait_until(lambda: set(program_windows(desktop, mixed)) - before, what="note window shown")
    (title, x, y, _, _), = [program_windows(desktop, mixed)[w] for w in new]
    assert (title, x, y) == ("Pinora", 300, 200)
    m.wait("!!document.querySelector('.bulk.idle')", what="no bar once the double-click is over")
    assert m.selected() == []
    # The first row lies next to the bar.
    first = m.rows()[0]
    m.click(f".row[data-note-id={first}] .meta", repeat=2)
    m.wait("!!document.querySelector('.bulk.idle')", what="no bar after the first row's double-click")
    assert m.selected() == []
    # ... and that note's window is brought forward all the same.
    note = notes_of(stored(desktop))[first]
    xid = wait_until(lambda: next((w for w, (t, x, y, _, _) in program_windows(desktop, mixed).items()
                                   if (t, x, y) == ("Pinora", note["x"], note["y"])), None), what="its note window")
    wait_until(lambda: int(desktop.run(["xprop", "-root", "_NET_ACTIVE_WINDOW"]).stdout.split()[-1], 16) == xid,
               what="the first row's note brought forward")


def test_rows_dragged_onto_folders_and_folders_made_and_deleted(desktop, mixed, manager):
    m = manager
    m.drag(".row[data-note-id=i-photo] .meta", '.folder-item[data-entry=folder][data-folder="仕事"]')
    wait_stored(desktop, lambda s: notes_of(s)["i-photo"].get("folder") == "仕事", "dragged into a folder")
    # The press that began the drag selects no text on its way.
    assert m.eval("getSelection().toString()") == ""
    assert m.eval("document.querySelector('.folder-item[data-folder=\"仕事\"] .folder-count').textContent") == "2"
    assert m.eval("!!document.querySelector('.drag-ghost, .drop-target')") is False
    # The click that a drag's release makes is swallowed; the next one selects.
    assert m.selected() == []
    m.click(".row[data-note-id=i-photo] .meta")
    wait_until(lambda: m.selected() == ["i-photo"], what="click after a drag")

    m.drag(".row[data-note-id=t-memo] .meta", ".folder-item[data-entry=unsorted]")
    wait_stored(desktop, lambda s: "folder" not in notes_of(s)["t-memo"], "dragged out of every folder")
    m.drag(".row[data-note-id=t-plain] .meta", ".folder-item[data-entry=all]")
    time.sleep(0.6)
    assert "folder" not in notes_of(stored(desktop))["t-plain"]

    # "+" with a name between spaces; the refused name of a fixed entry makes no folder.
    m.click(".folder-add")
    m.wait("document.activeElement === document.querySelector('.folder-input-row input')")
    m.type("  Travel  ")
    m.key("Return")
    m.wait("document.querySelector('.folder-item.active')?.dataset.folder === 'Travel'")
    assert m.counts().startswith("0 / 6 件")
    wait_stored(desktop, lambda s: s.get("folders") == ["Travel"], "folder stored")

    m.program.close()
    program = Program(desktop)
    try:
        show_manager(program)
        m = Manager(desktop, program, 6)
        m.wait("!!document.querySelector('.folder-item[data-folder=Travel]')")
        assert m.eval("document.querySelector('.folder-item[data-folder=Travel] .folder-count').textContent") == "0"
        # Right click deletes after the question (Return answers yes).
        m.click(".folder-item[data-folder=Travel]", button=3)
        time.sleep(1)
        m.key("Return")
        wait_stored(desktop, lambda s: s.get("folders") == [], "folder deleted")
        m.wait("!document.querySelector('.folder-item[data-folder=Travel]')")
        # Deleting a folder that notes name makes them unsorted everywhere.
        m.activate()
        m.click('.folder-item[data-folder="仕事"]', button=3)
        time.sleep(1)
        m.key("Return")
        wait_stored(desktop, lambda s: "folder" not in notes_of(s)["i-photo"], "notes of a deleted folder unsorted")
        m.wait("!document.querySelector('.folder-item[data-entry=folder]')")
    finally:
        program.close()


def test_new_notes_from_the_manager_buttons(desktop, mixed, manager):
    m = manager
    before = set(program_windows(desktop, mixed))
    m.click(".new-btn:nth-of-type(1)")
    new_note = wait_until(lambda: (lambda n: n.pop() if len(n) == 1 else None)(
        set(program_windows(desktop, mixed)) - before), what="new note window")
    # It opens in sight, above the manager that made it, though it does not take the focus.
    stacking = lambda: [int(w, 16) for w in re.findall(
        r"0x[0-9a-f]+", desktop.run(["xprop", "-root", "_NET_CLIENT_LIST_STACKING"]).stdout)]
    wait_until(lambda: stacking().index(new_note) > stacking().index(m.xid), what="new note above the manager")
    s = wait_stored(desktop, lambda s: len(s["notes"]) == 7, "text note stored")
    assert s["notes"][-1]["kind"] == "text" and s["notes"][-1]["w"] == 280
    m.wait_counts("7 / 7 件")

    m.activate()
    m.click(".new-btn:nth-of-type(3)")
    m.wait("document.activeElement?.type === 'url'")
    m.type(WATCH.replace("dQw4w9WgXcQ", "abcdefghijk"))
    m.key("Return")
    s = wait_stored(desktop, lambda s: len(s["notes"]) == 8, "web-video note stored")
    embed = s["notes"][-1]
    assert (embed["kind"], embed["videoId"], embed["embedKind"], embed["w"], embed["h"]) == \
        ("embed", "abcdefghijk", "youtube", 480, 270)
    m.wait("!document.querySelector('.url-form-row')")
    # The new note's window takes the focus when it maps: the next typing waits for it.
    wait_until(lambda: len(set(program_windows(desktop, mixed)) - before) == 2, what="web-video note window")

    # Another address: the message, and the row keeps its text.
    m.activate()
    m.click(".new-btn:nth-of-type(3)")
    m.wait("document.activeElement?.type === 'url'")
    windows = set(program_windows(desktop, mixed))
    m.type("https://example.com/video")
    m.key("Return")
    dialog = wait_until(lambda: set(program_windows(desktop, mixed)) - windows, what="message shown")
    assert m.eval("document.querySelector('.url-form-row input').value") == "https://example.com/video"
    for xid in dialog:
        desktop.run(["xdotool", "windowactivate", "--sync", str(xid)])
        desktop.run(["xdotool", "key", "Return"])
    wait_until(lambda: not (set(program_windows(desktop, mixed)) & dialog), what="message closed")
    m.activate()
    m.click(".url-form-row input")
    m.key("Escape")
    m.wait("!document.querySelector('.url-form-row')")
    assert len(stored(desktop)["notes"]) == 8


def test_files_dropped_on_the_manager_make_media_notes(desktop, mixed, manager):
    m = manager
    files = [desktop.home / "drop one.png", desktop.home / "drop-two.png", desktop.home / "notes.txt"]
    for f in files[:2]:
        desktop.run(["convert", "-size", "32x32", "xc:green", str(f)], check=True)
    files[2].write_text("not a picture")
    ox, oy = m.origin()

    def held_over():
        m.wait("!!document.querySelector('.manager.drag-over .drop-overlay')", what="drop overlay")
        m.screenshot("manager-drop.png")
    s = desktop.drag_files(files, ox + 500, oy + 300,
                           lambda: (s := stored(desktop)) and len(s["notes"]) == 8 and s, over=held_over)
    paths = sorted(n["mediaPath"] for n in s["notes"][6:])
    assert paths == sorted(str(f) for f in files[:2])
    m.wait_counts("8 / 8 件")
    assert m.eval("!!document.querySelector('.drop-overlay')") is False
    time.sleep(1)
    assert len(stored(desktop)["notes"]) == 8  # the text file made nothing


def test_url_request_from_the_tray_opens_the_row_of_a_new_manager(desktop, tray, tray_program):
    program, item = tray_program
    tray.click(item, "新規メディア付箋 (URL)…")
    m = Manager(desktop, program, 6)
    m.wait("!!document.querySelector('.url-form-row')", what="URL row open")
    m.wait("document.activeElement === document.querySelector('.url-form-row input')", what="URL input focused")


LONG_TAG = ("とても長いタグ名" * 8)[:60]
LONG_FOLDER = ("長いフォルダ名" * 9)[:60]


def many_store(count=140):
    """Hidden text notes, the newest last: every seventh also tagged with a 60-character tag,
    every fifth in a folder of a 60-character name."""
    return {"first-launch-seen": True, "notes": [
        base(f"t{i:03d}", "text", 1000 + i * 10, contentHTML=f"<div>メモ {i} memo-{i:03d}</div>", hidden=True,
             tags=["買い物", LONG_TAG] if i % 7 == 0 else ["仕事"], folder=LONG_FOLDER if i % 5 == 0 else "仕事")
        for i in range(count)]}


@pytest.fixture
def many(desktop):
    write_store(desktop, many_store())
    program = Program(desktop)
    show_manager(program)
    yield Manager(desktop, program, 140)
    program.close()


# Texts of the manager's controls that take more than one line box.
BROKEN_LABELS = """(() => {
    const broken = [];
    for (const bar of document.querySelectorAll('.toolbar, .bulk, .list-header, .footer, .sidebar')) {
        const walker = document.createTreeWalker(bar, NodeFilter.SHOW_TEXT);
        for (let t = walker.nextNode(); t; t = walker.nextNode()) {
            if (!t.textContent.trim() || t.parentElement.closest('select')) continue;
            const range = document.createRange();
            range.selectNodeContents(t);
            const lines = new Set([...range.getClientRects()].filter(r => r.width > 0).map(r => Math.round(r.top)));
            if (lines.size > 1) broken.push(t.textContent.trim());
        }
    }
    return broken; })()"""

ROWS_IN_VIEW = """(() => { const l = document.querySelector('.list').getBoundingClientRect();
    return [...document.querySelectorAll('.row')].filter(e => { const r = e.getBoundingClientRect();
        return r.top >= l.top - 1 && r.bottom <= l.bottom + 1; }).length; })()"""


ROW_TOP = "(id => Math.round(document.querySelector(`.row[data-note-id=\"${id}\"]`).getBoundingClientRect().top))"


def test_a_quick_second_click_after_the_first_selection_lands_on_the_row_aimed_at(desktop, many):
    """The first selection brings the bulk bar: the rows stay where they are, so a Ctrl+click
    right after it, or the second click of a double-click a little too slow to be one, hits the
    row the pointer is on."""
    m = many
    wait_until(lambda: len(m.rows()) > 5, what="rows drawn")
    rows = m.rows()
    for round, (first, second) in enumerate([(0, 1), (2, 0), (1, 3), (3, 2), (0, 4)]):
        a, b = rows[first], rows[second]
        pa, pb = m.point(f'.row[data-note-id="{a}"] .meta'), m.point(f'.row[data-note-id="{b}"] .meta')
        top = m.eval(f"{ROW_TOP}({json.dumps(b)})")
        m.xdo("mousemove", *pa, "click", 1, "mousemove", *pb, "keydown", "ctrl", "click", 1, "keyup", "ctrl")
        wait_until(lambda: sorted(m.selected()) == sorted([a, b]), timeout=5, what=f"round {round}: {a} and {b} selected")
        assert m.eval(f"{ROW_TOP}({json.dumps(b)})") == top
        m.xdo("mousemove", *pa, "click", 1, "sleep", "0.5", "mousemove", *pb, "click", 1)
        wait_until(lambda: m.selected() == [], what=f"round {round}: the selection cleared")
        # The same row clicked twice, 600 ms apart: selected, then not, and nothing else.
        time.sleep(0.5)
        m.xdo("mousemove", *pb, "click", 1, "sleep", "0.6", "click", 1)
        time.sleep(0.5)
        assert m.selected() == [], f"round {round}"
        assert m.eval(f"{ROW_TOP}({json.dumps(b)})") == top


# The manager's controls in its bars, each tagged for the probe: [key, bar, text, kind, disabled].
BAR_CONTROLS = """(() => {
    const out = [];
    for (const bar of ['.toolbar', '.bulk', '.list-header', '.footer']) {
        const root = document.querySelector(bar);
        const found = [...root.querySelectorAll('button, select, input, label')].filter(e =>
            !e.closest('.palette, .folder-menu, .menu, .tag-editor, .bar-more-menu') && !e.classList.contains('bar-more')
            && !(e.tagName === 'INPUT' && e.closest('label')));
        found.forEach((e, i) => {
            e.dataset.probeControl = bar + ':' + i;
            out.push([bar + ':' + i, bar, e.textContent.trim() || e.placeholder || e.title, e.tagName.toLowerCase(),
                      !!e.disabled]);
        });
    }
    return out; })()"""

# Records the control that each press reaches.
PRESS_LOG = """window.__pressed = []; document.addEventListener('mousedown', e => {
    const c = e.target.closest('[data-probe-control]'); window.__pressed.push(c ? c.dataset.probeControl : null); }, true); 0"""


def test_every_control_is_clicked_with_the_mouse_at_640x400(desktop, many):
    """Each bar keeps to one line at 640 x 400; what does not fit is in its "…" menu. Every control
    is clicked there with the pointer, with three rows in view and no text broken."""
    m = many
    dialogs_before = len(m.program.dialogs())
    m.xdo("windowmove", m.xid, 0, 0)
    m.xdo("windowsize", m.xid, 640, 400)
    m.wait("innerWidth === 640 && innerHeight === 400 || null", what="window at 640 x 400")
    wait_until(lambda: len(m.rows()) > 3, what="rows drawn")
    m.click('.row[data-note-id="t139"] .meta')
    m.wait("!document.querySelector('.bulk.idle') || null", what="bulk bar")
    time.sleep(0.3)
    assert m.eval(BROKEN_LABELS) == []
    assert m.eval(ROWS_IN_VIEW) >= 3
    assert m.eval("document.documentElement.scrollWidth") == 640
    assert m.eval("""[...document.querySelectorAll('.toolbar, .bulk, .list-header, .footer')]
        .every(b => b.getBoundingClientRect().right <= innerWidth && b.scrollWidth <= b.clientWidth)""") is True
    m.screenshot("manager-640x400.png")
    controls = m.eval(BAR_CONTROLS)
    m.eval(PRESS_LOG)
    windows = set(program_windows(desktop, m.program))
    # The list header's select-all ends the selection, and "選択解除" the bulk bar's: both come last.
    last = lambda c: ("全選択", "選択解除").index(c[2]) + 1 if c[2] in ("全選択", "選択解除") else 0
    reached_in_menu = []
    for key, bar, text, kind, disabled in sorted(controls, key=last):
        selector = f'[data-probe-control="{key}"]'
        in_menu = m.eval(f"!!document.querySelector({json.dumps(selector)}).closest('[data-off-line]')")
        if in_menu:
            m.click(f"{bar} > .bar-more")
            m.wait(f"!!document.querySelector('{bar}[data-more-open]') || null", what=f"the menu of {bar}")
            reached_in_menu.append(text)
        x, y = m.point(selector)
        ox, oy = m.origin()
        hit = m.eval(f"document.elementFromPoint({x - ox}, {y - oy})?.closest('[data-probe-control]')?.dataset.probeControl ?? null")
        assert hit == key, f"{text} ({bar}) is covered by {hit}"
        if not disabled:
            # Toggles and menu buttons twice, so that the state and the view are as before.
            twice = kind == "label" or text.endswith("▾") or text in ("↓", "↑")
            for _ in range(2 if twice else 1):
                count = len(m.eval("window.__pressed"))
                m.xdo("mousemove", x, y, "click", 1)
                wait_until(lambda: m.eval("window.__pressed").__len__() > count, timeout=5, what=f"press on {text}")
                assert m.eval("window.__pressed").pop() == key, text
                time.sleep(0.4)
                if kind == "select" or text == "+ URL":
                    m.key("Escape")
                    time.sleep(0.3)
            # A dialog, a file chooser or a new note's window: closed or moved out of the way.
            time.sleep(0.6)
            for xid in set(program_windows(desktop, m.program)) - windows:
                desktop.run(["xdotool", "windowactivate", "--sync", str(xid), "key", "Escape"])
                time.sleep(0.5)
                if xid in program_windows(desktop, m.program):
                    desktop.run(["xdotool", "windowmove", str(xid), "900", "500"])
            wait_until(lambda: len(m.program.dialogs()) == dialogs_before, what=f"dialogs of {text} closed")
            windows = set(program_windows(desktop, m.program))
            m.activate()
        if in_menu:
            m.click(f"{bar} > .bar-more")
            m.wait(f"!document.querySelector('{bar}[data-more-open]') || null", what=f"the menu of {bar} closed")
        if text == "全選択":
            m.click('.row[data-note-id="t139"] .meta')
            m.wait("!document.querySelector('.bulk.idle') || null", what="bulk bar again")
            m.eval(BAR_CONTROLS)  # the bar of the new selection is a new one
    # Some controls were in the menus, among them the ones the issue names.
    assert {"更新", "エクスポート", "インポート ▾"} <= {t.replace("↻ ", "") for t in reached_in_menu}, reached_in_menu
    m.wait("!!document.querySelector('.bulk.idle') || null", what="selection cleared by 選択解除")


# Controls that lie outside the window and are in no "…" menu.
OUT_OF_REACH = """[...document.querySelectorAll('.toolbar, .bulk, .list-header, .footer')].flatMap(bar =>
    [...bar.querySelectorAll('button, select, input, label')].filter(e => !e.closest('[data-off-line], .bar-more-menu')
        && e.getClientRects().length > 0).filter(e => { const r = e.getBoundingClientRect();
        return r.left < 0 || r.top < 0 || r.right > innerWidth || r.bottom > innerHeight; })
    .map(e => e.textContent.trim() || e.placeholder))"""


@pytest.mark.parametrize("width, height", [(640, 561), (900, 561), (640, 480), (1000, 400)])
def test_every_size_down_to_640x400_keeps_three_rows_and_every_control_in_reach(desktop, many, width, height):
    m = many
    m.xdo("windowsize", m.xid, width, height)
    m.wait(f"innerWidth === {width} && innerHeight === {height} || null", what=f"window at {width} x {height}")
    wait_until(lambda: len(m.rows()) > 3, what="rows drawn")
    m.click('.row[data-note-id="t139"] .meta')
    m.wait("!document.querySelector('.bulk.idle') || null", what="bulk bar")
    time.sleep(0.3)
    assert m.eval(ROWS_IN_VIEW) >= 3
    assert m.eval(OUT_OF_REACH) == []
    assert m.eval(BROKEN_LABELS) == []


def test_a_pop_up_of_a_control_in_the_menu_opens_in_view(desktop, many):
    m = many
    m.xdo("windowsize", m.xid, 640, 400)
    m.wait("innerWidth === 640 && innerHeight === 400 || null", what="window at 640 x 400")
    wait_until(lambda: len(m.rows()) > 3, what="rows drawn")
    m.click('.row[data-note-id="t139"] .meta')
    m.click(".bulk > .bar-more")
    m.wait("!!document.querySelector('.bulk[data-more-open]') || null", what="the bulk bar's menu")
    m.click(".bulk .folder-toggle")
    m.wait("!!document.querySelector('.folder-menu') || null", what="folder menu")
    assert m.eval("""(() => { const r = document.querySelector('.folder-menu').getBoundingClientRect();
        return r.left >= 0 && r.top >= 0 && r.right <= innerWidth && r.bottom <= innerHeight; })()""") is True
    m.click(".folder-menu button")  # (フォルダなし)
    wait_stored(desktop, lambda s: "folder" not in notes_of(s)["t139"], "moved out of its folder from the menu")


def test_the_selected_row_stays_in_view_as_the_window_shrinks(desktop, many):
    m = many
    wait_until(lambda: len(m.rows()) > 3, what="rows drawn")
    last_in_view = m.eval("""(() => { const l = document.querySelector('.list').getBoundingClientRect();
        const rows = [...document.querySelectorAll('.row')].filter(e => e.getBoundingClientRect().bottom <= l.bottom + 1);
        return rows[rows.length - 1].dataset.noteId; })()""")
    m.click(f'.row[data-note-id="{last_in_view}"] .meta')
    wait_until(lambda: m.selected() == [last_in_view], what="the row selected")
    for width, height in ((800, 500), (640, 400)):
        m.xdo("windowsize", m.xid, width, height)
        m.wait(f"innerWidth === {width} && innerHeight === {height} || null", what=f"window at {width} x {height}")
        time.sleep(0.5)
        in_view = m.eval(f"""(() => {{ const l = document.querySelector('.list').getBoundingClientRect();
            const r = document.querySelector('.row[data-note-id="{last_in_view}"]')?.getBoundingClientRect();
            return !!r && r.top >= l.top - 1 && r.bottom <= l.bottom + 1; }})()""")
        assert in_view, f"{last_in_view} out of view at {width} x {height}"


def test_a_list_of_10000_notes_shows_where_the_user_is_before_any_scroll(desktop):
    write_store(desktop, many_store(10000))
    program = Program(desktop)
    try:
        show_manager(program)
        m = Manager(desktop, program, 10000)
        wait_until(lambda: len(m.rows()) > 3, what="rows drawn")
        scroller = "(" + LIST_SCROLLER + ")"
        # A scrollbar that takes its own room shows at all times, not only while scrolling.
        assert m.eval(f"{scroller}.offsetWidth - {scroller}.clientWidth") >= 8
        assert m.eval(f"{scroller}.scrollTop") == 0
        right, top = m.eval(f"(r => [Math.round(r.right), Math.round(r.top)])({scroller}.getBoundingClientRect())")
        ox, oy = m.origin()
        shot = desktop.tmp / "list.png"
        desktop.run(["import", "-window", "root", str(shot)], check=True)
        # Its thumb, at the top of the bar.
        pixel = desktop.run(["convert", str(shot), "-crop", f"1x1+{ox + right - 5}+{oy + top + 8}", "-format",
                             "%[hex:p{0,0}]", "info:"]).stdout.strip()
        assert pixel.upper().startswith("555555"), pixel
    finally:
        program.close()


def test_a_60_character_tag_or_folder_never_widens_a_control(desktop, many):
    m = many
    wait_until(lambda: len(m.rows()) > 3, what="rows drawn")
    lines = "new Set([...document.querySelector('.toolbar').children].map(e => Math.round(e.getBoundingClientRect().top))).size"
    before = m.eval(lines)
    # The tags sort by code units: the long one comes first.
    m.click(".toolbar .tag-filter")
    time.sleep(0.5)
    m.key("Down", "Return")
    wait_until(lambda: m.counts().startswith("20 / 140 件"), what="the long tag chosen")
    assert m.eval("document.querySelector('.toolbar .tag-filter').getBoundingClientRect().width") <= 160
    assert m.eval(lines) == before
    assert m.eval("document.querySelector('.toolbar .tag-filter').title") == "#" + LONG_TAG
    # In the list and the sidebar the names are cut too, each with its whole name as the tooltip.
    assert m.eval("""(() => { const heights = [...document.querySelectorAll('.row')].map(r => Math.round(r.getBoundingClientRect().height));
        return new Set(heights).size; })()""") == 1
    for selector, name in ((".row .tag:last-child", LONG_TAG), ('.row[data-note-id="t105"] .folder', LONG_FOLDER),
                           (f".folder-item[data-folder='{LONG_FOLDER}'] .folder-name", LONG_FOLDER)):
        title, fits = m.eval(f"""(() => {{ const e = document.querySelector({json.dumps(selector)});
            return [e.title, e.scrollWidth > e.clientWidth && getComputedStyle(e).textOverflow === 'ellipsis']; }})()""")
        assert (title, fits) == (name, True), selector
    assert m.eval(BROKEN_LABELS) == []


LIST_SCROLLER = "[...document.querySelectorAll('.list *')].find(e => e.scrollHeight > e.clientHeight + 50 && getComputedStyle(e).overflowY !== 'visible')"


def first_row_in_view(m):
    return m.eval("""(() => { const l = document.querySelector('.list').getBoundingClientRect();
        const rows = [...document.querySelectorAll('.row')].filter(e => e.getBoundingClientRect().top >= l.top - 1);
        rows.sort((a, b) => a.getBoundingClientRect().top - b.getBoundingClientRect().top);
        return rows[0] && rows[0].dataset.noteId; })()""")


@pytest.mark.parametrize("change, first, count", [
    ("search", "t139", "40 / 140 件"),
    ("folder", "t139", "112 / 140 件"),
    ("sort", "t000", "140 / 140 件"),
])
def test_another_search_folder_or_sort_shows_the_list_from_its_top(desktop, many, change, first, count):
    m = many
    wait_until(lambda: len(m.rows()) > 3, what="rows drawn")
    m.xdo("mousemove", *m.point(".list"))
    m.xdo("click", "--repeat", 20, "--delay", 30, 5)
    wait_until(lambda: m.eval(LIST_SCROLLER + ".scrollTop") > 600, what="list scrolled down")
    if change == "search":
        m.click(".search")
        m.type("memo-1")
    elif change == "folder":
        m.click(".folder-item[data-folder='仕事']")
    else:
        m.click(".toolbar .dir")
    wait_until(lambda: m.counts().startswith(count), what=count)
    wait_until(lambda: m.eval(LIST_SCROLLER + ".scrollTop") == 0, what="list at its top")
    assert first_row_in_view(m) == first
