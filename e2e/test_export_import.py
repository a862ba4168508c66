"""Export and import in the real program: the manager's footer buttons, the real save and open
dialogs driven from the keyboard, the messages the user reads, notes.json, the note windows and
the thumbnail files; hostile and odd files that must change nothing they should not."""
import json
import os
import re
import time

import pytest

from harness import Program, wait_until
from test_manager import Manager, program_windows, show_manager, stored, write_store
from tray import TrayWatcher

WATCH = "https://www.youtube.com/watch?v=dQw4w9WgXcQ"
IMPORT_MENU = ".footer > .menu-wrap:has(+ .bar-more)"


def note(id, kind, updated, **extra):
    # Shown notes stand right of the manager's window, out of the way of its clicks.
    return {"id": id, "kind": kind, "x": 1140, "y": 40 + updated // 20, "w": 130, "h": 60, "z": 1,
            "createdAt": updated, "updatedAt": updated, **extra}


def store_of(desktop):
    """Four notes of the kinds that need no network: two shown (a text note and an image note
    with its thumbnail file), two hidden."""
    photo = desktop.home / "photo.png"
    desktop.run(["convert", "-size", "64x48", "xc:red", str(photo)], check=True)
    thumb_dir = desktop.data_dir / "thumb"
    thumb_dir.mkdir(parents=True, exist_ok=True)
    thumb = thumb_dir / "i-photo.webp"
    desktop.run(["convert", "-size", "64x48", "xc:blue", str(thumb)], check=True)
    return {"first-launch-seen": True, "notes": [
        note("t-memo", "text", 1000, contentHTML="<div>りんごのメモ</div>", tags=["買い物"], folder="仕事"),
        note("i-photo", "image", 2000, mediaPath=str(photo), mime="image/png", thumbPath=str(thumb),
             aspectRatio=64 / 48, missing=False),
        note("t-hidden", "text", 3000, contentHTML="<b>隠し</b>", hidden=True),
        note("e-talk", "embed", 4000, url=WATCH, embedKind="youtube", videoId="dQw4w9WgXcQ",
             aspectRatio=16 / 9, hidden=True),
    ]}


def shown_note_windows(desktop, program):
    return [g for g in program_windows(desktop, program).values() if g[0] == "Pinora"]


def note_window_ids(desktop, program):
    return {xid for xid, g in program_windows(desktop, program).items() if g[0] == "Pinora"}


@pytest.fixture
def started(desktop):
    write_store(desktop, store_of(desktop))
    program = Program(desktop)
    try:
        show_manager(program)
        m = Manager(desktop, program, 4)
        wait_until(lambda: len(shown_note_windows(desktop, program)) == 2, timeout=20, what="the shown notes' windows")
        yield program, m
    finally:
        program.close()


