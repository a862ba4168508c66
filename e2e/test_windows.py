"""Windows of the real program: the options realised on X11, window requests, the window events
(moves, resizes, close requests, file drops) and the shared web process."""
import json
import os
import re
import signal
import subprocess
import time

import pytest

from harness import Desktop, Program, wait_until

NOTE_OPTIONS = {
    "x": 200, "y": 150, "width": 280, "height": 200, "decorations": False, "transparent": True,
    "shadow": True, "resizable": True, "minWidth": 120, "minHeight": 32, "skipTaskbar": True,
    "alwaysOnTop": True, "dragDropEnabled": True, "focus": False, "visible": False,
    "backgroundColor": [0, 0, 0, 0],
}
MANAGER_OPTIONS = {
    "width": 960, "height": 640, "minWidth": 640, "minHeight": 400, "decorations": True,
    "transparent": False, "resizable": True, "skipTaskbar": False, "dragDropEnabled": True,
}


def start(desktop, extra_env=None):
    # A store that has seen its first launch: no manager window opens by itself.
    desktop.data_dir.mkdir(parents=True, exist_ok=True)
    (desktop.data_dir / "notes.json").write_text(json.dumps({"first-launch-seen": True, "notes": []}))
    program = Program(desktop, extra_env=extra_env)
    program.wait_eval("controller", "document.documentElement.dataset.pageReady || null")
    return program


@pytest.fixture
def app(desktop):
    program = start(desktop)
    yield program
    program.close()


def create(program, label, options, page=None):
    """A window whose title is its label, so that X tools find it."""
    opts = dict(options, title=label, url=page or f"/?noteId={label[5:]}")
    return program.call("controller", "webview|create_webview_window", {"label": label, "options": opts})


def xid(desktop, label):
    def find():
        ids = desktop.run(["xdotool", "search", "--name", f"^{re.escape(label)}$"]).stdout.split()
        return int(ids[0]) if ids else None
    return wait_until(find, what=f"X window of {label}")


def xwininfo(desktop, wid):
    return desktop.run(["xwininfo", "-id", str(wid)]).stdout


def xprop(desktop, wid, *names):
    return desktop.run(["xprop", "-id", str(wid), *names]).stdout


def viewable(desktop, wid):
    return "Map State: IsViewable" in xwininfo(desktop, wid)


def active_window(desktop):
    out = desktop.run(["xdotool", "getactivewindow"]).stdout.strip()
    return int(out) if out else None


def record_events(program, label, *events):
    """Collects the named events in the page of `label` into window.__seen."""
    program.eval(label, f"""window.__seen = [];
        for (const name of {json.dumps(list(events))})
          window.__PINORA__.listen(name, (event, payload) => window.__seen.push([event, payload])); 0""")


def seen(program, label):
    return program.eval(label, "window.__seen")


def wait_seen(program, label, predicate, what):
    return wait_until(lambda: predicate(seen(program, label)), what=what)


def pixel(desktop, x, y):
    out = desktop.run(["import", "-window", "root", "-crop", f"1x1+{x}+{y}", "-depth", "8", "txt:-"]).stdout
    return re.search(r"#([0-9A-F]{6})", out).group(1)


@pytest.mark.parametrize("label, options, want", [
    ("note-opts", NOTE_OPTIONS, dict(depth=32, frame="0, 0, 0, 0", skip=True, above=True,
                                     minimum="120 by 32", geometry="280x200+200+150", shadow=True)),
    ("note-mgr", MANAGER_OPTIONS, dict(depth=24, frame=None, skip=False, above=False,
                                       minimum="640 by 400", geometry="960x640", shadow=True)),
    ("note-flat", dict(NOTE_OPTIONS, shadow=False, skipTaskbar=False, alwaysOnTop=False, height=32),
     dict(depth=32, frame="0, 0, 0, 0", skip=False, above=False, minimum="120 by 32",
          geometry="280x32+200+150", shadow=False)),
])
def test_window_options_reach_x11(desktop, app, label, options, want):
    assert create(app, label, options) == {"ok": True, "value": None}
    wid = xid(desktop, label)
    wait_until(lambda: viewable(desktop, wid), what="window shown")  # the page shows it
    info, props = xwininfo(desktop, wid), xprop(desktop, wid)
    assert f"Depth: {want['depth']}" in info
    assert want["geometry"] in re.search(r"-geometry (\S+)", info).group(1)
    assert f"program specified minimum size: {want['minimum']}" in props
    frame = re.search(r"_NET_FRAME_EXTENTS\(CARDINAL\) = (.*)", props).group(1)
    assert frame == want["frame"] if want["frame"] else frame != "0, 0, 0, 0"
    state = re.search(r"_NET_WM_STATE\(ATOM\) = (.*)|$", props).group(1) or ""
    assert ("_NET_WM_STATE_SKIP_TASKBAR" in state) == want["skip"]
    assert ("_NET_WM_STATE_ABOVE" in state) == want["above"]
    # Focus is never refused: the window takes input when it is given the focus.
    assert "Client accepts input or input focus: True" in props
    # Shadows are the compositor's; a window without one opts out.
    assert ("_COMPTON_SHADOW" not in props) if want["shadow"] else ("_COMPTON_SHADOW(CARDINAL) = 0" in props)


