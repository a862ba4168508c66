"""The dialog, URL opener and global hotkey plug-ins in the real program, driven with real input:
native dialogs answered from the keyboard, a file picked in the file chooser, link clicks, the
system-wide shortcut. The desktop's default programs are replaced by a logger that records what
it was asked to open."""
import json
import subprocess
import time

import pytest

from harness import BUILD, Program, wait_until

HOTKEY = "CommandOrControl+Shift+Space"


def start(desktop, data_home=None):
    # No first-launch welcome: no manager window to take the focus.
    data_dir = (data_home or desktop.tmp / "data") / "studio.kalvo.pinora"
    data_dir.mkdir(parents=True, exist_ok=True)
    (data_dir / "notes.json").write_text(json.dumps({"first-launch-seen": True}))
    # One copy runs per data folder: another copy needs a folder of its own.
    program = Program(desktop, extra_env={"XDG_DATA_HOME": str(data_home)} if data_home else None)
    program.wait_eval("controller", "document.documentElement.dataset.pageReady || null", timeout=20)
    return program


def visible_windows(desktop, program):
    """The program's windows that the window manager shows."""
    def listing():  # fails when a window goes while it is listed
        r = desktop.run(["wmctrl", "-l", "-p"])
        return r if r.returncode == 0 else None
    out = set()
    for line in wait_until(listing, what="the window list").stdout.splitlines():
        f = line.split()
        if int(f[2]) == program.proc.pid:
            out.add(int(f[0], 16))
    return out


def new_window(desktop, program, before):
    """The one window of the program mapped since `before`, made the active one for the keyboard."""
    found = wait_until(lambda: visible_windows(desktop, program) - before, what="a new window")
    assert len(found) == 1, found
    xid = found.pop()
    desktop.run(["xdotool", "windowactivate", "--sync", str(xid)], check=True)
    return xid


def start_call(program, label, cmd, args, key):
    """Starts a page call without waiting; its answer lands in window[key]."""
    program.eval(label, f"""window.{key} = undefined;
        window.__PINORA__.call({json.dumps(cmd)}, {json.dumps(args)})
          .then(v => window.{key} = {{ok: true, value: v}}, e => window.{key} = {{ok: false, error: String(e)}}); 0""")


def press_until_answered(desktop, program, key, answer_key):
    def attempt():
        desktop.run(["xdotool", "key", key], check=True)
        return wait_until(lambda: program.eval("controller", f"window.{answer_key}"), timeout=1)
    return wait_until(attempt, timeout=15, what=f"the answer to {key}")


def window_name(desktop, xid):
    return desktop.run(["xdotool", "getwindowname", str(xid)]).stdout.strip()


@pytest.fixture
def fake_browser(desktop):
    """The default program for web, mail and telephone addresses and for text files: a logger."""
    return desktop.install_fake_default_program(["x-scheme-handler/http", "x-scheme-handler/https",
                                                 "x-scheme-handler/mailto", "x-scheme-handler/tel", "text/plain"])


# --- dialogs ---------------------------------------------------------------------------------

@pytest.mark.parametrize("how", ["confirm", "ask"])
@pytest.mark.parametrize("key,expected", [("Return", True), ("Escape", False)])
def test_question_answered_from_the_keyboard(desktop, how, key, expected):
    program = start(desktop)
    try:
        before = visible_windows(desktop, program)
        if how == "confirm":  # the page's own confirm, replaced by the dialog plug-in's page script
            program.eval("controller", """window.__answer = undefined;
                confirm('Delete 3 notes?').then(v => window.__answer = {ok: true, value: v}); 0""")
        else:  # the manager's question: title, kind and labels of its own
            start_call(program, "controller", "dialog|message",
                       {"message": "3 件の付箋を削除する。元に戻せない。", "title": "確認", "kind": "warning",
                        "buttons": {"ok": "はい", "cancel": "いいえ"}}, "__answer")
        dialog = new_window(desktop, program, before)
        if how == "ask":
            assert window_name(desktop, dialog) == "確認"
        # other calls and events go on while the dialog is open
        assert program.call("controller", "event|emit", {"event": "x", "payload": 1}) == {"ok": True, "value": None}
        assert program.eval("controller", "window.__answer === undefined") is True
        desktop.run(["xdotool", "key", key], check=True)
        assert program.wait_eval("controller", "window.__answer") == {"ok": True, "value": expected}
        wait_until(lambda: dialog not in visible_windows(desktop, program), what="dialog closed")
    finally:
        program.close()


