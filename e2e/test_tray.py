"""The tray menu as a tray host sees it, its events and quitting."""
import json
import time

import pytest

from harness import Program, wait_until
from tray import TrayWatcher

LABELS = ["新規テキスト付箋", "新規メディア付箋 (ファイル)…", "新規メディア付箋 (URL)…", "マネージャー…", None,
          "クリックスルー: OFF", "最前面", "通常", "最背面", None, "全付箋表示", "全付箋非表示", None, "終了"]


@pytest.fixture
def tray(desktop):
    t = TrayWatcher(desktop)
    yield t
    t.close()


def test_menu_events_relabel_and_quit(desktop, tray, program):
    try:
        item = tray.wait_item()
        assert tray.prop(item, "Title") == "Pinora"
        assert [label for _, label in tray.menu(item)] == LABELS

        # The page learns of a choice through "tray-menu", once per choice. The controller sets the
        # click-through label as it starts; its page is marked ready once its start-up is done.
        program.wait_eval("controller", "document.documentElement.dataset.pageReady || null")
        program.eval("controller", """window.__trayEvents = [];
            window.__PINORA__.listen('tray-menu', (e, p) => window.__trayEvents.push(p)); 0""")
        tray.click(item, "新規テキスト付箋")
        assert program.wait_eval("controller", "window.__trayEvents.length ? window.__trayEvents : null") == ["new_text"]
        time.sleep(0.5)
        assert program.eval("controller", "window.__trayEvents") == ["new_text"]  # exactly one

        assert program.call("controller", "update_tray_menu_label",
                            {"itemId": "toggle_edit", "label": "クリックスルー: ON"}) == {"ok": True, "value": None}
        wait_until(lambda: "クリックスルー: ON" in [l for _, l in tray.menu(item)], what="relabelled item")
        assert program.call("controller", "update_tray_menu_label", {"itemId": "quit", "label": "x"}) == \
            {"ok": False, "error": "item not found"}
        assert program.call("controller", "update_tray_menu_label", {"itemId": "toggle_edit", "label": ""})["ok"]
        wait_until(lambda: "" in [l for _, l in tray.menu(item)], what="emptied item")

        # A store value set just before quitting is in the file afterwards.
        store = program.call("controller", "store|load", {"path": "notes.json"})["value"]["path"]
        program.call("controller", "store|set", {"path": store, "key": "probe", "value": {"a": 1}})
        tray.click(item, "終了")
        assert program.proc.wait(15) == 0
        saved = json.loads((desktop.data_dir / "notes.json").read_text())
        assert saved["probe"] == {"a": 1}
        assert "tray-menu" not in program.stderr()
    finally:
        program.close()


def test_commands_of_the_thumbnail_cache_ignore_their_body(desktop, program):
    program.wait_eval("controller", "!!window.__PINORA__")
    for body in ({}, {"extra": 1}, [1, 2], "text"):
        assert program.call("controller", "list_thumb_ids", body) == {"ok": True, "value": []}
        assert program.call("controller", "thumb_dir_size", body) == {"ok": True, "value": 0}
    program.eval("controller", """window.__PINORA__.call('list_thumb_ids', new Uint8Array([1, 2]))
        .then(v => window.__raw = {ok: true, value: v}, e => window.__raw = {ok: false, error: e}); 0""")
    assert program.wait_eval("controller", "window.__raw || null") == {"ok": True, "value": []}


def test_hotkey_switches_click_through_label_dimming_and_clicks(desktop, tray):
    now = int(time.time() * 1000)
    note = {"id": "h1", "kind": "text", "x": 300, "y": 200, "w": 280, "h": 200, "z": 1,
            "createdAt": now, "updatedAt": now, "contentHTML": "<div>hotkey</div>"}
    desktop.data_dir.mkdir(parents=True, exist_ok=True)
    (desktop.data_dir / "notes.json").write_text(json.dumps({"notes": [note], "first-launch-seen": True}))
    program = Program(desktop)
    try:
        item = tray.wait_item()
        # The controller marks its page ready once its hotkey and listeners are in place.
        program.wait_eval("controller", "document.documentElement.dataset.pageReady || null")
        program.wait_eval("note-h1", "document.documentElement.dataset.pageReady || null")
        program.eval("note-h1", "window.__downs = 0; document.addEventListener('mousedown', () => window.__downs++); 0")
        wait_until(lambda: desktop.run(["xdotool", "search", "--onlyvisible", "--pid", str(program.proc.pid)]).stdout,
                   what="the note shown")
        time.sleep(0.5)
        desktop.run(["xdotool", "mousemove", "400", "260", "click", "1"])
        wait_until(lambda: program.eval("note-h1", "window.__downs") == 1, what="a click on the note")

        desktop.run(["xdotool", "key", "ctrl+shift+space"], check=True)
        wait_until(lambda: "クリックスルー: ON" in [l for _, l in tray.menu(item)], what="label ON")
        wait_until(lambda: program.eval("note-h1", "!!document.querySelector('.dimmed')"), what="dimmed")
        desktop.run(["xdotool", "mousemove", "410", "270", "click", "1"])
        time.sleep(0.5)
        assert program.eval("note-h1", "window.__downs") == 1  # passed through

        desktop.run(["xdotool", "key", "ctrl+shift+space"], check=True)
        wait_until(lambda: "クリックスルー: OFF" in [l for _, l in tray.menu(item)], what="label OFF")
        wait_until(lambda: not program.eval("note-h1", "!!document.querySelector('.dimmed')"), what="not dimmed")
        desktop.run(["xdotool", "mousemove", "420", "280", "click", "1"])
        wait_until(lambda: program.eval("note-h1", "window.__downs") == 2, what="clicks reach the note again")
    finally:
        program.close()