def test_transparent_window_shows_what_lies_beneath(desktop, app):
    before = pixel(desktop, 205, 155)
    opaque = dict(NOTE_OPTIONS, transparent=False, x=600, y=150)
    opaque.pop("backgroundColor")
    for label, options in (("note-clear", NOTE_OPTIONS), ("note-opaque", opaque)):
        create(app, label, options)
        wait_until(lambda: viewable(desktop, xid(desktop, label)), what=f"{label} shown")
    time.sleep(0.5)  # the compositor paints
    assert pixel(desktop, 205, 155) == before
    assert pixel(desktop, 605, 155) == "FFFFFF"


def test_window_shown_without_focus_can_be_focused_later(desktop, app):
    create(app, "note-focused", dict(MANAGER_OPTIONS, width=300, height=200))
    focused = xid(desktop, "note-focused")
    wait_until(lambda: active_window(desktop) == focused, what="a shown window with focus")
    create(app, "note-quiet", NOTE_OPTIONS)
    quiet = xid(desktop, "note-quiet")
    wait_until(lambda: viewable(desktop, quiet), what="note shown")
    time.sleep(0.3)
    assert active_window(desktop) == focused
    assert app.call("controller", "window|set_focus", {"label": "note-quiet"})["ok"]
    wait_until(lambda: active_window(desktop) == quiet, what="focus given later")


def test_window_requests_change_x11_state(desktop, app):
    create(app, "note-req", NOTE_OPTIONS)
    wid = xid(desktop, "note-req")
    wait_until(lambda: viewable(desktop, wid), what="shown")

    def state():
        return xprop(desktop, wid, "_NET_WM_STATE")

    steps = [
        ("window|hide", {}, lambda: not viewable(desktop, wid)),
        ("window|show", {}, lambda: viewable(desktop, wid)),
        ("window|set_always_on_top", {"value": False}, lambda: "ABOVE" not in state()),
        ("window|set_always_on_top", {"value": True}, lambda: "ABOVE" in state()),
        ("minimize", None, lambda: "HIDDEN" in state()),
        ("window|unminimize", {}, lambda: "HIDDEN" not in state() and viewable(desktop, wid)),
        ("window|set_position", {"x": 321, "y": 123}, lambda: "+321+123" in xwininfo(desktop, wid)),
        ("window|set_size", {"width": 333, "height": 111}, lambda: "333x111+" in xwininfo(desktop, wid)),
    ]
    # A size request answers the size the window took.
    answers = {"window|set_size": {"width": 333, "height": 111}}
    for op, args, done in steps:
        if args is None:
            desktop.run(["xdotool", "windowminimize", str(wid)])
        else:
            assert app.call("controller", op, dict(args, label="note-req")) == {"ok": True, "value": answers.get(op)}, op
        wait_until(done, what=op)
    assert app.call("controller", "window|set_size", {"label": "note-req", "width": "wide"})["ok"] is False
    assert app.call("controller", "window|show", {"label": "note-none"}) == {"ok": False, "error": "window not found"}


def test_labels_list_find_refuse_and_free(desktop, app):
    assert create(app, "note-one", NOTE_OPTIONS)["ok"]
    again = create(app, "note-one", NOTE_OPTIONS)
    assert again["ok"] is False and "note-one" in again["error"]
    away = create(app, "note-away", NOTE_OPTIONS, page="https://example.com/")
    assert away["ok"] is False
    assert set(app.call("controller", "window|get_all_windows")["value"]) == {"controller", "note-one"}
    assert app.eval("note-one", "window.__PINORA__.label") == "note-one"
    # A destroyed window's label is free at once.
    assert app.call("controller", "window|destroy", {"label": "note-one"})["ok"]
    assert app.call("controller", "window|get_all_windows")["value"] == ["controller"]
    assert create(app, "note-one", NOTE_OPTIONS)["ok"]


