"""Nothing the user made is lost: the web process dying under open notes, a kill during steady
typing, a full disk, a read-only data folder, and store files that cannot be read."""
import json
import os
import random
import re
import signal
import subprocess
import time
from pathlib import Path

import pytest

from harness import Program, wait_until
from private_mounts import inside, read_only_folder, small_disk
from test_controller import SEEN, note, started, write_store
from test_windows import web_processes

SHOTS = os.environ.get("PINORA_E2E_SHOTS")
NOTE_BG = (255, 250, 220)


def screenshot(desktop, name):
    path = desktop.tmp / name
    desktop.run(["import", "-window", "root", str(path)], check=True)
    if SHOTS:
        Path(SHOTS).mkdir(parents=True, exist_ok=True)
        (Path(SHOTS) / name).write_bytes(path.read_bytes())
    return path


def pixel(desktop, shot, x, y):
    out = desktop.run(["convert", str(shot), "-crop", f"1x1+{x}+{y}", "-depth", "8", "txt:-"]).stdout
    return tuple(int(v) for v in re.search(r"\((\d+),(\d+),(\d+)", out).groups())


def close_to(a, b, tolerance=12):
    return all(abs(p - q) <= tolerance for p, q in zip(a, b))


def shown_text(program, label):
    return program.eval(label, "(document.querySelector('.editor') || {}).innerText || null")


def visible_note_windows(desktop, program):
    return desktop.run(["xdotool", "search", "--onlyvisible", "--pid", str(program.proc.pid)]).stdout.split()


def focus_editor(desktop, program, label, x, y):
    program.wait_eval(label, "!!document.querySelector('.editor')", timeout=20)
    focused = "document.activeElement === document.querySelector('.editor')"

    def click():
        desktop.run(["xdotool", "mousemove", str(x + 60), str(y + 60), "click", "1"], check=True)
        return program.wait_eval(label, focused, timeout=1)

    wait_until(click, timeout=20, what="editor focused")


def text_of(html):
    return re.sub(r"<[^>]*>", "", html or "")


