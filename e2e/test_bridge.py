"""The page bridge of the real program: calls and their answers, the checks on every message,
events between windows, and where a page may go."""
import functools
import http.server
import json
import threading
import time
from pathlib import Path

import pytest

from harness import wait_until
from test_windows import NOTE_OPTIONS, create, start, viewable, xid

PAGES = Path(__file__).resolve().parent / "pages"


@pytest.fixture
def app(desktop):
    # The default browser of this desktop writes down what it is asked to open.
    opened = desktop.install_fake_default_program(["x-scheme-handler/http", "x-scheme-handler/https"])
    program = start(desktop)
    program.opened = opened
    yield program
    program.close()


@pytest.fixture
def foreign():
    """A web server of another origin on the loopback interface; records the paths asked for."""
    asked = []

    class Handler(http.server.SimpleHTTPRequestHandler):
        def log_message(self, *args):
            asked.append(self.path)

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), functools.partial(Handler, directory=str(PAGES)))
    threading.Thread(target=server.serve_forever, daemon=True).start()
    server.origin = f"http://127.0.0.1:{server.server_address[1]}"
    server.asked = asked
    yield server
    server.shutdown()


# The script world that holds the native channel; no page script runs there.
BRIDGE_WORLD = "pinora-bridge"


def settle(app, label, promise, world=None):
    """The value a promise in the page of `label` (in the script world `world`) settles to."""
    key = f"__settled_{time.monotonic_ns()}"
    app.eval(label, f"window.{key} = undefined; Promise.resolve({promise}).then(v => window.{key} = v); 0", world)
    return wait_until(lambda: app.eval(label, f"window.{key}", world), what=promise)


def note_window(desktop, app, label):
    create(app, label, NOTE_OPTIONS)
    wait_until(lambda: viewable(desktop, xid(desktop, label)), what=f"{label} shown")
    app.wait_eval(label, "document.documentElement.dataset.pageReady || null")


@pytest.mark.parametrize("cmd, args, answer", [
    ("window|scale_factor", {}, {"ok": True, "value": 1}),
    ("window|get_all_windows", {}, {"ok": True, "value": ["controller"]}),
    ("window|show", {"label": "nobody"}, {"ok": False, "error": "window not found"}),
    ("event|emit", {"payload": 1}, {"ok": False, "error": "expected an event name"}),
    ("no_such_command", {}, {"ok": False, "error": "Command no_such_command not found"}),
    # A name is kept with every event sent under it: the program's own are short.
    ("event|emit", {"event": "x" * 257}, {"ok": False, "error": "an event name is at most 256 bytes long"}),
    ("window|scale_factor", {"deep": functools.reduce(lambda inner, _: [inner], range(600), [])},
     {"ok": False, "error": "message refused: too deeply nested (over 512 levels)"}),
])
def test_call_resolves_with_the_answer_or_rejects_with_its_text(app, cmd, args, answer):
    got = settle(app, "controller", f"""window.__PINORA__.call({json.dumps(cmd)}, {json.dumps(args)})
        .then(value => ({{ok: true, value}}), error => ({{ok: false, error, type: typeof error}}))""")
    if not answer["ok"]:
        assert got.pop("type") == "string"
    assert got == answer


def test_operation_outside_the_grants_is_refused(app):
    got = app.call("controller", "window|set_fullscreen", {"fullscreen": True})
    assert got["ok"] is False and "not allowed" in got["error"]


def test_page_world_holds_no_channel(app):
    assert app.eval("controller", "!!(window.webkit && window.webkit.messageHandlers"
                                  " && window.webkit.messageHandlers.pinora)") is False
    assert app.eval("controller", "!!window.webkit.messageHandlers.pinora", BRIDGE_WORLD) is True


def test_message_without_the_views_token_is_refused(app):
    # Sent from where the channel is: its own world of the page.
    post = "window.webkit.messageHandlers.pinora.postMessage"
    for message in [{"token": "0" * 32, "cmd": "window|get_all_windows", "args": {}},
                    {"cmd": "window|get_all_windows"}, "not json"]:
        text = json.dumps(message) if isinstance(message, dict) else message
        reply = settle(app, "controller", f"{post}({json.dumps(text)})", BRIDGE_WORLD)
        assert json.loads(reply)["ok"] is False, message


AWKWARD = {"text": "日本語\u2028\u2029</script>\"'\\`${x}", "n": [1, 2.5, -0.0, None, True], "o": {"": {}}}