def test_alert_returns_at_once_and_its_dialog_answers_null_when_closed(desktop):
    program = start(desktop)
    try:
        before = visible_windows(desktop, program)
        assert program.eval("controller", "alert('エクスポート完了'); 'returned'") == "returned"
        dialog = new_window(desktop, program, before)
        start_call(program, "controller", "dialog|message", {"message": "画面外の付箋はありません"}, "__plain")
        second = new_window(desktop, program, before | {dialog})
        desktop.run(["xdotool", "key", "Return"], check=True)
        assert program.wait_eval("controller", "window.__plain") == {"ok": True, "value": None}
        wait_until(lambda: second not in visible_windows(desktop, program), what="message closed")
        assert dialog in visible_windows(desktop, program)
    finally:
        program.close()


def test_file_picked_in_the_chooser_joins_the_file_scopes(desktop):
    outside = desktop.tmp / "outside"  # neither below HOME nor in any folder the scopes name
    outside.mkdir()
    picked = outside / "Exported Notes.JSON"
    picked.write_text('{"schema": 1}')
    program = start(desktop)
    try:
        fetch = f"""(async () => {{
            const path = {json.dumps(str(picked))};
            const url = location.origin + "/local-file/" + window.__PINORA__.localFilePrefix
              + path.split("/").map(encodeURIComponent).join("/");
            const r = await fetch(url);
            window.__fetched = {{status: r.status, text: r.ok ? await r.text() : null}};
          }})(); 0"""
        program.eval("controller", "window.__fetched = undefined;" + fetch)
        assert program.wait_eval("controller", "window.__fetched")["status"] != 200
        fs_before = program.call("controller", "fs|read_text_file", {"path": str(picked)})
        assert not fs_before["ok"]
        fs_landed = "not found" not in fs_before["error"]

        before = visible_windows(desktop, program)
        start_call(program, "controller", "dialog|open",
                   {"options": {"filters": [{"name": "JSON", "extensions": ["json"]}], "multiple": False,
                                "directory": False}}, "__picked")
        new_window(desktop, program, before)
        desktop.run(["xdotool", "key", "ctrl+l"], check=True)
        desktop.run(["xdotool", "type", "--delay", "20", str(picked)], check=True)
        # The chooser ignores Return until it has read the typed folder: press again until it takes it.
        assert press_until_answered(desktop, program, "Return", "__picked") == {"ok": True, "value": str(picked)}
        # The keys typed into the chooser's location entry all reached a widget that could take them.
        assert "Gtk-CRITICAL" not in program.stderr()

        program.eval("controller", "window.__fetched = undefined;" + fetch)
        assert program.wait_eval("controller", "window.__fetched") == {"status": 200, "text": '{"schema": 1}'}
        if fs_landed:
            assert program.call("controller", "fs|read_text_file", {"path": str(picked)}) == \
                {"ok": True, "value": '{"schema": 1}'}
    finally:
        program.close()


def test_save_asks_before_replacing_and_a_cancel_answers_null(desktop):
    existing = desktop.tmp / "outside" / "pinora-notes.json"
    existing.parent.mkdir()
    existing.write_text("old")
    program = start(desktop)
    try:
        options = {"options": {"defaultPath": str(existing), "filters": [{"name": "JSON", "extensions": ["json"]}]}}
        before = visible_windows(desktop, program)
        start_call(program, "controller", "dialog|save", options, "__saved")
        new_window(desktop, program, before)
        desktop.run(["xdotool", "key", "Escape"], check=True)
        assert program.wait_eval("controller", "window.__saved") == {"ok": True, "value": None}

        start_call(program, "controller", "dialog|save", options, "__saved")
        chooser = new_window(desktop, program, before)

        def replace_question():
            # Return counts once the chooser has read its folder.
            desktop.run(["xdotool", "key", "Return"], check=True)
            return wait_until(lambda: visible_windows(desktop, program) - before - {chooser}, timeout=1)
        question = wait_until(replace_question, timeout=15, what="the question before replacing")
        assert program.eval("controller", "window.__saved") is None
        desktop.run(["xdotool", "windowactivate", "--sync", str(question.pop())], check=True)
        desktop.run(["xdotool", "key", "Return"], check=True)
        assert program.wait_eval("controller", "window.__saved") == {"ok": True, "value": str(existing)}
    finally:
        program.close()


def test_a_save_proposing_a_bare_name_opens_at_home_and_dialogs_stay_above_the_notes(desktop):
    program = start(desktop)
    try:
        before = visible_windows(desktop, program)
        start_call(program, "controller", "dialog|save", {"options": {"defaultPath": "pinora-notes.json"}}, "__saved")
        chooser = new_window(desktop, program, before)
        assert "_NET_WM_STATE_ABOVE" in desktop.run(["xprop", "-id", str(chooser), "_NET_WM_STATE"]).stdout
        # Not the folder the program was started in.
        assert press_until_answered(desktop, program, "Return", "__saved") == \
            {"ok": True, "value": str(desktop.home / "pinora-notes.json")}
    finally:
        program.close()