class Dialogs:
    """The program's dialogs: the file choosers answered from the keyboard, the messages read
    through the test probe and closed with Return."""

    def __init__(self, desktop, program, m):
        self.desktop, self.program, self.m = desktop, program, m

    def windows(self):
        return set(program_windows(self.desktop, self.program))

    def dialog_windows(self, before):
        """The program's dialog windows mapped since `before` (note windows may open meanwhile)."""
        def is_dialog(xid):
            kind = self.desktop.run(["xprop", "-id", str(xid), "_NET_WM_WINDOW_TYPE"]).stdout
            return "_NET_WM_WINDOW_TYPE_DIALOG" in kind
        return {xid for xid in self.windows() - before if is_dialog(xid)}

    def new_window(self, before, what):
        found = wait_until(lambda: self.dialog_windows(before), timeout=20, what=what)
        xid = sorted(found)[-1]
        self.desktop.run(["xdotool", "windowactivate", "--sync", str(xid)])
        return xid

    def activate(self, xid):
        """Makes the window the keyboard's; false when it is gone."""
        return self.desktop.run(["xdotool", "windowactivate", "--sync", str(xid)]).returncode == 0

    def key(self, *keys):
        self.desktop.run(["xdotool", "key", *keys], check=True)

    def type(self, text):
        self.desktop.run(["xdotool", "type", "--delay", "20", text], check=True)

    def answer_chooser(self, chooser):
        """Return until the chooser has taken what was typed (it ignores Return until it has read
        the typed folder), waiting long enough between presses that no Return reaches the next window."""
        for _ in range(8):
            time.sleep(0.5)
            # Once the chooser has gone (it may take its time on a loaded machine), a Return would
            # reach the next window: the message, or the manager's focused button.
            if not self.activate(chooser):
                wait_until(lambda: chooser not in self.windows(), timeout=10, what="the chooser gone")
                return
            self.key("Return")
            try:
                wait_until(lambda: chooser not in self.windows(), timeout=3)
                return
            except TimeoutError:
                pass
        raise AssertionError("the file chooser did not take the path")

    def message(self, before):
        """The text of the message that the action shows, once it shows; the message is closed."""
        texts = wait_until(lambda: [d["text"] for d in self.program.dialogs()], timeout=60, what="a message")
        assert len(texts) == 1, texts
        def close():
            # Shown to GTK before the window manager lists it: Return once it is there.
            for xid in wait_until(lambda: self.dialog_windows(before), what="the message's window"):
                if self.activate(xid):
                    self.key("Return")
            return wait_until(lambda: not self.program.dialogs(), timeout=2)
        wait_until(close, timeout=20, what="the message closed")
        self.m.activate()
        return texts[0]

    def export(self, folder):
        """Clicks "エクスポート" and saves under the proposed name in `folder`; the message read."""
        before = self.windows()
        self.m.click(".footer > button.export")
        chooser = self.new_window(before, "the save dialog")
        time.sleep(0.5)
        self.key("Home")  # the proposed name stays; the folder goes before it
        self.type(str(folder) + "/")
        self.answer_chooser(chooser)
        return self.message(before)

    def answer(self, before, text, key):
        """Answers the question `text` with `key`."""
        question = wait_until(lambda: [d["text"] for d in self.program.dialogs()], what="the question")
        assert question == [text]
        self.new_window(before, "the question's window")
        self.key(key)
        # What comes next may be a message of its own.
        wait_until(lambda: [d["text"] for d in self.program.dialogs()] != [text], what="the question closed")

    def import_file(self, mode, path, answer_question="Return", left_out=None):
        """Picks "追加マージ" or "置換" from the import menu, answers the question of a replace,
        opens `path` in the open dialog and reads the message. `left_out`: the question a replace
        asks then of records it leaves out, and the key that answers it."""
        before = self.windows()
        self.m.click(IMPORT_MENU + " > button")
        self.m.wait(f"document.querySelectorAll('{IMPORT_MENU} .menu button').length === 2 || null")
        self.m.click(IMPORT_MENU + " .menu button:nth-of-type(%d)" % (1 if mode == "merge" else 2))
        if mode == "replace":
            self.answer(before, "既存の付箋を全て削除してインポートします。元に戻せません。", answer_question)
            if answer_question != "Return":
                return None
        chooser = self.new_window(before, "the open dialog")
        time.sleep(0.5)
        self.key("ctrl+l")
        self.type(str(path))
        self.answer_chooser(chooser)
        if left_out:
            self.answer(before, *left_out)
            if left_out[1] != "Return":
                self.m.activate()
                return None
        return self.message(before)


def window_title(desktop, xid):
    return desktop.run(["xdotool", "getwindowname", str(xid)]).stdout.rstrip("\n")


