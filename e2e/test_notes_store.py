"""The store file "notes.json" as the real program writes it, and patches between windows."""
import json
import signal
import time

from harness import Program, wait_until
from test_controller import SEEN, has_window, note, read_store, started, stored_notes, write_store


def emit(program, label, event, payload):
    # As a window sends a note's change: kept for the controller.
    answer = program.call(label, "event|emit", {"event": event, "payload": payload, "keep": ["controller"]})
    assert answer["ok"], answer


def test_file_form_keeps_key_order_and_two_space_indent(desktop):
    store = {
        "folders": ["仕事", "家"],
        "mode": {"zOrder": "top", "transparent": True},
        "notes": [note("a", 40, 60, folder="仕事", tags=["x"])],
        **SEEN,
    }
    write_store(desktop, store)
    program = Program(desktop)
    try:
        started(program, ["controller", "note-a"])
        store["mode"] = {"zOrder": "top", "transparent": False}
        want = json.dumps(store, ensure_ascii=False, indent=2)
        wait_until(lambda: (desktop.data_dir / "notes.json").read_text().rstrip("\n") == want, what="mode rewritten")
        # a change of the notes: the whole store again, same form and order
        emit(program, "note-a", "pn:note-content-updated", {"noteId": "a", "patch": {"contentHTML": "<p>新</p>"}})
        wait_until(lambda: stored_notes(desktop)["a"]["contentHTML"] == "<p>新</p>", what="the change written")
        text = (desktop.data_dir / "notes.json").read_text()
        written = json.loads(text)
        assert list(written) == ["folders", "mode", "notes", "first-launch-seen"]
        assert text.rstrip("\n") == json.dumps(written, ensure_ascii=False, indent=2)
        assert list(written["notes"][0]) == list(store["notes"][0])  # field order kept too
    finally:
        program.close()


def test_windows_see_each_others_patches(desktop):
    write_store(desktop, {"notes": [note("a", 40, 60, folder="f", future={"kept": [1, 2]}), note("b", 400, 60)], **SEEN})
    program = Program(desktop)
    try:
        started(program, ["controller", "note-a", "note-b"])
        # from the note window to the controller (and so to the file): a null clears the field
        emit(program, "note-a", "pn:note-content-updated",
             {"noteId": "a", "patch": {"contentHTML": "<p>typed</p>", "folder": None}})
        wait_until(lambda: stored_notes(desktop)["a"]["contentHTML"] == "<p>typed</p>", what="patch saved")
        a = stored_notes(desktop)["a"]
        assert "folder" not in a and a["future"] == {"kept": [1, 2]} and a["updatedAt"] > 1
        # from the controller to the note window, which shows it; the other note is untouched
        shows = "document.querySelector('.opacity-btn')?.title === '不透明度: 55%'"
        emit(program, "controller", "pn:note-content-updated", {"noteId": "a", "patch": {"opacity": 0.55}})
        program.wait_eval("note-a", shows + " || null")
        assert program.eval("note-b", shows) is False
        wait_until(lambda: stored_notes(desktop)["a"].get("opacity") == 0.55, what="saved")
        assert stored_notes(desktop)["b"] == note("b", 400, 60)
    finally:
        program.close()


def test_a_change_right_before_quit_is_kept(desktop):
    write_store(desktop, {"notes": [note("a", 40, 60)], **SEEN})
    program = Program(desktop)
    try:
        started(program, ["controller", "note-a"])
        time.sleep(1.0)  # the start-up writes are done
        # The quit comes before the timed save: the controller hands the change over first.
        emit(program, "note-a", "pn:note-content-updated", {"noteId": "a", "patch": {"contentHTML": "<p>last</p>"}})
        assert program.terminate(signal.SIGTERM) == 0
        assert stored_notes(desktop)["a"]["contentHTML"] == "<p>last</p>"
    finally:
        program.close()


def test_a_malformed_entry_is_skipped_and_kept(desktop):
    write_store(desktop, {"notes": [42, {"kind": "text", "x": 1}, note("a", 40, 60), {"id": 7}], **SEEN})
    program = Program(desktop)
    try:
        started(program, ["controller", "note-a"])
        assert program.wait_eval("note-a", "document.body.innerText.includes('a') || null")
        emit(program, "note-a", "pn:note-content-updated", {"noteId": "a", "patch": {"contentHTML": "<p>ok</p>"}})
        wait_until(lambda: read_store(desktop)["notes"][0].get("contentHTML") == "<p>ok</p>", what="saved")
        assert read_store(desktop)["notes"][1:] == [42, {"kind": "text", "x": 1}, {"id": 7}]
        assert not has_window(program, "note-undefined")
    finally:
        program.close()
