"""The controller page in the real program: start-up from a stored note list, the tray's answers,
window-manager closes, hiding and showing, the first launch and the click-through hotkey."""
import json
import re
import time

import pytest

from harness import Program, wait_until
from test_manager import Manager
from test_manager_actions import click_text, select
from tray import TrayWatcher

ROLE_WAIT = 20


def note(id, x, y, w=280, h=200, **extra):
    return {"id": id, "kind": "text", "x": x, "y": y, "w": w, "h": h, "z": 1, "createdAt": 1, "updatedAt": 1,
            "bgColor": "rgba(255, 250, 220, 0.96)", "contentHTML": f"<p>{id}</p>", **extra}


def write_store(desktop, store):
    desktop.data_dir.mkdir(parents=True, exist_ok=True)
    (desktop.data_dir / "notes.json").write_text(json.dumps(store, ensure_ascii=False, indent=2))


def read_store(desktop):
    return json.loads((desktop.data_dir / "notes.json").read_text())


def stored_notes(desktop):
    return {n["id"]: n for n in read_store(desktop)["notes"]}


def mapped_windows(desktop):
    """Managed, mapped windows: {X id: (x, y, w, h, title)}."""
    out = {}
    for line in desktop.run(["wmctrl", "-l", "-G"]).stdout.splitlines():
        f = line.split(None, 7)
        out[int(f[0], 16)] = (int(f[2]), int(f[3]), int(f[4]), int(f[5]), f[7] if len(f) > 7 else "")
    return out


def geometries(desktop, title="Pinora"):
    return sorted(g[:4] for g in mapped_windows(desktop).values() if g[4] == title)


def wm_state(desktop, xid):
    return desktop.run(["xprop", "-id", str(xid), "_NET_WM_STATE"]).stdout


def has_window(program, label):
    try:
        program.eval(label, "1")
        return True
    except RuntimeError as e:
        if "no such window" in str(e):
            return False
        raise


def started(program, labels=("controller",)):
    for label in labels:
        program.wait_eval(label, "document.documentElement.dataset.pageReady || null", timeout=ROLE_WAIT)


def tray(program, item):
    """The native tray's event: reaches every window's listeners like a menu click does."""
    answer = program.call("controller", "event|emit", {"event": "tray-menu", "payload": item})
    assert answer["ok"], answer


SEEN = {"first-launch-seen": True}


def test_start_from_stored_notes(desktop):
    write_store(desktop, {
        "notes": [
            note("pinned", 40, 60, alwaysOnTop=True),
            note("low", 400, 60, 300, 180, alwaysOnBottom=True),
            note("gone", 40, 400, hidden=True),
            note("folded", 400, 400, 320, 240, collapsed=True),
        ],
        "mode": {"zOrder": "bottom", "transparent": True},
        **SEEN,
    })
    program = Program(desktop)
    try:
        started(program, ["controller", "note-pinned", "note-low", "note-folded"])
        want = sorted([(40, 60, 280, 200), (400, 60, 300, 180), (400, 400, 320, 32)])
        wait_until(lambda: geometries(desktop) == want, what=f"note windows at {want}, got {geometries(desktop)}")
        assert not has_window(program, "note-gone")
        assert read_store(desktop)["mode"] == {"zOrder": "bottom", "transparent": False}
        # every note window at the bottom, the pinned one above all again; none is click-through
        by_geom = {g[:2]: xid for xid, g in mapped_windows(desktop).items()}
        wait_until(lambda: "_NET_WM_STATE_ABOVE" in wm_state(desktop, by_geom[(40, 60)]), what="pinned above")
        for pos in ((400, 60), (400, 400)):
            wait_until(lambda: "_NET_WM_STATE_BELOW" in wm_state(desktop, by_geom[pos]), what=f"{pos} below")
        assert stored_notes(desktop)["folded"]["h"] == 240
        # no manager on a later launch
        assert all(g[4] != "Pinora マネージャー" for g in mapped_windows(desktop).values())
    finally:
        program.close()


def test_tray_new_text_adds_a_note_with_a_window(desktop):
    write_store(desktop, {"notes": [note("a", 40, 60)], **SEEN})
    program = Program(desktop)
    try:
        started(program, ["controller", "note-a"])
        wait_until(lambda: len(geometries(desktop)) == 1, what="one note window")
        tray(program, "new_text")
        notes = wait_until(lambda: len(stored_notes(desktop)) == 2 and stored_notes(desktop), what="a second record")
        new = next(n for i, n in notes.items() if i != "a")
        assert re.fullmatch(r"[0-9a-f-]{36}[0-9a-z]{8}", new["id"])
        assert {k: new[k] for k in ("kind", "w", "h", "z", "bgColor", "contentHTML")} == {
            "kind": "text", "w": 280, "h": 200, "z": 1, "bgColor": "rgba(255, 250, 220, 0.96)", "contentHTML": ""}
        assert new["createdAt"] == new["updatedAt"]
        started(program, ["note-" + new["id"]])
        wait_until(lambda: (new["x"], new["y"], 280, 200) in geometries(desktop), what="the new note's window")
        # an unknown tray item does nothing
        tray(program, "no_such_item")
        time.sleep(0.5)
        assert len(stored_notes(desktop)) == 2
    finally:
        program.close()