# --- URL opener ------------------------------------------------------------------------------

# Handed over as one argument, never through a shell.
WEIRD_URL = "https://example.com/a?b=c d&e='$(id)';f"


def test_opener_scopes(desktop, fake_browser):
    readme = BUILD / "README.txt"
    program = start(desktop)
    try:
        cases = [
            ("opener|open_url", {"url": "ftp://x"}, {"ok": False, "error": "Not allowed to open url ftp://x"}),
            ("opener|open_url", {"url": "file:///etc/hosts"},
             {"ok": False, "error": "Not allowed to open url file:///etc/hosts"}),
            ("opener|open_path", {"path": "/etc/hosts"}, {"ok": False, "error": "Not allowed to open path /etc/hosts"}),
            ("opener|open_path", {"path": f"{BUILD}/../../etc/hosts"},
             {"ok": False, "error": f"Not allowed to open path {BUILD}/../../etc/hosts"}),
            ("opener|open_url", {"url": WEIRD_URL}, {"ok": True, "value": None}),
            ("opener|open_url", {"url": "mailto:someone@example.com"}, {"ok": True, "value": None}),
            ("opener|open_path", {"path": str(readme)}, {"ok": True, "value": None}),
        ]
        for cmd, args, answer in cases:
            assert program.call("controller", cmd, args) == answer, (cmd, args)
        # a local file reaches the program as its path
        expected = [WEIRD_URL, "mailto:someone@example.com", str(readme)]
        wait_until(lambda: sorted(fake_browser()) == sorted(expected), what="the opened addresses")
    finally:
        program.close()


LINKS_PAGE = """
  document.body.innerHTML = "";
  const links = [
    ["blank", "https://example.com/blank", "_blank"],
    ["ctrl", "mailto:ctrl@example.com", ""],
    ["shift", "tel:+81312345678", ""],
    ["file", "file:///etc/hosts", "_blank"],
    ["prevented", "https://example.com/prevented", "_blank"],
    ["alt", "mailto:alt@example.com", "_blank"],
    ["middle", "mailto:middle@example.com", "_blank"],
    ["plain", "https://example.com/plain", ""],
    ["plainmail", "mailto:plain@example.com", ""],
    ["inner", "https://example.com/inner", "_blank"],
  ];
  const box = document.createElement("div");
  box.style.cssText = "position:fixed;inset:0;background:#fff;z-index:99999;font:20px sans-serif";
  for (const [id, href, target] of links) {
    const a = document.createElement("a");
    a.id = id; a.href = href; a.target = target;
    a.style.cssText = "display:block;height:40px";
    a.innerHTML = id === "inner" ? "<span><b>inner</b></span>" : id;
    if (id === "prevented") a.addEventListener("click", (e) => e.preventDefault());
    box.appendChild(a);
  }
  document.body.appendChild(box);
  // After the router has seen a click: keep this page here whatever the click would do.
  window.addEventListener("click", (e) => e.preventDefault());
  0
"""


def test_link_clicks_route_to_the_opener(desktop, fake_browser):
    program = start(desktop)
    try:
        before = visible_windows(desktop, program)
        answer = program.call("controller", "webview|create_webview_window", {
            "label": "links", "options": {"title": "links", "x": 0, "y": 0, "width": 400, "height": 420,
                                          "alwaysOnTop": True}})
        assert answer["ok"], answer
        xid = new_window(desktop, program, before)
        # The page's own start (its first render) must be over before the test writes its links.
        program.wait_eval("links", "document.documentElement.dataset.pageReady || null")
        program.eval("links", "window.__drawn = null; requestAnimationFrame(() => window.__drawn = true); 0")
        program.wait_eval("links", "window.__drawn")
        program.eval("links", LINKS_PAGE)

        def click(id, button=1, modifier=None):
            top = program.eval("links", f"document.getElementById('{id}').getBoundingClientRect().top")
            desktop.run(["xdotool", "mousemove", "--window", str(xid), "20", str(int(top) + 20)], check=True)
            argv = ["xdotool"] + (["keydown", modifier] if modifier else []) + ["click", str(button)]
            argv += ["keyup", modifier] if modifier else []
            desktop.run(argv, check=True)

        click("blank")
        wait_until(lambda: fake_browser() == ["https://example.com/blank"], what="the _blank link")
        click("ctrl", modifier="ctrl")
        click("shift", modifier="shift")
        wait_until(lambda: len(fake_browser()) == 3, what="the Ctrl and Shift clicks")
        for id, button, modifier in [("file", 1, None), ("prevented", 1, None), ("alt", 1, "alt"),
                                     ("middle", 2, None), ("plain", 1, None), ("plainmail", 1, None)]:
            click(id, button, modifier)
        click("inner")  # the nearest link on the event path: the click lands on its <b>
        wait_until(lambda: len(fake_browser()) == 4, what="the link around the clicked element")
        assert fake_browser() == ["https://example.com/blank", "mailto:ctrl@example.com", "tel:+81312345678",
                                  "https://example.com/inner"]
        # none of the clicks navigated the page away
        assert program.eval("links", "location.origin === window.__PINORA__.origin") is True
    finally:
        program.close()


