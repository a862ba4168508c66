"""The last edit before the program ends or its web process dies: text typed through the real
editor just before a signal, the tray's quit or a web-process kill, and a drag just before a quit."""
import json
import os
import random
import signal
import subprocess
import time

import pytest

from harness import BUILD, Program, wait_until
from test_controller import SEEN, note, started, write_store
from test_note_window import open_note, text_note
from test_saves import focus_editor, shown_text, text_of
from test_windows import web_processes
from tray import TrayWatcher

ALPHABET = "abcdefghijklmnopqrstuvwxyz"


def stored_text(desktop, note_id):
    notes = {n["id"]: n for n in json.loads((desktop.data_dir / "notes.json").read_text())["notes"]}
    return text_of(notes[note_id].get("contentHTML"))


def empty_note_typed_into(desktop, program):
    started(program, ["controller", "note-k"])
    focus_editor(desktop, program, "note-k", 100, 100)
    time.sleep(0.5)  # the focus and its blur flush are done: the typing below starts a burst of its own


@pytest.mark.parametrize("quit", ["SIGTERM", "SIGINT", "SIGHUP", "tray", "launch"])
def test_text_typed_right_before_a_quit_is_all_kept(desktop, quit):
    tray = TrayWatcher(desktop) if quit == "tray" else None
    try:
        for trial in range(3):
            write_store(desktop, {"notes": [note("k", 100, 100, contentHTML="")], **SEEN})
            items_before = len(tray.items()) if tray else 0
            program = Program(desktop)
            try:
                empty_note_typed_into(desktop, program)
                if tray:
                    item = wait_until(lambda: tray.items()[-1] if len(tray.items()) > items_before else None,
                                      what="the tray item of this copy")
                    click_quit = tray.clicker(item, "終了")
                word = f"{quit.lower()}{trial}"
                desktop.run(["xdotool", "type", "--delay", "15", word], check=True)
                # At once, within the editor's burst: nothing has been handed on yet.
                if tray:
                    click_quit()
                elif quit == "launch":  # `pinora quit`: a later launch hands the tray item over
                    later = subprocess.Popen([str(BUILD / "pinora-test"), "quit"], env=desktop.env)
                else:
                    program.proc.send_signal(getattr(signal, quit))
                assert program.proc.wait(15) == 0
                if quit == "launch":
                    assert later.wait(15) == 0
                assert stored_text(desktop, "k") == word, f"trial {trial}"
            finally:
                program.close()
    finally:
        if tray:
            tray.close()


def test_a_web_process_kill_loses_nothing_typed_400_ms_before_it(desktop):
    for trial in range(8):
        write_store(desktop, {"notes": [note("k", 100, 100, contentHTML="")], **SEEN})
        program = Program(desktop)
        try:
            empty_note_typed_into(desktop, program)
            if trial == 0:  # only the shell numbers kept events: a page's own would pass for them
                forged = {"event": "app:kept", "payload": {"seq": 10**9, "event": "pn:note-content-updated",
                                                           "payload": {"noteId": "k", "patch": {}}}}
                for op, extra in (("event|emit", {}), ("event|emit_to", {"target": "controller"})):
                    assert program.call("note-k", op, {**forged, **extra}) == {
                        "ok": False, "error": "the event app:kept is the shell's own"}
            first = wait_until(lambda: web_processes(program) if len(web_processes(program)) == 1 else None,
                               what="one web process")
            typing_for = random.uniform(0.6, 1.6)
            sent = []  # when each key was handed to the X server
            begun = time.monotonic()
            while time.monotonic() - begun < typing_for:
                desktop.run(["xdotool", "key", ALPHABET[len(sent) % 26]], check=True)
                sent.append(time.monotonic())
                time.sleep(0.02)
            os.kill(first[0], signal.SIGKILL)
            killed = time.monotonic()
            older = sum(1 for t in sent if t < killed - 0.4)
            typed = (ALPHABET * 10)[:len(sent)]
            wait_until(lambda: web_processes(program) not in ([], first), what="a new web process")
            # The note comes back showing what was kept, and a quit then writes it.
            shown = wait_until(lambda: (shown_text(program, "note-k") or "").strip() or None, timeout=20,
                               what="the note's text shown again")
            assert program.terminate(signal.SIGTERM) == 0
            saved = stored_text(desktop, "k")
            assert saved == shown
            assert len(saved) >= older and typed.startswith(saved), (
                f"trial {trial}: {saved!r} kept of {typed!r}; the first {older} keys were older than 400 ms")
        finally:
            program.close()


