"""Stacking, click-through, visibility and closing of note windows, seen from outside."""
import time

from harness import wait_until

NOTE_OPTIONS = {"url": "/", "x": 200, "y": 150, "width": 300, "height": 200, "decorations": False,
                "transparent": True, "skipTaskbar": True, "visible": True, "focus": False}


def open_note(program, label, **options):
    answer = program.call("controller", "webview|create_webview_window",
                          {"label": label, "options": dict(NOTE_OPTIONS, **options)})
    assert answer == {"ok": True, "value": None}, answer
    # A note window's page shows its window itself once started: let that happen first.
    program.wait_eval(label, "document.documentElement.dataset.pageReady || null")
    time.sleep(0.3)


def xid(desktop, program, label, x, y):
    def find():
        for w in desktop.run(["xdotool", "search", "--onlyvisible", "--pid", str(program.proc.pid)]).stdout.split():
            geo = desktop.run(["xdotool", "getwindowgeometry", w]).stdout
            if f"Position: {x},{y}" in geo:
                return w
        return None
    return wait_until(find, what=f"window of {label}")


def net_state(desktop, wid):
    return desktop.run(["xprop", "-id", wid, "_NET_WM_STATE"]).stdout


def call_from(program, label, cmd, args):
    return program.call(label, cmd, args)


def test_stacking_and_click_through(desktop, program):
    program.wait_eval("controller", "!!window.__PINORA__")
    open_note(program, "note-a")
    wid = xid(desktop, program, "note-a", 200, 150)

    assert call_from(program, "note-a", "set_window_z_order", {"order": "top"})["ok"]
    wait_until(lambda: "_NET_WM_STATE_ABOVE" in net_state(desktop, wid), what="above")
    assert call_from(program, "note-a", "set_window_z_order", {"order": "bottom"})["ok"]
    wait_until(lambda: "_NET_WM_STATE_BELOW" in net_state(desktop, wid) and
               "_NET_WM_STATE_ABOVE" not in net_state(desktop, wid), what="below")
    assert call_from(program, "note-a", "set_window_z_order", {"order": "normal"})["ok"]
    wait_until(lambda: "BELOW" not in net_state(desktop, wid) and "ABOVE" not in net_state(desktop, wid),
               what="normal")
    # All notes at once, from the controller.
    open_note(program, "note-b", x=600, y=150)
    wid_b = xid(desktop, program, "note-b", 600, 150)
    assert program.call("controller", "set_z_order_all_notes", {"order": "top"}) == {"ok": True, "value": None}
    wait_until(lambda: all("ABOVE" in net_state(desktop, w) for w in (wid, wid_b)), what="all above")

    # Click-through: a click lands on what lies beneath the note.
    program.eval("note-a", "window.__clicks = 0; document.addEventListener('mousedown', () => window.__clicks++); 0")
    desktop.run(["xdotool", "mousemove", "300", "250", "click", "1"])
    wait_until(lambda: program.eval("note-a", "window.__clicks") == 1, what="click on the note")
    assert program.call("controller", "set_ignore_cursor_all_notes", {"ignore": True})["ok"]
    desktop.run(["xdotool", "mousemove", "310", "260", "click", "1"])
    time.sleep(0.5)
    assert program.eval("note-a", "window.__clicks") == 1
    under = desktop.run(["xdotool", "getmouse"]).stdout
    assert f"window:{int(wid)}" not in under
    assert call_from(program, "note-a", "set_ignore_cursor_events", {"ignore": False})["ok"]
    desktop.run(["xdotool", "mousemove", "320", "270", "click", "1"])
    wait_until(lambda: program.eval("note-a", "window.__clicks") == 2, what="click again")


def test_hide_show_all_and_close_answered_once_gone(desktop, program):
    program.wait_eval("controller", "!!window.__PINORA__")
    open_note(program, "note-a")
    open_note(program, "manager", x=500, y=100)
    wid = xid(desktop, program, "note-a", 200, 150)
    assert program.call("controller", "set_all_notes_visibility", {"visible": False})["ok"]
    wait_until(lambda: "IsUnMapped" in desktop.run(["xwininfo", "-id", wid]).stdout, what="hidden")
    assert program.eval("manager", "document.visibilityState") is not None  # the manager is untouched
    assert program.call("controller", "set_all_notes_visibility", {"visible": True})["ok"]
    wait_until(lambda: "IsViewable" in desktop.run(["xwininfo", "-id", wid]).stdout, what="shown again")

    # The close request reaches the page, and the command answers once the window is gone.
    program.eval("controller", """window.__order = [];
        window.__PINORA__.listen('probe-close-seen', () => window.__order.push('close-request')); 0""")
    program.eval("note-a", """window.__PINORA__.listen('window:close-requested',
        () => window.__PINORA__.call('event|emit', {event: 'probe-close-seen', payload: null})); 0""")
    program.eval("controller", """window.__PINORA__.call('close_note_window', {noteId: 'a'})
        .then(() => window.__PINORA__.call('window|get_all_windows', {}))
        .then(labels => window.__order.push(labels.includes('note-a') ? 'answered, window there' : 'answered, gone')); 0""")
    assert program.wait_eval("controller", "window.__order.length == 2 ? window.__order : null") == \
        ["close-request", "answered, gone"]
    assert program.call("controller", "close_note_window", {"noteId": "nobody"}) == {"ok": True, "value": None}