def test_every_note_comes_back_with_its_content_after_the_web_process_dies(desktop):
    places = [(40 + 300 * (i % 4), 60 + 300 * (i // 4)) for i in range(5)]
    notes = [note(f"n{i}", x, y, contentHTML=f"<p>メモ{i}</p>") for i, (x, y) in enumerate(places)]
    write_store(desktop, {"notes": notes, **SEEN})
    program = Program(desktop)
    try:
        labels = [f"note-n{i}" for i in range(5)]
        started(program, ["controller", *labels])
        wait_until(lambda: len(visible_note_windows(desktop, program)) == 5, what="five notes shown")
        # Something typed just before: it is kept.
        focus_editor(desktop, program, "note-n0", *places[0])
        desktop.run(["xdotool", "key", "--delay", "30", "End", "a", "b", "c"], check=True)
        wait_until(lambda: shown_text(program, "note-n0").endswith("abc"), what="typed")
        time.sleep(1.5)

        first = wait_until(lambda: web_processes(program) if len(web_processes(program)) == 1 else None,
                           what="one web process")
        os.kill(first[0], signal.SIGKILL)
        wait_until(lambda: web_processes(program) not in ([], first), what="a new web process")
        want = {"note-n0": "メモ0abc", **{f"note-n{i}": f"メモ{i}" for i in range(1, 5)}}

        def all_back():
            try:
                return all((shown_text(program, label) or "").strip() == text for label, text in want.items())
            except RuntimeError:  # a page not there yet
                return False

        wait_until(all_back, timeout=20, what="every note shows its content again")
        time.sleep(0.6)  # the fade-in
        shot = screenshot(desktop, "after-web-process-crash.png")
        for x, y in places:
            assert close_to(pixel(desktop, shot, x + 140, y + 150), NOTE_BG), (x, y)
        assert len(visible_note_windows(desktop, program)) == 5
    finally:
        program.close()


def test_a_kill_during_steady_typing_loses_nothing_older_than_a_second(desktop):
    trials = 20
    for trial in range(trials):
        write_store(desktop, {"notes": [note("k", 100, 100, contentHTML="")], **SEEN})
        program = Program(desktop)
        try:
            started(program, ["controller", "note-k"])
            focus_editor(desktop, program, "note-k", 100, 100)
            typing_for = random.uniform(1.2, 2.4)
            sent = []  # when each key was handed to the X server
            begun = time.monotonic()
            while time.monotonic() - begun < typing_for:
                desktop.run(["xdotool", "key", "abcdefghijklmnopqrstuvwxyz"[len(sent) % 26]], check=True)
                sent.append(time.monotonic())
                time.sleep(0.02)
            program.proc.send_signal(signal.SIGKILL)
            killed = time.monotonic()
            program.proc.wait(10)
            stored = json.loads((desktop.data_dir / "notes.json").read_text())
            saved = text_of(stored["notes"][0]["contentHTML"])
            older = sum(1 for t in sent if t < killed - 1.0)
            assert len(saved) >= older, (
                f"trial {trial}: {len(saved)} of {len(sent)} keys kept, {older} were older than 1 s")
            assert ("abcdefghijklmnopqrstuvwxyz" * 20)[:len(saved)] == saved
        finally:
            program.close()


def dialog_titled(desktop, program, title):
    for xid in visible_note_windows(desktop, program):
        if desktop.run(["xdotool", "getwindowname", xid]).stdout.strip() == title:
            return xid
    return None


def emit_change(program, note_id, html):
    answer = program.call(f"note-{note_id}", "event|emit",
                          {"event": "pn:note-content-updated", "payload": {"noteId": note_id, "patch": {"contentHTML": html}},
                           "keep": ["controller"]})
    assert answer["ok"], answer


def fill(path):
    """Writes to `path` until the disk is full."""
    try:
        with open(path, "ab") as f:
            while True:
                f.write(b"\0" * 4096)
                f.flush()
    except OSError as e:
        assert e.errno == 28, e  # ENOSPC


def stored_html(path, note_id):
    try:
        return {n["id"]: n for n in json.loads(Path(path).read_text())["notes"]}[note_id].get("contentHTML")
    except (OSError, ValueError, KeyError):
        return None


def recovery_copies(desktop):
    state = desktop.home / ".local/state/studio.kalvo.pinora"
    return sorted(state.glob("notes.json.recovered-*")) if state.exists() else []


def store_bytes(*notes):
    return json.dumps({"notes": list(notes), **SEEN}).encode()


SAVE_FAILED = "Pinora - 保存できません"


def test_a_full_disk_is_told_once_saves_go_on_and_a_quit_keeps_a_copy(desktop):
    desktop.data_dir.mkdir(parents=True)
    program = Program(desktop, preexec_fn=small_disk(desktop.data_dir, 256, {"notes.json": store_bytes(note("a", 80, 80))}))
    try:
        started(program, ["controller", "note-a"])
        store = inside(program.proc.pid, desktop.data_dir / "notes.json")
        filler = inside(program.proc.pid, desktop.data_dir / "filler")
        wait_until(lambda: stored_html(store, "a") == "<p>a</p>", what="the store on the small disk")
        time.sleep(1.0)  # the start-up saves are done
        fill(filler)
        emit_change(program, "a", "<p>満杯</p>")
        dialog = wait_until(lambda: dialog_titled(desktop, program, SAVE_FAILED), what="the save failure dialog")
        screenshot(desktop, "disk-full-dialog.png")
        emit_change(program, "a", "<p>満杯2</p>")
        time.sleep(2.5)  # a retry fails too: still one dialog
        assert sum(1 for x in visible_note_windows(desktop, program)
                   if desktop.run(["xdotool", "getwindowname", x]).stdout.strip() == SAVE_FAILED) == 1
        # Room again: the next try writes it, with no change needed.
        os.remove(filler)
        wait_until(lambda: stored_html(store, "a") == "<p>満杯2</p>", timeout=15, what="written once there is room")
        desktop.run(["xdotool", "windowclose", dialog])

        fill(filler)
        emit_change(program, "a", "<p>最後</p>")
        assert program.terminate(signal.SIGTERM) == 1
        lines = [l for l in program.stderr().splitlines() if l.startswith("store not saved")]
        assert len(lines) == 1 and "No space left on device" in lines[0], program.stderr()
        copies = recovery_copies(desktop)
        assert len(copies) == 1 and str(copies[0]) in lines[0]
        assert stored_html(copies[0], "a") == "<p>最後</p>"
    finally:
        program.close()


# A folder that is not private cannot be made so: it starts all the same.
@pytest.mark.parametrize("mode", [0o700, 0o755], ids=["private", "readable by others"])
def test_a_read_only_data_folder_is_told_and_a_quit_keeps_a_copy(desktop, mode):
    desktop.data_dir.mkdir(parents=True)
    program = Program(desktop, preexec_fn=read_only_folder(desktop.data_dir, {"notes.json": store_bytes(note("a", 80, 80))},
                                                           mode))
    try:
        started(program, ["controller", "note-a"])
        wait_until(lambda: visible_note_windows(desktop, program), what="the note shown")
        # The folder cannot hold the instance lock: it is kept in the runtime folder instead.
        assert len(list((desktop.tmp / "runtime/studio.kalvo.pinora").glob("*.lock"))) == 1
        emit_change(program, "a", "<p>読み取り専用</p>")
        wait_until(lambda: dialog_titled(desktop, program, SAVE_FAILED), what="the save failure dialog")
        screenshot(desktop, "read-only-dialog.png")
        assert program.terminate(signal.SIGTERM) == 1
        lines = [l for l in program.stderr().splitlines() if l.startswith("store not saved")]
        assert len(lines) == 1 and "Read-only file system" in lines[0], program.stderr()
        copies = recovery_copies(desktop)
        assert len(copies) == 1 and stored_html(copies[0], "a") == "<p>読み取り専用</p>"
    finally:
        program.close()


def test_a_store_that_is_a_folder_is_told_left_alone_and_the_program_still_works(desktop):
    (desktop.data_dir / "notes.json").mkdir(parents=True)
    (desktop.data_dir / "notes.json" / "mine.txt").write_text("keep")
    program = Program(desktop)
    try:
        started(program)
        wait_until(lambda: dialog_titled(desktop, program, SAVE_FAILED), what="the save failure dialog")
        assert "notes.json cannot be read (Is a directory)" in program.stderr()
        # The tray still works: a new note opens.
        answer = program.call("controller", "event|emit", {"event": "tray-menu", "payload": "new_text"})
        assert answer["ok"], answer
        wait_until(lambda: any(l.startswith("note-") for l in program.call("controller", "window|get_all_windows")["value"]),
                   what="a new note window")
        assert program.terminate(signal.SIGTERM) == 1
        assert (desktop.data_dir / "notes.json" / "mine.txt").read_text() == "keep"
        assert len(recovery_copies(desktop)) == 1
    finally:
        program.close()


def test_a_store_file_that_is_a_link_gets_the_edits_at_its_target(desktop):
    synced = desktop.tmp / "synced"
    synced.mkdir()
    (synced / "notes.json").write_bytes(store_bytes(note("a", 80, 80)))
    desktop.data_dir.mkdir(parents=True)
    (desktop.data_dir / "notes.json").symlink_to(synced / "notes.json")
    program = Program(desktop)
    try:
        started(program, ["controller", "note-a"])
        emit_change(program, "a", "<p>同期</p>")
        wait_until(lambda: stored_html(synced / "notes.json", "a") == "<p>同期</p>", what="the edit at the target")
        assert (desktop.data_dir / "notes.json").is_symlink()
        assert sorted(p.name for p in synced.iterdir()) == ["notes.json"]
    finally:
        program.close()


MANAGER_TITLE = "Pinora マネージャー"
SET_ASIDE = "Pinora - 読み込めません"


def manager_shown(desktop, program):
    return any(desktop.run(["xdotool", "getwindowname", x]).stdout.strip() == MANAGER_TITLE
               for x in visible_note_windows(desktop, program))


@pytest.mark.parametrize("text, why", [
    ('{"notes": [{"id": "a", "kind": "te', "is not a JSON object"),
    ('[{"id": "a", "kind": "text"}]', "is not a JSON object"),
    (json.dumps({"notes": {"a": note("a", 80, 80)}, **SEEN}), 'holds an object as "notes", not an array'),
], ids=["not JSON", "not an object", "notes not a list"])
def test_a_store_that_cannot_be_read_is_set_aside_told_once_and_is_no_first_launch(desktop, text, why):
    desktop.data_dir.mkdir(parents=True)
    (desktop.data_dir / "notes.json").write_text(text)
    program = Program(desktop)
    try:
        started(program)
        aside = wait_until(lambda: list(desktop.data_dir.glob("notes.json.corrupt-*")), what="the file set aside")
        assert len(aside) == 1 and aside[0].read_text() == text
        assert why in program.stderr()
        want = f"notes.json を読み込めませんでした。元のファイルは {aside[0]} として保存してあります。"
        told = wait_until(lambda: [d for d in program.dialogs() if d["title"] == SET_ASIDE], what="the set-aside dialog")
        assert [d["text"] for d in told] == [want]
        screenshot(desktop, "store-set-aside-dialog.png")
        # No welcome: the manager stays shut, and the start is stored as seen.
        wait_until(lambda: json.loads((desktop.data_dir / "notes.json").read_text()).get("first-launch-seen") is True,
                   what="the first launch stored as seen")
        time.sleep(1.5)  # the manager would have opened by now
        assert not manager_shown(desktop, program)
        # Told once: a controller that comes back after its web process died does not tell it again.
        first = wait_until(lambda: web_processes(program) if len(web_processes(program)) == 1 else None,
                           what="one web process")
        os.kill(first[0], signal.SIGKILL)
        wait_until(lambda: program.eval("controller", "document.documentElement.dataset.pageReady || null"),
                   timeout=20, what="the controller back")
        time.sleep(1.0)
        assert len([d for d in program.dialogs() if d["title"] == SET_ASIDE]) == 1
        assert len(list(desktop.data_dir.glob("notes.json.corrupt-*"))) == 1
    finally:
        program.close()


@pytest.mark.parametrize("folders", ["x", {}], ids=["text", "object"])
def test_a_folder_list_that_is_not_a_list_reads_as_empty_and_the_notes_stay(desktop, folders):
    desktop.data_dir.mkdir(parents=True)
    text = json.dumps({"notes": [note("a", 80, 80)], "folders": folders, **SEEN})
    (desktop.data_dir / "notes.json").write_text(text)
    program = Program(desktop)
    try:
        started(program, ["controller", "note-a"])
        wait_until(lambda: visible_note_windows(desktop, program), what="the note shown")
        # The odd value is kept in a copy of the file as it was; the notes stay where they are.
        copies = list(desktop.data_dir.glob("notes.json.corrupt-*"))
        assert len(copies) == 1 and copies[0].read_text() == text
        emit_change(program, "a", "<p>残る</p>")
        wait_until(lambda: stored_html(desktop.data_dir / "notes.json", "a") == "<p>残る</p>", what="the change saved")
        assert json.loads((desktop.data_dir / "notes.json").read_text())["folders"] == []
        assert [d for d in program.dialogs() if d["title"] in (SET_ASIDE, SAVE_FAILED)] == []
        assert not manager_shown(desktop, program)
    finally:
        program.close()


def test_a_note_list_too_large_to_reach_the_store_is_told_and_a_quit_ends_non_zero(desktop):
    hidden = [note(f"h{i}", 80, 80, hidden=True) for i in range(3)]
    desktop.data_dir.mkdir(parents=True)
    (desktop.data_dir / "notes.json").write_bytes(store_bytes(note("a", 80, 80), *hidden))
    program = Program(desktop)
    try:
        started(program, ["controller", "note-a"])
        # Three changes the bridge takes one by one; the list they make is more than it takes at once.
        program.eval("note-a", """window.__big = [];
            for (const id of ["h0", "h1", "h2"]) window.__big.push(window.__PINORA__.call("event|emit", {
              event: "pn:note-content-updated",
              payload: {noteId: id, patch: {contentHTML: "<p>" + "x".repeat(22 << 20) + "</p>"}}, keep: ["controller"]}));
            0""")
        told = wait_until(lambda: [d for d in program.dialogs() if d["title"] == SAVE_FAILED], timeout=30,
                          what="the save failure dialog")
        assert len(told) == 1 and "message is larger than 64 MiB" in told[0]["text"], told
        # What the store held is written at exit, and the exit says that the rest is not.
        assert program.terminate(signal.SIGTERM, timeout=30) == 1
        lines = [l for l in program.stderr().splitlines() if l.startswith("store not saved")]
        assert len(lines) == 1 and "message is larger than 64 MiB" in lines[0], program.stderr()
        kept = {n["id"]: n for n in json.loads((desktop.data_dir / "notes.json").read_text())["notes"]}
        assert sorted(kept) == ["a", "h0", "h1", "h2"] and kept["a"]["contentHTML"] == "<p>a</p>"
    finally:
        program.close()