@pytest.mark.parametrize("scale", [1, 2])
def test_moves_and_resizes_arrive_in_physical_pixels(desktop, scale):
    program = start(desktop, extra_env={"GDK_SCALE": str(scale)})
    try:
        create(program, "note-geo", NOTE_OPTIONS)
        wid = xid(desktop, "note-geo")
        wait_until(lambda: viewable(desktop, wid), what="shown")
        program.wait_eval("note-geo", "!!window.__PINORA__")
        assert program.call("note-geo", "window|scale_factor")["value"] == scale
        record_events(program, "note-geo", "window:moved", "window:resized")
        # X tools work in device pixels, page requests in logical ones.
        cases = [
            (["xdotool", "windowmove", str(wid), "300", "250"], ["window:moved", {"x": 300, "y": 250}]),
            (["xdotool", "windowsize", str(wid), "400", "300"], ["window:resized", {"width": 400, "height": 300}]),
            ({"op": "window|set_position", "x": 100, "y": 60}, ["window:moved", {"x": 100 * scale, "y": 60 * scale}]),
            ({"op": "window|set_size", "width": 150, "height": 90},
             ["window:resized", {"width": 150 * scale, "height": 90 * scale}]),
        ]
        for action, event in cases:
            if isinstance(action, list):
                desktop.run(action)
            else:
                args = dict(action)
                assert program.call("note-geo", args.pop("op"), args)["ok"]
            wait_seen(program, "note-geo", lambda s: s and s[-1] == event, f"{event} after {action}")
    finally:
        program.close()


def close_observed(program, label):
    """A page that takes its close request: it tells the controller, then lets the window go."""
    program.eval("controller", """window.__closes = [];
        window.__PINORA__.listen("test:closing", (e, p) => window.__closes.push(p)); 0""")
    program.eval(label, f"""window.__PINORA__.listen("window:close-requested", () => {{
          window.__PINORA__.call("event|emit_to", {{target: "controller", event: "test:closing", payload: {json.dumps(label)}}});
          window.__PINORA__.call("window|destroy", {{}});
        }}); 0""")


@pytest.mark.parametrize("how", ["close_window", "window manager"])
def test_close_request_reaches_the_page(desktop, app, how):
    create(app, "note-bye", NOTE_OPTIONS)
    wid = xid(desktop, "note-bye")
    wait_until(lambda: viewable(desktop, wid), what="shown")
    app.wait_eval("note-bye", "!!window.__PINORA__")
    close_observed(app, "note-bye")
    if how == "close_window":
        assert app.call("controller", "window|close", {"label": "note-bye"}) == {"ok": True, "value": None}
    else:
        desktop.run(["wmctrl", "-i", "-c", hex(wid)])
    wait_until(lambda: app.eval("controller", "window.__closes") == ["note-bye"], what="close request seen")
    wait_until(lambda: app.call("controller", "window|get_all_windows")["value"] == ["controller"],
               what="window gone")


@pytest.mark.parametrize("page, silence", [
    # A page file that never listens: the window closes at once.
    ("/favicon.png", None),
    # A page that listens but is too busy to take the request: destroyed after a few seconds.
    # Every page shares its process, so only X can tell meanwhile.
    (None, "setTimeout(() => { const end = Date.now() + 20000; while (Date.now() < end); }, 50); 0"),
])
def test_window_closes_when_its_page_does_not_answer(desktop, app, page, silence):
    create(app, "note-mute", dict(NOTE_OPTIONS, visible=True), page=page)
    wid = xid(desktop, "note-mute")
    wait_until(lambda: viewable(desktop, wid), what="shown")
    app.wait_eval("note-mute", "!!window.__PINORA__")
    if silence:
        app.eval("note-mute", silence)
        time.sleep(0.3)
    desktop.run(["wmctrl", "-i", "-c", hex(wid)])
    wait_until(lambda: desktop.run(["xwininfo", "-id", str(wid)]).returncode != 0, what="window destroyed")


def drop_target(desktop, app, label):
    """A shown window at 400,300 (280 by 200) that records its file-drop events."""
    create(app, label, dict(NOTE_OPTIONS, x=400, y=300))
    wid = xid(desktop, label)
    wait_until(lambda: viewable(desktop, wid), what="shown")
    app.wait_eval(label, "!!window.__PINORA__")
    record_events(app, label, "window:file-drop")