# --- clipboard -------------------------------------------------------------------------------

def test_clipboard_text_round_trip(desktop):
    program = start(desktop)
    try:
        text = "付箋 ✓\nline two"
        assert program.call("controller", "clipboard|write_text", {"text": text}) == {"ok": True, "value": None}
        assert program.call("controller", "clipboard|read_text") == {"ok": True, "value": text}
        # the desktop's clipboard: another program reads what we wrote, and we what it wrote
        assert desktop.run(["xclip", "-o", "-selection", "clipboard"]).stdout == text
        subprocess.run(["xclip", "-i", "-selection", "clipboard"], input="外から", text=True, env=desktop.env,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
        # xclip takes the clipboard from the copy it leaves behind, once that has started.
        wait_until(lambda: desktop.run(["xclip", "-o", "-selection", "clipboard"]).stdout == "外から",
                   what="xclip owning the clipboard")
        assert program.call("controller", "clipboard|read_text") == {"ok": True, "value": "外から"}
        assert not program.call("controller", "clipboard|read_image")["ok"]
    finally:
        program.close()


# --- global hotkey ---------------------------------------------------------------------------

def hotkey_events(program):
    return program.eval("controller", "window.__keys")


def test_hotkey_pressed_once_per_press_and_held_by_one_copy(desktop):
    first = start(desktop)
    second = None
    try:
        assert first.call("controller", "global-hotkey|register", {"shortcuts": ["Ctrl+Banana"]}) == \
            {"ok": False, "error": "invalid shortcut: Ctrl+Banana"}
        # the controller page registers the shortcut itself as it starts
        wait_until(lambda: first.call("controller", "global-hotkey|is_registered", {"shortcut": HOTKEY})["value"],
                   what="the controller's shortcut")
        first.eval("controller", f"""window.__keys = [];
            window.__PINORA__.listen("hotkey:{HOTKEY}", (_n, p) => window.__keys.push(p)); 0""")
        pressed = {"shortcut": HOTKEY, "state": "Pressed"}
        released = {"shortcut": HOTKEY, "state": "Released"}

        desktop.run(["xdotool", "key", "ctrl+shift+space"], check=True)
        wait_until(lambda: hotkey_events(first) == [pressed, released], what="one press")
        # held long enough for the key to repeat: still one press, released once
        desktop.run(["xdotool", "keydown", "ctrl+shift+space"], check=True)
        time.sleep(1.5)
        desktop.run(["xdotool", "keyup", "ctrl+shift+space"], check=True)
        wait_until(lambda: len(hotkey_events(first)) >= 4, what="the held press")
        assert hotkey_events(first) == [pressed, released, pressed, released]

        # a second copy cannot take the key while the first holds it
        second = start(desktop, data_home=desktop.tmp / "data-of-another-copy")
        taken = second.call("controller", "global-hotkey|register", {"shortcuts": ["Ctrl+Shift+Space"]})
        assert taken == {"ok": False,
                         "error": "cannot register Ctrl+Shift+Space: another program holds this shortcut"}
        assert second.call("controller", "global-hotkey|is_registered", {"shortcut": HOTKEY}) == \
            {"ok": True, "value": False}

        # once the first lets it go, the second gets it and its page the key
        assert first.call("controller", "global-hotkey|unregister", {"shortcuts": [HOTKEY]})["ok"]
        assert first.call("controller", "global-hotkey|is_registered", {"shortcut": HOTKEY})["value"] is False
        assert second.call("controller", "global-hotkey|register", {"shortcuts": ["Ctrl+Shift+Space"]}) == \
            {"ok": True, "value": None}
        second.eval("controller", """window.__keys = [];
            window.__PINORA__.listen("hotkey:Ctrl+Shift+Space", (_n, p) => window.__keys.push(p.state)); 0""")
        desktop.run(["xdotool", "key", "ctrl+shift+space"], check=True)
        wait_until(lambda: second.eval("controller", "window.__keys") == ["Pressed", "Released"],
                   what="the second copy's press")
        assert len(hotkey_events(first)) == 4
    finally:
        first.close()
        if second:
            second.close()