def test_a_note_dragged_right_before_a_quit_is_stored_at_its_new_place(desktop):
    program, n = open_note(desktop, text_note())
    try:
        x0, y0, _, _ = n.geometry()
        n.show_bar()
        n.drag_bar()
        program.proc.send_signal(signal.SIGTERM)
        assert program.proc.wait(15) == 0
        stored = json.loads((desktop.data_dir / "notes.json").read_text())["notes"][0]
        assert (stored["x"], stored["y"]) == (x0 + 150, y0 + 80)
    finally:
        program.close()


LOOP_MESSAGE = "表示用のプロセスが短い間に何度も終了したため"


def kill_the_web_process_and_its_replacement(program, after):
    """Kills the web process, then the one that comes in its place `after` seconds after it appears
    (within its launch: WebKit's launcher then fails with a fatal error). Answers whether the
    program went on past it."""
    first = wait_until(lambda: web_processes(program) if len(web_processes(program)) == 1 else None,
                       timeout=30, what="one web process")
    os.kill(first[0], signal.SIGKILL)
    new = wait_until(lambda: [p for p in web_processes(program) if p not in first] or None, timeout=30,
                     interval=0.005, what="the web process that replaces it")
    time.sleep(after)
    os.kill(new[0], signal.SIGKILL)
    return time.monotonic()


def kept_events_file(desktop):
    return desktop.home / ".local" / "state" / desktop.data_dir.name / "kept-events.json"


def type_into_note(desktop, program, word):
    focus_editor(desktop, program, "note-k", 100, 100)
    desktop.run(["xdotool", "type", "--delay", "15", word], check=True)
    # Handed on past the editor's burst: the kept edits hold it.
    time.sleep(0.8)


def test_the_program_survives_web_process_crashes_in_a_row_with_what_was_typed(desktop):
    write_store(desktop, {"notes": [note("k", 100, 100, contentHTML="")], **SEEN})
    program = Program(desktop)
    try:
        empty_note_typed_into(desktop, program)
        typed = ""
        for trial, after in enumerate([0.1, 0.3, 0.1, 0.3]):
            word = f"w{trial}x"
            type_into_note(desktop, program, word)
            typed += word
            killed = kill_the_web_process_and_its_replacement(program, after)
            shown = wait_until(lambda: (shown_text(program, "note-k") or "").strip() == typed, timeout=40,
                               what=f"the note back with {typed!r} after the kills at {after} s")
            assert shown and program.proc.poll() is None, f"trial {trial}"
            # Crashes this far apart are not a loop.
            time.sleep(max(0.0, killed + 5.5 - time.monotonic()))
        assert program.terminate(signal.SIGTERM) == 0
        assert stored_text(desktop, "k") == typed
        assert not kept_events_file(desktop).exists()
    finally:
        program.close()


def test_a_crash_loop_ends_the_program_with_the_user_told_and_the_typed_text_kept(desktop):
    write_store(desktop, {"notes": [note("k", 100, 100, contentHTML="")], **SEEN})
    program = Program(desktop)
    try:
        empty_note_typed_into(desktop, program)
        type_into_note(desktop, program, "loop")

        def told():
            return [d for d in program.dialogs() if LOOP_MESSAGE in d["text"]]

        seen = wait_until(lambda: web_processes(program) or None, what="a web process")
        os.kill(seen[0], signal.SIGKILL)
        for kill in range(6):
            new = wait_until(lambda: told() or [p for p in web_processes(program) if p not in seen] or None,
                             timeout=40, interval=0.005, what=f"a new web process or the message, kill {kill}")
            if isinstance(new[0], dict):
                break
            seen.append(new[0])
            time.sleep([0.1, 0.3][kill % 2])
            os.kill(new[0], signal.SIGKILL)
        dialogs = wait_until(told, timeout=30, what="the crash loop's message")
        assert dialogs[0]["title"] == "Pinora"
        desktop.run(["xdotool", "key", "Return"], check=True)
        assert program.proc.wait(15) == 1
        # On disk: in the store, or among the edits kept for the next start.
        kept = kept_events_file(desktop)
        assert stored_text(desktop, "k") == "loop" or "loop" in (kept.read_text() if kept.exists() else "")
    finally:
        program.close()
    # What was typed comes back at the next start, and is stored.
    program = Program(desktop)
    try:
        started(program, ["controller", "note-k"])
        wait_until(lambda: (shown_text(program, "note-k") or "").strip() == "loop", timeout=20,
                   what="the typed text shown again")
        assert program.terminate(signal.SIGTERM) == 0
        assert stored_text(desktop, "k") == "loop"
        assert not kept_events_file(desktop).exists()
    finally:
        program.close()