def test_window_manager_close_deletes_the_note(desktop):
    write_store(desktop, {"notes": [note("a", 40, 60), note("b", 400, 60)], **SEEN})
    thumb_dir = desktop.tmp / "data" / "studio.kalvo.pinora" / "thumb"
    thumb_dir.mkdir(parents=True)
    (thumb_dir / "a.webp").write_bytes(b"RIFF")
    program = Program(desktop)
    try:
        started(program, ["controller", "note-a", "note-b"])
        xid = wait_until(lambda: next((x for x, g in mapped_windows(desktop).items() if g[:2] == (40, 60)), None),
                         what="window of a")
        desktop.run(["wmctrl", "-i", "-c", hex(xid)], check=True)
        wait_until(lambda: list(stored_notes(desktop)) == ["b"], what="record a deleted")
        wait_until(lambda: not has_window(program, "note-a"), what="window of a gone")
        wait_until(lambda: not (thumb_dir / "a.webp").exists(), what="thumbnail of a deleted")
        assert has_window(program, "note-b")
    finally:
        program.close()


def test_hide_all_then_show_all_keeps_every_note(desktop):
    write_store(desktop, {"notes": [note("a", 40, 60), note("b", 400, 60), note("h", 40, 400, hidden=True)], **SEEN})
    program = Program(desktop)
    try:
        started(program, ["controller", "note-a", "note-b"])
        wait_until(lambda: len(geometries(desktop)) == 2, what="two note windows")
        tray(program, "hide_all")
        wait_until(lambda: geometries(desktop) == [], what="every note window hidden")
        wait_until(lambda: all(n.get("hidden") is True for n in stored_notes(desktop).values()), what="all hidden")
        assert has_window(program, "note-a") and has_window(program, "note-b")
        tray(program, "show_all")
        wait_until(lambda: len(geometries(desktop)) == 3, what="three note windows")
        wait_until(lambda: all(n.get("hidden") is False for n in stored_notes(desktop).values()), what="all shown")
        assert sorted(stored_notes(desktop)) == ["a", "b", "h"]
    finally:
        program.close()


def stacking(desktop):
    """The managed windows from the bottom of the stack to its top."""
    out = desktop.run(["xprop", "-root", "_NET_CLIENT_LIST_STACKING"]).stdout
    return [int(x, 16) for x in re.findall(r"0x[0-9a-f]+", out)]


@pytest.mark.parametrize("order", ["bottom", "top"])
def test_notes_shown_again_keep_their_layers(desktop, order):
    """Every way of showing a note again gives it back the global order's layer, then its own pin,
    both chosen while the program runs (a layer the window was made with GTK gives back by itself)."""
    write_store(desktop, {"notes": [note("pin", 1000, 60, 200, 120), note("free", 1000, 400, 200, 120)],
                          "mode": {"zOrder": "normal", "transparent": False}, **SEEN})
    tray = TrayWatcher(desktop)
    program = Program(desktop)
    try:
        started(program, ["controller", "note-pin", "note-free"])
        menu = tray.wait_item()
        tray.click(menu, "マネージャー…")  # an ordinary window to stack against
        m = Manager(desktop, program, 2)
        ids = {g[:2]: x for x, g in mapped_windows(desktop).items()}
        pin, free = ids[(1000, 60)], ids[(1000, 400)]
        tray.click(menu, {"top": "最前面", "bottom": "最背面"}[order])
        select(m, "pin")
        click_text(m, ".bulk button", "📌 最前面")
        layer = {"pin": "_NET_WM_STATE_ABOVE", "free": "_NET_WM_STATE_ABOVE" if order == "top" else "_NET_WM_STATE_BELOW"}

        def layers_kept():
            states = {n: wm_state(desktop, x) for n, x in (("pin", pin), ("free", free))}
            stack = stacking(desktop)
            if not all(x in stack for x in (pin, free, m.xid)):
                return None
            above_manager = {n: stack.index(x) > stack.index(m.xid) for n, x in (("pin", pin), ("free", free))}
            return all(layer[n] in states[n] for n in states) and \
                "_NET_WM_STATE_BELOW" not in states["pin"] and above_manager == {"pin": True, "free": order == "top"}

        wait_until(layers_kept, what="layers before hiding")
        for _ in range(3):
            tray.click(menu, "全付箋非表示")
            wait_until(lambda: geometries(desktop) == [], what="every note window hidden")
            tray.click(menu, "全付箋表示")
            wait_until(lambda: len(geometries(desktop)) == 2, what="both note windows shown")
            wait_until(layers_kept, what=f"layers after showing again: {wm_state(desktop, pin)} {wm_state(desktop, free)}")
        # Hidden and shown again from the manager's list.
        for id in ("pin", "free"):
            select(m, id)
            click_text(m, ".bulk button", "隠す")
            wait_until(lambda: len(geometries(desktop)) == 1, what=f"{id} hidden")
            click_text(m, ".bulk button", "表示")
            wait_until(lambda: len(geometries(desktop)) == 2, what=f"{id} shown")
            wait_until(layers_kept, what=f"layers after the manager showed {id}")
    finally:
        program.close()
        tray.close()


