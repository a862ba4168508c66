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
    """The first click selects the row, which brings the bar above the list and moves the rows;
    the second click still lands on the row, and the note's window comes back."""
    m = manager
    point = m.point(".row[data-note-id=t-hidden] .meta")
    before = set(program_windows(desktop, mixed))
    m.xdo("mousemove", *point)
    time.sleep(0.1)
    m.xdo("click", "--repeat", 2, "--delay", 80, 1)
    new = wait_until(lambda: set(program_windows(desktop, mixed)) - before, what="note window shown")
    (title, x, y, _, _), = [program_windows(desktop, mixed)[w] for w in new]
    assert (title, x, y) == ("Pinora", 300, 200)
    m.wait("!document.querySelector('.bulk')", what="no bar once the double-click is over")
    assert m.selected() == []
    # On the first row, the second click would land on the bar's buttons.
    first = m.rows()[0]
    m.click(f".row[data-note-id={first}] .meta", repeat=2)
    m.wait("!document.querySelector('.bulk')", what="no bar after the first row's double-click")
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