def test_every_file_dialog_says_what_it_picks(desktop, started):
    program, m = started
    dialogs = Dialogs(desktop, program, m)
    tray = TrayWatcher(desktop)
    try:
        item = tray.wait_item()

        def import_menu():
            m.click(IMPORT_MENU + " > button")
            m.wait(f"document.querySelectorAll('{IMPORT_MENU} .menu button').length === 2 || null")
            m.click(IMPORT_MENU + " .menu button:nth-of-type(1)")
        media = "画像・動画ファイルを選択"
        for open_dialog, title in (
                (lambda: m.click(".new-btn:nth-of-type(2)"), media),
                (lambda: tray.click(item, "新規メディア付箋 (ファイル)…"), media),
                (lambda: m.click(".footer > button.export"), "エクスポート先を選択"),
                (import_menu, "インポートするファイルを選択")):
            m.activate()
            before = dialogs.windows()
            open_dialog()
            chooser = dialogs.new_window(before, f"the dialog {title}")
            assert window_title(desktop, chooser) == title
            dialogs.key("Escape")
            wait_until(lambda: chooser not in dialogs.windows(), what="the dialog cancelled")
        assert len(stored(desktop)["notes"]) == 4
    finally:
        tray.close()


def without_updated(notes):
    return [{k: v for k, v in n.items() if k != "updatedAt"} for n in notes]


def test_export_then_merge_then_replace_from_the_same_file(desktop, started):
    program, m = started
    dialogs = Dialogs(desktop, program, m)
    out = desktop.home / "exports"
    out.mkdir()
    thumb = desktop.data_dir / "thumb" / "i-photo.webp"
    thumb_bytes = thumb.read_bytes()

    assert dialogs.export(out) == "エクスポート完了"
    files = list(out.iterdir())
    assert len(files) == 1 and re.fullmatch(r"pinora-notes-\d{8}-\d{4}\.json", files[0].name), files
    exported = files[0]
    raw = exported.read_bytes()
    text = raw.decode("utf-8")
    data = json.loads(text)
    # Two-space indent, text other than ASCII as it is, no byte-order mark, no final line feed.
    assert text == json.dumps(data, indent=2, ensure_ascii=False)
    assert list(data) == ["schema", "exportedAt", "notes"] and data["schema"] == 1
    assert abs(data["exportedAt"] - time.time() * 1000) < 120_000
    assert "りんごのメモ" in text
    assert [n["id"] for n in data["notes"]] == ["t-memo", "i-photo", "t-hidden", "e-talk"]
    # Each window stamps `updatedAt` of a change itself, so the manager's copy may differ from the
    # controller's by a millisecond there.
    assert without_updated(data["notes"]) == without_updated(stored(desktop)["notes"])

    # Merge of the same file: every id is known.
    before = stored(desktop)
    assert dialogs.import_file("merge", exported) == "追加 0 件 / 置換 0 件"
    time.sleep(1)
    assert stored(desktop) == before

    # Replace from it: every note replaced by its own record, nothing destroyed.
    old_windows = note_window_ids(desktop, program)
    assert len(old_windows) == 2
    assert dialogs.import_file("replace", exported) == "追加 4 件 / 置換 4 件"
    m.wait_counts("4 / 4 件")
    wait_until(lambda: (lambda now: len(now) == 2 and not now & old_windows)(note_window_ids(desktop, program)),
               timeout=30, what="the shown notes' windows closed and open again")
    # The windows that open report their place, which renews `updatedAt` only.
    wait_until(lambda: without_updated(stored(desktop)["notes"]) == without_updated(data["notes"]), timeout=20,
               what="notes.json holding the export's notes")
    program.wait_eval("note-i-photo", """(() => { const img = document.querySelector('img');
        return img && img.complete && img.naturalWidth > 0 || null; })()""", timeout=20)
    assert thumb.read_bytes() == thumb_bytes
    time.sleep(1.5)  # a late deletion of the old note would remove it now
    assert thumb.exists()
    assert program.wait_eval("note-t-memo", "document.body.textContent.includes('りんごのメモ') || null")
    # The image note's row shows its thumbnail.
    m.wait("""(() => { const img = document.querySelector('.row[data-note-id="i-photo"] img');
        return img && img.complete && img.naturalWidth > 0 || null; })()""")
    stored_notes = stored(desktop)["notes"]
    assert [n["id"] for n in stored_notes] == ["t-memo", "i-photo", "t-hidden", "e-talk"]