def test_file_dragged_in_by_xdnd_arrives_as_its_path(desktop, app):
    dropped = desktop.home / "two words.png"
    dropped.write_bytes(b"\x89PNG")
    drop_target(desktop, app, "note-drop")
    # The web view's own drag handling never sees the files.
    app.eval("note-drop", """window.__dom = [];
        for (const t of ["dragenter", "dragover", "drop"]) document.addEventListener(t, () => window.__dom.push(t), true); 0""")
    desktop.drag_files([dropped], 540, 400, lambda: (s := seen(app, "note-drop")) and s[-1][1]["kind"] == "drop")
    stages = [payload for _, payload in seen(app, "note-drop")]
    assert stages[0] == {"kind": "enter", "paths": []}
    assert {"kind": "over", "paths": []} in stages
    assert stages[-2:] == [{"kind": "leave", "paths": []}, {"kind": "drop", "paths": [str(dropped)]}]
    assert {s["kind"] for s in stages[1:-2]} == {"over"}
    assert app.eval("note-drop", "window.__dom") == []


def test_file_drag_that_leaves_the_window_drops_nothing(desktop, app):
    dragged = desktop.home / "kept.png"
    dragged.write_bytes(b"\x89PNG")
    drop_target(desktop, app, "note-pass")
    desktop.drag_files([dragged], 540, 400, lambda: (s := seen(app, "note-pass")) and s[-1][1]["kind"] == "leave",
                       release_at=(1000, 700))
    time.sleep(0.5)
    kinds = [payload["kind"] for _, payload in seen(app, "note-pass")]
    assert kinds[0] == "enter" and kinds[-1] == "leave" and "drop" not in kinds
    assert set(kinds[1:-1]) == {"over"}


def test_window_drag_follows_the_pressed_button(desktop, app):
    create(app, "note-move", dict(NOTE_OPTIONS, x=300, y=300))
    wid = xid(desktop, "note-move")
    wait_until(lambda: viewable(desktop, wid), what="shown")
    app.wait_eval("note-move", "!!window.__PINORA__")
    released = app.call("note-move", "window|start_dragging")
    assert released["ok"] is False and "not pressed" in released["error"]
    app.eval("note-move", """window.__drag = null;
        addEventListener("pointerdown", () => window.__PINORA__.call("window|start_dragging", {})
          .then(v => window.__drag = "ok", e => window.__drag = String(e)), true); 0""")
    desktop.run(["xdotool", "mousemove", "350", "350", "mousedown", "1"])
    wait_until(lambda: app.eval("note-move", "window.__drag") == "ok", what="drag started")
    for i in range(1, 11):
        desktop.run(["xdotool", "mousemove", str(350 + 10 * i), str(350 + 5 * i)])
        time.sleep(0.03)
    desktop.run(["xdotool", "mouseup", "1"])
    wait_until(lambda: "+400+350" in xwininfo(desktop, wid), what="window moved by the drag")


def web_processes(program):
    out = subprocess.run(["ps", "-eo", "pid=,ppid=,comm="], capture_output=True, text=True).stdout
    return [int(p) for p, pp, c in (l.split(None, 2) for l in out.splitlines())
            if int(pp) == program.proc.pid and c.strip() == "WebKitWebProces"]


def test_all_views_share_one_web_process_and_come_back_after_it_dies(desktop, app):
    labels = ["note-a", "note-b", "note-c"]
    for label in labels:
        create(app, label, NOTE_OPTIONS)
    wids = {label: xid(desktop, label) for label in labels}
    for label in labels:
        app.wait_eval(label, "document.documentElement.dataset.pageReady || null")
    wait_until(lambda: all(viewable(desktop, w) for w in wids.values()), what="all shown")
    first = wait_until(lambda: web_processes(app) if len(web_processes(app)) == 1 else None,
                       what="one web process")
    os.kill(first[0], signal.SIGKILL)
    for label in ["controller"] + labels:
        assert app.wait_eval(label, "document.documentElement.dataset.pageReady || null") == label
        assert app.eval(label, "window.__PINORA__.label") == label
    assert app.call("note-a", "window|get_all_windows")["value"] == ["controller"] + labels
    # The same native windows, still shown; one fresh process for all.
    assert {label: xid(desktop, label) for label in labels} == wids
    assert all(viewable(desktop, w) for w in wids.values())
    again = web_processes(app)
    assert len(again) == 1 and again != first
    # The reloaded controller holds the hotkey again: a press still switches click-through.
    store = desktop.data_dir / "notes.json"
    time.sleep(1.0)
    desktop.run(["xdotool", "key", "ctrl+shift+space"], check=True)
    wait_until(lambda: json.loads(store.read_text()).get("mode", {}).get("transparent") is True,
               what="click-through switched by the hotkey")