def test_events_reach_their_window_only_in_send_order(desktop, app):
    for label in ("note-ev1", "note-ev2"):
        note_window(desktop, app, label)
    for label in ("controller", "note-ev1", "note-ev2"):
        app.eval(label, """window.__got = [];
            for (const name of ["test:seq", "test:all"])
              window.__PINORA__.listen(name, (event, payload, sender) => window.__got.push([event, payload, sender]));
            0""")
    # Sent without waiting for each answer: order is the channel's, not the test's.
    app.eval("controller", """for (let i = 0; i < 300; i++)
          window.__PINORA__.call("event|emit_to", {target: "note-ev1", event: "test:seq", payload: i}); 0""")
    # The sender's label is stamped by the native side: a page cannot pass another.
    assert app.call("note-ev2", "event|emit", {"event": "test:all", "payload": AWKWARD, "sender": "manager"})["ok"]
    from_ev2 = ["test:all", AWKWARD, "note-ev2"]
    want = [["test:seq", i, "controller"] for i in range(300)] + [from_ev2]
    wait_until(lambda: len(app.eval("note-ev1", "window.__got")) == len(want), what="all events")
    assert app.eval("note-ev1", "window.__got") == want
    assert app.eval("note-ev2", "window.__got") == [from_ev2]
    assert app.eval("controller", "window.__got") == [from_ev2]
    # An event kept for a window carries its sender too.
    assert app.call("note-ev2", "event|emit_to", {"target": "note-ev1", "event": "test:kept", "payload": 1,
                                                  "keep": ["note-ev1"]})["ok"]
    kept = app.call("note-ev1", "event|listen", {"event": "app:kept"})["value"]
    assert [(e["event"], e["sender"], e["payload"]) for e in kept] == [("test:kept", "note-ev2", 1)]


def test_event_sent_before_listening_is_lost(app):
    app.eval("controller", "window.__late = []; 0")
    assert app.call("controller", "event|emit", {"event": "test:early", "payload": 1})["ok"]
    app.eval("controller", "window.__PINORA__.listen('test:early', (e, p) => window.__late.push(p)); 0")
    assert app.call("controller", "event|emit", {"event": "test:early", "payload": 2})["ok"]
    wait_until(lambda: app.eval("controller", "window.__late") == [2], what="the later event")


def test_frame_of_another_origin_gets_no_bridge_and_no_answer(desktop, app, foreign):
    note_window(desktop, app, "note-frame")
    app.eval("note-frame", f"""window.__report = null;
        addEventListener("message", (e) => {{ if (e.origin === {json.dumps(foreign.origin)}) window.__report = e.data; }});
        const f = document.createElement("iframe");
        f.src = {json.dumps(foreign.origin + "/foreign.html")};
        document.body.appendChild(f); 0""")
    report = app.wait_eval("note-frame", "window.__report", what="the frame's report")
    # No channel in the frame at all: nothing it sends reaches the native side.
    assert report["bridge"] == "undefined" and report["channel"] is False
    assert report["answers"] == ["rejected: no channel"] * 6
    # Nor can it take the top frame away from the page.
    app.eval("note-frame", "window.__marker = 1; document.querySelector('iframe').contentWindow.postMessage('leave', '*'); 0")
    wait_until(lambda: "/evil.html" in foreign.asked, what="the frame's attempt")
    time.sleep(0.5)
    assert app.eval("note-frame", "[window.__marker, location.origin === window.__PINORA__.origin]") == [1, True]
    assert app.call("note-frame", "window|scale_factor")["ok"]


@pytest.mark.parametrize("where", ["foreign", "foreign link", "file:///etc/hostname"])
def test_top_frame_never_leaves_the_page(desktop, app, foreign, where):
    note_window(desktop, app, "note-stay")
    target = foreign.origin + "/evil.html" if where.startswith("foreign") else where
    if where == "foreign link":  # a plain click on a link without a target
        app.eval("note-stay", f"""window.__marker = 1; const a = document.createElement('a');
            a.href = {json.dumps(target)}; document.body.appendChild(a); a.click(); 0""")
    else:
        app.eval("note-stay", f"window.__marker = 1; location.href = {json.dumps(target)}; 0")
    time.sleep(1.0)
    assert app.eval("note-stay", "[window.__marker, !!window.__evil, location.origin === window.__PINORA__.origin]") \
        == [1, False, True]


@pytest.mark.parametrize("how, address", [
    ("window.open", "https://example.com/page?q=1"),
    ("framed link", "https://example.com/from-frame"),
])
def test_new_window_for_a_web_address_opens_the_default_browser(desktop, app, foreign, how, address):
    note_window(desktop, app, "note-open")
    # Something full-window to click: a new window needs the user's gesture.
    if how == "window.open":
        app.eval("note-open", f"""const d = document.createElement("div");
            d.style.cssText = "position:fixed;inset:0;z-index:2147483647";
            d.onclick = () => window.open({json.dumps(address)});
            document.body.appendChild(d); 0""")
    else:
        app.eval("note-open", f"""const f = document.createElement("iframe");
            f.src = {json.dumps(foreign.origin + "/link.html")};
            f.style.cssText = "position:fixed;inset:0;width:100%;height:100%;border:0;z-index:2147483647";
            document.body.appendChild(f); 0""")
        wait_until(lambda: "/link.html" in foreign.asked, what="framed page")
        time.sleep(0.5)
    x, y = NOTE_OPTIONS["x"] + 100, NOTE_OPTIONS["y"] + 100
    desktop.run(["xdotool", "mousemove", str(x), str(y), "click", "1"])
    wait_until(lambda: app.opened() == [address],
               what="the default browser asked")
    assert app.call("controller", "window|get_all_windows")["value"] == ["controller", "note-open"]