def test_hostile_and_odd_files_change_nothing_they_should_not(desktop, started):
    program, m = started
    # The folder by which the page tells thumbnail paths of its own.
    assert program.call("manager", "path|resolve_directory", {"path": "", "directory": "thumb"}) == \
        {"ok": True, "value": str(desktop.data_dir / "thumb")}
    assert not program.call("manager", "path|resolve_directory", {"path": "../x", "directory": "thumb"})["ok"]
    dialogs = Dialogs(desktop, program, m)
    files = desktop.home / "imports"
    files.mkdir()
    base = {"kind": "text", "x": 1140, "y": 600, "w": 130, "h": 60, "z": 1, "createdAt": 1, "updatedAt": 1}
    hostile = files / "hostile.json"
    hostile.write_text(
        '{"schema": 9, "notes": ['
        + json.dumps({**base, "id": "evil-html", "contentHTML":
                      '<img src="x" onerror="window.__pwned = 1"><script>window.__pwned = 2</script>'
                      '<a href="javascript:window.__pwned=3">link</a>安全'})
        + "," + json.dumps({**base, "id": "../../evil"})
        + "," + json.dumps({**base, "id": "huge"})[:-1] + ', "z": 1e400}'
        + "," + json.dumps({"id": "no-kind"})
        + "]}")
    before = stored(desktop)["notes"]
    assert dialogs.import_file("merge", hostile) == "追加 1 件 / 置換 0 件 / 除外 2 件"
    program.wait_eval("note-evil-html", "document.body.textContent.includes('安全') || null", timeout=20)
    for label in ("controller", "manager", "note-evil-html"):
        assert program.eval(label, "window.__pwned === undefined") is True, label
    assert program.eval("note-evil-html", """(() => { const e = document.querySelector('[contenteditable]');
        return e.textContent.includes('安全') ? e.querySelectorAll('script, [onerror], [href^="javascript"]').length : -1; })()""") == 0
    notes = wait_until(lambda: (lambda s: s if len(s["notes"]) == 5 else None)(stored(desktop)), what="one note added")["notes"]
    assert [n["id"] for n in notes] == [n["id"] for n in before] + ["evil-html"]
    assert not (desktop.data_dir / "evil").exists() and not (desktop.data_dir.parent / "evil").exists()

    # A replace whose only notes are refused deletes nothing.
    refused = files / "refused.json"
    refused.write_text(json.dumps([{**base, "id": "../x"}]))
    assert dialogs.import_file("replace", refused) == "インポート失敗: 取り込める付箋がありません / 除外 1 件"

    # Too large, a FIFO, no JSON, no note list: the file's message, nothing changed.
    big = files / "big.json"
    with open(big, "wb") as f:
        f.truncate(100 * 1024 * 1024)
    fifo = files / "pipe.json"
    os.mkfifo(fifo)
    broken = files / "broken.json"
    broken.write_text('{"notes": [')
    schema = files / "schema.json"
    schema.write_text('{"schema": 1, "items": []}')
    for mode, path, message in (
        ("merge", big, f"インポート失敗: file is larger than 64 MiB: {big}"),
        ("replace", fifo, f"インポート失敗: not a regular file: {fifo}"),
        ("merge", broken, "インポート失敗: JSON 解析失敗"),
        ("replace", schema, "インポート失敗: スキーマ不一致"),
    ):
        assert dialogs.import_file(mode, path) == message, path
    assert dialogs.import_file("replace", schema, answer_question="Escape") is None
    time.sleep(1)
    assert [n["id"] for n in stored(desktop)["notes"]] == [n["id"] for n in notes]
    m.wait_counts("5 / 5 件")

    # A bare array, saved with a byte-order mark by another editor, imports.
    bare = files / "bare.json"
    bare.write_bytes(b"\xef\xbb\xbf" + json.dumps([{**base, "id": "from-array", "hidden": True,
                                                   "contentHTML": "配列"}], ensure_ascii=False).encode())
    assert dialogs.import_file("merge", bare) == "追加 1 件 / 置換 0 件"
    wait_until(lambda: [n["id"] for n in stored(desktop)["notes"]][-1] == "from-array", what="the bare array's note stored")


