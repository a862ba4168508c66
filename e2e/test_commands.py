"""The program's own commands through the real page channel."""
import struct
import zlib


def png(path, w=600, h=300):
    rows = b"".join(b"\x00" + b"".join(bytes([x % 256, y % 256, 90, 255]) for x in range(w)) for y in range(h))
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    path.write_bytes(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0)) +
                     chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def test_thumbnail_commands_end_to_end(desktop, program):
    program.wait_eval("controller", "!!window.__PINORA__")
    src = desktop.home / "Pictures" / "wide.png"
    src.parent.mkdir()
    png(src)
    thumb_dir = desktop.data_dir / "thumb"
    answer = program.call("controller", "generate_image_thumb", {"id": "n1", "srcPath": str(src)})
    assert answer == {"ok": True, "value": str(thumb_dir / "n1.webp")}
    assert (thumb_dir / "n1.webp").read_bytes()[8:12] == b"WEBP"
    assert program.call("controller", "save_thumb_bytes", {"id": "n2", "bytes": [1, 2, 3], "ext": "webp"})["ok"]
    ids = program.call("controller", "list_thumb_ids")["value"]
    assert sorted(ids) == ["n1", "n2"]
    assert program.call("controller", "thumb_dir_size")["value"] == (thumb_dir / "n1.webp").stat().st_size + 3
    assert program.call("controller", "delete_thumb", {"id": "n1"}) == {"ok": True, "value": None}
    assert program.call("controller", "list_thumb_ids")["value"] == ["n2"]
    assert program.call("controller", "path_exists", {"path": str(src)}) == {"ok": True, "value": True}
    assert not program.call("controller", "delete_thumb", {"id": "../n2"})["ok"]
    assert program.call("controller", "no_such_command") == {"ok": False, "error": "Command no_such_command not found"}


def test_awkward_text_crosses_the_channel_unharmed(desktop, program):
    program.wait_eval("controller", "!!window.__PINORA__")
    # A lone surrogate from the page arrives as U+FFFD; the answer still comes back.
    program.eval("controller", r"""window.__PINORA__.call('path_exists', {path: '/tmp/\ud800x'})
        .then(v => window.__lone = {ok: true, value: v}, e => window.__lone = {ok: false, error: e}); 0""")
    assert program.wait_eval("controller", "window.__lone || null") == {"ok": True, "value": False}
    store = program.call("controller", "store|load", {"path": "notes.json"})["value"]["path"]
    program.eval("controller", f"""window.__PINORA__.call('store|set', {{path: {store!r}, key: 'k', value: 'a\\udc00b'}})
        .then(() => window.__set = true); 0""")
    program.wait_eval("controller", "window.__set || null")
    assert program.call("controller", "store|get", {"path": store, "key": "k"})["value"] == [True, "a\ufffdb"]
    # Big numbers and fractions are plain JSON numbers both ways.
    program.call("controller", "store|set", {"path": store, "key": "n", "value": [1.5, 9007199254740991, -3]})
    assert program.call("controller", "store|get", {"path": store, "key": "n"})["value"] == [True, [1.5, 9007199254740991, -3]]


def test_malformed_plugin_arguments_are_answered_not_fatal(desktop, program):
    program.wait_eval("controller", "!!window.__PINORA__")
    for key, args in [("store|load", {"path": 5}), ("store|get", {"path": [1], "key": {}}),
                      ("fs|read_text_file", {"path": None}), ("fs|write_text_file", {"path": 1, "contents": 2}),
                      ("global-hotkey|register", {"shortcuts": ["F99999999999"]})]:
        assert program.call("controller", key, args)["ok"] is False, key
    # One key under two spellings in one call is one key registered twice: refused, nothing held.
    answer = program.call("controller", "global-hotkey|register",
                          {"shortcuts": ["Ctrl+Alt+K", "CommandOrControl+Alt+K"]})
    assert answer == {"ok": False, "error": "the shortcut CommandOrControl+Alt+K is already registered"}
    assert program.call("controller", "global-hotkey|is_registered", {"shortcut": "Ctrl+Alt+K"})["value"] is False
    assert program.proc.poll() is None