def memory_kib(pid, field):
    for line in Path(f"/proc/{pid}/status").read_text().splitlines():
        if line.startswith(field + ":"):
            return int(line.split()[1])
    raise KeyError(field)


def framed_foreign_page(desktop, app, foreign, label):
    note_window(desktop, app, label)
    app.eval(label, f"""window.__report = null; window.__flooded = null;
        addEventListener("message", (e) => {{
          if (e.origin !== {json.dumps(foreign.origin)}) return;
          if (e.data.flooded) window.__flooded = e.data.flooded; else window.__report = e.data;
        }});
        const f = document.createElement("iframe");
        f.src = {json.dumps(foreign.origin + "/foreign.html")};
        document.body.appendChild(f); 0""")
    app.wait_eval(label, "window.__report", what="the frame's report")


def test_framed_pages_flood_never_reaches_the_program(desktop, app, foreign):
    framed_foreign_page(desktop, app, foreign, "note-flood")
    before = memory_kib(app.proc.pid, "VmHWM")
    # Three messages of 48 MiB, each a list of 16 million empty lists if it were parsed.
    app.eval("note-flood", "document.querySelector('iframe').contentWindow.postMessage({flood: 48 << 20, times: 3}, '*'); 0")
    answers = app.wait_eval("note-flood", "window.__flooded", timeout=120, what="the answers to the flood")
    assert answers == ["rejected: no channel"] * 3
    # Not one of the messages was carried into the program.
    grown_mib = (memory_kib(app.proc.pid, "VmHWM") - before) / 1024
    assert grown_mib < 48, f"the program's peak grew by {grown_mib:.0f} MiB"
    assert app.call("note-flood", "window|scale_factor")["ok"]


def test_oversized_message_with_a_wrong_token_is_refused_unread(app):
    before = memory_kib(app.proc.pid, "VmHWM")
    reply = settle(app, "controller", """window.webkit.messageHandlers.pinora.postMessage(
        '{"token":"' + "0".repeat(32) + '","cmd":"window|get_all_windows","args":[' + "[],".repeat(16 << 20) + '[]]}')""",
                   BRIDGE_WORLD)
    assert json.loads(reply) == {"ok": False, "error": "message refused: no valid token"}
    # Refused by its token: never parsed (16 million lists would take gigabytes).
    grown_mib = (memory_kib(app.proc.pid, "VmHWM") - before) / 1024
    assert grown_mib < 300, f"the program's peak grew by {grown_mib:.0f} MiB"


def test_a_page_script_cannot_read_the_token_through_its_prototypes(app):
    seen = settle(app, "controller", """(() => {
        const seen = [];
        const keys = (o) => { try { return Object.keys(o); } catch (e) { return []; } };
        Object.prototype.toJSON = function () { seen.push(keys(this)); return this; };
        Array.prototype.toJSON = function () { seen.push(keys(this)); return Array.from(this); };
        return window.__PINORA__.call("window|scale_factor", {a: [1]})
          .then((v) => window.__PINORA__.call("window|get_all_windows", new Uint8Array([1])).then(() => v, () => v))
          .then((v) => { delete Object.prototype.toJSON; delete Array.prototype.toJSON; return {v, seen}; });
    })()""")
    assert seen["v"] == 1
    assert seen["seen"] and not any("token" in keys for keys in seen["seen"]), seen


@pytest.mark.parametrize("where", ["missing page", "other page", "local file"])
def test_frame_of_another_origin_cannot_send_the_top_frame_to_another_page_address(desktop, app, foreign, tmp_path,
                                                                                   where):
    framed_foreign_page(desktop, app, foreign, "note-nav")
    page = desktop.home / "Documents" / "page.html"
    page.parent.mkdir()
    page.write_text("<script>window.__evil = true</script>")
    target = app.eval("note-nav", f"""(() => {{
        const b = window.__PINORA__;
        return {{"missing page": b.origin + "/no-such-page.html",
                 "other page": b.origin + "/?noteId=someone-else",
                 "local file": b.origin + "/local-file/" + b.localFilePrefix + {json.dumps(str(page))}}}[{json.dumps(where)}];
    }})()""")
    app.eval("note-nav", f"""window.__marker = 1;
        document.querySelector('iframe').contentWindow.postMessage({{go: {json.dumps(target)}}}, '*'); 0""")
    time.sleep(1.0)
    assert app.eval("note-nav", "[window.__marker, !!window.__evil, location.search]") == [1, False, "?noteId=nav"]
    assert app.call("note-nav", "window|scale_factor")["ok"]