def nested_text(levels, bottom="1"):
    """JSON text of a value nested `levels` objects deep, written out as text (no recursion)."""
    return '{"v": ' * levels + bottom + "}" * levels


def held(desktop, program):
    """What an import that takes nothing must leave as it was: the stored notes, the note windows
    (the same X windows, not new ones) and the thumbnail files."""
    return (stored(desktop)["notes"], note_window_ids(desktop, program),
            sorted(p.name for p in (desktop.data_dir / "thumb").iterdir()))


def imports_leave_all_as_it_was(desktop, program, m, dialogs, steps):
    """Each (mode, file, message): the message read, then notes.json, the windows, the thumbnail
    folder and the manager's list as they were before."""
    before = held(desktop, program)
    for mode, path, message in steps:
        assert dialogs.import_file(mode, path) == message, (mode, path.name)
        time.sleep(1.5)  # a removal or a save of the import would have landed by now
        assert held(desktop, program) == before, (mode, path.name)
        m.wait_counts("4 / 4 件")
    return before


def test_records_nested_deeper_than_the_store_reads_are_left_out(desktop, started):
    program, m = started
    dialogs = Dialogs(desktop, program, m)
    deep = desktop.home / "deep.json"
    records = [json.dumps(note(f"deep-{i}", "text", 5000 + i, contentHTML="深い"))[:-1] + ', "later": '
               + nested_text(600) + "}" for i in range(3)]
    deep.write_text('{"schema": 1, "notes": [' + ", ".join(records) + "]}")
    imports_leave_all_as_it_was(desktop, program, m, dialogs, [
        ("merge", deep, "追加 0 件 / 置換 0 件 / 除外 3 件"),
        ("replace", deep, "インポート失敗: 取り込める付箋がありません / 除外 3 件"),
    ])
    # A replace that leaves a record out says so before it removes anything, and the note of
    # that record's id stays.
    memo = next(n for n in stored(desktop)["notes"] if n["id"] == "t-memo")
    some = desktop.home / "some.json"
    some.write_text('{"notes": [' + json.dumps(note("t-memo", "text", 5000, contentHTML="深い"))[:-1] + ', "later": '
                    + nested_text(600) + "}, " + json.dumps(note("t-new", "text", 5100, contentHTML="新しい")) + "]}")
    question = "ファイルの付箋のうち 1 件は取り込めません（同じ id の付箋は残します）。残りの 1 件で置き換えますか？"
    before = held(desktop, program)
    assert dialogs.import_file("replace", some, left_out=(question, "Escape")) is None
    time.sleep(1.5)
    assert held(desktop, program) == before
    assert dialogs.import_file("replace", some, left_out=(question, "Return")) == "追加 1 件 / 置換 3 件 / 除外 1 件"
    m.wait_counts("2 / 2 件")
    wait_until(lambda: [n["id"] for n in stored(desktop)["notes"]] == ["t-memo", "t-new"], timeout=20, what="notes.json")
    assert without_updated(stored(desktop)["notes"])[0] == without_updated([memo])[0]


def test_a_long_text_under_a_field_of_another_name_is_taken_and_saves_go_on(desktop, started):
    """What the store carries is taken, however long its texts: a note with 3 MiB under a field
    of another name; the notes are saved at every change afterwards."""
    program, m = started
    dialogs = Dialogs(desktop, program, m)
    long_text = desktop.home / "long.json"
    long_record = note("t-long", "text", 6000, hidden=True, contentHTML="長い", later={"parts": ["x" * (3 * 1024 * 1024)]})
    long_text.write_text(json.dumps({"notes": [long_record]}))
    assert dialogs.import_file("merge", long_text) == "追加 1 件 / 置換 0 件"
    m.wait_counts("5 / 5 件")
    wait_until(lambda: [n["id"] for n in stored(desktop)["notes"]][-1] == "t-long", timeout=30, what="the note stored")
    # The store still takes every change: a note moved by the window manager is saved.
    xid = sorted(note_window_ids(desktop, program))[0]
    desktop.run(["xdotool", "windowmove", str(xid), "700", "500"], check=True)
    notes = wait_until(lambda: (lambda s: s if any(n["x"] == 700 and n["y"] == 500 for n in s) else None)(
        stored(desktop)["notes"]), timeout=30, what="the moved note saved")
    assert notes[-1] == long_record