def test_first_launch_opens_the_manager(desktop):
    program = Program(desktop)
    try:
        started(program)
        wait_until(lambda: [g for g in mapped_windows(desktop).values() if g[4] == "Pinora マネージャー"],
                   what="manager window")
        manager = next(g for g in mapped_windows(desktop).values() if g[4] == "Pinora マネージャー")
        assert manager[2:4] == (960, 640)
        assert read_store(desktop)["mode"] == {"zOrder": "normal", "transparent": False}
    finally:
        program.close()


def test_replacing_import_with_the_same_id_keeps_the_new_note(desktop):
    """The manager's replacing import sends the removal and then the addition of the same id."""
    write_store(desktop, {"notes": [note("a", 40, 60, thumbPath="/t/a.webp")], **SEEN})
    thumb_dir = desktop.tmp / "data" / "studio.kalvo.pinora" / "thumb"
    thumb_dir.mkdir(parents=True)
    (thumb_dir / "a.webp").write_bytes(b"RIFF")
    program = Program(desktop)
    try:
        started(program, ["controller", "note-a"])
        wait_until(lambda: geometries(desktop) == [(40, 60, 280, 200)], what="window of a")
        imported = note("a", 300, 200, thumbPath="/t/a.webp", contentHTML="<p>imported</p>")
        program.eval("controller", f"""
            window.__PINORA__.call("event|emit", {{event: "pn:mgr-remove-note", payload: {{id: "a"}}}});
            window.__PINORA__.call("event|emit", {{event: "pn:mgr-add-note", payload: {{note: {json.dumps(imported)}}}}}); 0""")
        wait_until(lambda: geometries(desktop) == [(300, 200, 280, 200)], what="the imported note's window")
        time.sleep(1.0)
        assert list(stored_notes(desktop)) == ["a"]
        assert stored_notes(desktop)["a"]["contentHTML"] == "<p>imported</p>"
        assert (thumb_dir / "a.webp").exists()
        assert program.wait_eval("note-a", "document.body.innerText.includes('imported') || null")
    finally:
        program.close()


def test_hotkey_toggles_click_through_once_per_press(desktop):
    write_store(desktop, {"notes": [note("a", 40, 60)], **SEEN})
    program = Program(desktop)
    try:
        started(program, ["controller", "note-a"])
        wait_until(lambda: len(geometries(desktop)) == 1, what="note window")
        # every change of click-through reaches the note windows once
        program.eval("note-a", """window.__toggles = [];
            window.__PINORA__.listen("pn:transparent-changed", (_n, p) => window.__toggles.push(p.on)); 0""")
        desktop.run(["xdotool", "key", "ctrl+shift+space"], check=True)
        wait_until(lambda: program.eval("note-a", "window.__toggles") == [True], what="click-through on")
        # saved once the windows have been told
        wait_until(lambda: read_store(desktop)["mode"]["transparent"] is True, what="click-through stored")
        # held for a while (auto-repeat): one more toggle only
        desktop.run(["xdotool", "keydown", "ctrl+shift+space"], check=True)
        time.sleep(1.5)
        desktop.run(["xdotool", "keyup", "ctrl+shift+space"], check=True)
        wait_until(lambda: program.eval("note-a", "window.__toggles") == [True, False], what="click-through off")
        time.sleep(1.0)
        assert program.eval("note-a", "window.__toggles") == [True, False]
        assert read_store(desktop)["mode"] == {"zOrder": "normal", "transparent": False}
    finally:
        program.close()