def test_the_export_of_a_5_mib_note_comes_back_whole_from_a_replace(desktop):
    """The program's own export of a store with a 5 MiB note, imported in replace mode, gives the
    same records in notes.json; five times over, each round from the last round's import."""
    store = store_of(desktop)
    big = "".join(f"<div>{i:06d} lorem ipsum dolor sit amet, 付箋の長い本文</div>" for i in range(100_000))
    assert len(big) > 5 * 1024 * 1024
    store["notes"].append(note("t-big", "text", 5000, hidden=True, contentHTML=big))
    write_store(desktop, store)
    program = Program(desktop)
    try:
        show_manager(program)
        m = Manager(desktop, program, 5)
        wait_until(lambda: len(shown_note_windows(desktop, program)) == 2, timeout=30, what="the shown notes' windows")
        dialogs = Dialogs(desktop, program, m)
        for round in range(5):
            out = desktop.home / f"exports-{round}"
            out.mkdir()
            assert dialogs.export(out) == "エクスポート完了", round
            exported = json.loads(next(out.iterdir()).read_text())["notes"]
            assert [n["id"] for n in exported] == ["t-memo", "i-photo", "t-hidden", "e-talk", "t-big"], round
            assert exported[-1]["contentHTML"] == big
            before = stored(desktop)["notes"]
            assert dialogs.import_file("replace", next(out.iterdir())) == "追加 5 件 / 置換 5 件", round
            m.wait_counts("5 / 5 件")
            # The windows that open again report their place, which renews `updatedAt` only.
            wait_until(lambda: without_updated(stored(desktop)["notes"]) == without_updated(exported), timeout=60,
                       what="notes.json holding the export's records")
            assert without_updated(stored(desktop)["notes"]) == without_updated(before), round
            wait_until(lambda: len(shown_note_windows(desktop, program)) == 2, timeout=30, what="the windows again")
    finally:
        program.close()


def test_a_merge_the_store_cannot_take_changes_nothing(desktop):
    """Every record fits, but together with the notes there the list is more than the store's set
    can carry: the import fails as a whole and nothing of it counts as added."""
    store = store_of(desktop)
    store["notes"].append(note("t-large", "text", 8000, hidden=True, contentHTML="大きい",
                               kept={"parts": ["k" * (40 * 1024 * 1024)]}))
    write_store(desktop, store)
    parts = desktop.home / "parts.json"
    with open(parts, "w") as f:
        f.write("[" + ", ".join(json.dumps(note(f"t-part-{i}", "text", 9000 + i, contentHTML="部分"))[:-1]
                                + ', "later": ["' + "z" * (1024 * 1024 - 200) + '"]}' for i in range(30)) + "]")
    program = Program(desktop)
    try:
        show_manager(program)
        m = Manager(desktop, program, 5)
        wait_until(lambda: len(shown_note_windows(desktop, program)) == 2, timeout=20, what="the shown notes' windows")
        dialogs = Dialogs(desktop, program, m)
        before = held(desktop, program)
        assert dialogs.import_file("merge", parts) == "インポート失敗: 保存できません: message is larger than 64 MiB"
        time.sleep(1.5)
        assert held(desktop, program) == before
        m.wait_counts("5 / 5 件")
        # The notes there are still saved at every change.
        xid = sorted(note_window_ids(desktop, program))[0]
        desktop.run(["xdotool", "windowmove", str(xid), "700", "500"], check=True)
        wait_until(lambda: any(n["x"] == 700 and n["y"] == 500 for n in stored(desktop)["notes"]), timeout=20,
                   what="the moved note saved")
        assert [n["id"] for n in stored(desktop)["notes"]] == [n["id"] for n in before[0]]
    finally:
        program.close()
