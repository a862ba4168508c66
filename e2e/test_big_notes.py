"""A text note of several megabytes in the real program: it shows after the small notes stored
beside it, edits anywhere in it (at its start, across its middle, at its end) reach the store file
whole, the manager's copy follows, and the next start shows what was typed and goes on storing
it."""
import json
import re
import subprocess
import threading
import time

import pytest

from harness import BUILD, Program, wait_until
from test_manager import Manager, show_manager

FILLER = "付箋のテキスト、大きなメモの一行です。The quick brown fox jumps over the lazy dog."
X, Y, W, H = 100, 100, 400, 300


def line(i):
    return f"行{i:05d} {FILLER}"


def big_markup(size):
    n = size // len(f"<div>{line(0)}</div>".encode()) + 1
    return [line(i) for i in range(n)]


def markup_of(lines):
    return "".join(f"<div>{t}</div>" for t in lines)


def write_store(desktop, lines):
    notes = [{"id": "big", "kind": "text", "x": X, "y": Y, "w": W, "h": H, "z": 1, "createdAt": 1, "updatedAt": 1,
              "contentHTML": markup_of(lines)},
             {"id": "small", "kind": "text", "x": 700, "y": 100, "w": 200, "h": 150, "z": 1, "createdAt": 1,
              "updatedAt": 1, "contentHTML": "<div>小さなメモ</div>"}]
    desktop.data_dir.mkdir(parents=True, exist_ok=True)
    (desktop.data_dir / "notes.json").write_text(json.dumps({"notes": notes, "first-launch-seen": True},
                                                            ensure_ascii=False))


def stored_markup(desktop):
    try:
        notes = json.loads((desktop.data_dir / "notes.json").read_text())["notes"]
    except (OSError, ValueError, KeyError):
        return None
    return next((n.get("contentHTML") for n in notes if n["id"] == "big"), None)


def darkest(desktop, x, y, w, h):
    """The darkest grey (0 to 1) in a part of the screen: text drawn there is dark."""
    out = desktop.run(["import", "-window", "root", "-crop", f"{w}x{h}+{x}+{y}", "-colorspace", "gray",
                       "-format", "%[fx:minima]", "info:"]).stdout
    return float(out)


def wait_shown(desktop, program):
    """Both notes draw their first line."""
    program.wait_eval("note-big", "!!document.querySelector('.editor')", timeout=60)
    wait_until(lambda: darkest(desktop, X + 8, Y + 8, W - 16, 20) < 0.3, timeout=60, what="the big note's text drawn")
    wait_until(lambda: darkest(desktop, 708, 108, 180, 20) < 0.3, timeout=60, what="the small note's text drawn")


def xdo(desktop, *args):
    r = desktop.run(["xdotool", *map(str, args)])
    assert r.returncode == 0, r.stderr


def focus_big_note(desktop, program):
    xdo(desktop, "mousemove", X + 200, Y + 40, "click", 1)
    program.wait_eval("note-big", "document.activeElement === document.querySelector('.editor')", what="editor focused")


def select_across(program, start, start_offset, end, end_offset):
    """Selects from a place in one line to a place in another (a range the keyboard would take long to make)."""
    program.eval("note-big", f"""(() => {{
        const texts = [...document.querySelector('.editor').querySelectorAll('div')]
          .map((d) => d.firstChild).filter((t) => t && t.nodeType === 3);
        const find = (label) => texts.find((t) => t.data.startsWith(label));
        const r = document.createRange();
        r.setStart(find({json.dumps(f"行{start:05d}")}), {start_offset});
        r.setEnd(find({json.dumps(f"行{end:05d}")}), {end_offset});
        getSelection().removeAllRanges(); getSelection().addRange(r); return true; }})()""")


def test_the_small_notes_show_before_a_5_mib_note_stored_ahead_of_them(desktop):
    """At each launch the three small notes' text is on screen before the big note's, which then
    follows. The screen is read only as it changes (text_watch), so the reading holds nothing up."""
    note = lambda id, x, w, h, html: {"id": id, "kind": "text", "x": x, "y": Y, "w": w, "h": h, "z": 1,
                                      "createdAt": 1, "updatedAt": 1, "contentHTML": html}
    notes = [note("big", X, W, H, markup_of(big_markup(5 * 1024 * 1024)))]
    notes += [note(f"small{i}", 600 + 220 * i, 200, 150, f"<div>小さなメモ {i}</div>") for i in range(3)]
    desktop.data_dir.mkdir(parents=True, exist_ok=True)
    (desktop.data_dir / "notes.json").write_text(json.dumps({"notes": notes, "first-launch-seen": True},
                                                            ensure_ascii=False))
    first_lines = [f"{n['id']}={n['x'] + 8},{n['y'] + 8},{n['w'] - 16},20" for n in notes]
    for _ in range(3):
        watch = subprocess.Popen([str(BUILD / "bench" / "startup" / "text_watch"), *first_lines], env=desktop.env,
                                 stdout=subprocess.PIPE, text=True)
        assert watch.stdout.readline().strip() == "ready"
        program = Program(desktop)
        timer = threading.Timer(120, watch.terminate)  # a note that never shows ends the watch
        timer.start()
        try:
            order = [line.split()[1] for line in watch.stdout]
        finally:
            timer.cancel()
            program.close()
            watch.terminate()
            watch.wait(5)
        assert len(order) == 4 and order[-1] == "big", order


def test_a_5_mib_note_shows_and_every_edit_in_it_is_stored_whole(desktop):
    lines = big_markup(5 * 1024 * 1024)
    write_store(desktop, lines)
    program = Program(desktop)
    try:
        wait_shown(desktop, program)
        show_manager(program)
        manager = Manager(desktop, program, 2)

        focus_big_note(desktop, program)
        xdo(desktop, "key", "ctrl+Home")
        xdo(desktop, "type", "--delay", 40, "abc")
        program.wait_eval("note-big", "document.querySelector('.editor').textContent.startsWith('abc')", what="keys in")
        # From the middle of one line to the middle of another, hundreds of lines on: the lines between go.
        select_across(program, 120, 3, 700, 5)
        xdo(desktop, "key", "Delete")
        xdo(desktop, "key", "ctrl+End")
        xdo(desktop, "type", "--delay", 40, " end")
        xdo(desktop, "key", "Return")
        xdo(desktop, "type", "--delay", 40, "zzlast")

        edited = ["abc" + lines[0], *lines[1:120], lines[120][:3] + lines[700][5:], *lines[701:-1],
                  lines[-1] + " end", "zzlast"]
        expected = markup_of(edited)
        wait_until(lambda: stored_markup(desktop) == expected, timeout=20, what="every edit stored")

        # The manager's copy holds the end of the note too: its search finds the last word.
        manager.activate()
        manager.click(".search")
        manager.type("zzlast")
        wait_until(lambda: manager.rows() == ["big"], what="the manager finds the last line")
    finally:
        program.close()

    # The next start shows the edited note, and what is typed then is stored on top of it.
    program = Program(desktop)
    try:
        wait_shown(desktop, program)
        assert program.eval("note-big", "document.querySelector('.editor').textContent.startsWith('abc行00000')")
        focus_big_note(desktop, program)
        xdo(desktop, "key", "ctrl+Home")
        xdo(desktop, "type", "--delay", 40, "Q")
        wait_until(lambda: stored_markup(desktop) == "<div>Q" + expected[len("<div>"):], timeout=20,
                   what="the key of the second start stored")
    finally:
        program.close()


def click_then_jump_to_the_end_and_type(desktop, program, label, x, y, word):
    """A click into the note, Ctrl+End and a word, as fast as a user gives them."""
    xdo(desktop, "mousemove", x, y, "click", 1)
    xdo(desktop, "key", "ctrl+End")
    xdo(desktop, "type", "--delay", 30, word)
    program.wait_eval(label, f"document.querySelector('.editor').textContent.includes({json.dumps(word)})",
                      timeout=60, what="the word shown")


# A page that is busy when the click comes: a 5 MiB note that has just shown, or a small note whose
# page runs a long task.
BUSY_PAGES = {
    "a 5 MiB note just shown": None,
    "a long task in a small note's page":
        "setTimeout(() => { const end = Date.now() + 2500; while (Date.now() < end); }, 50); true",
}


@pytest.mark.parametrize("busy", BUSY_PAGES)
def test_a_click_then_keys_reach_a_busy_note_in_their_order_and_are_stored_at_its_end(desktop, busy):
    lines = big_markup(5 * 1024 * 1024) if BUSY_PAGES[busy] is None else [line(i) for i in range(12)]
    for trial in range(5):
        write_store(desktop, lines)
        program = Program(desktop)
        try:
            wait_shown(desktop, program)
            if BUSY_PAGES[busy]:
                program.eval("note-big", BUSY_PAGES[busy])
            time.sleep(0.3)
            word = f"TAIL{trial}234"
            click_then_jump_to_the_end_and_type(desktop, program, "note-big", X + 200, Y + 40, word)
            expected = markup_of([*lines[:-1], lines[-1] + word])
            wait_until(lambda: stored_markup(desktop) == expected, timeout=60, what=f"trial {trial}: the word stored at the end")
            assert program.terminate() == 0
            assert stored_markup(desktop) == expected, f"trial {trial}"
        finally:
            program.close()


def test_ctrl_a_then_delete_just_after_a_5_mib_note_shows_leaves_only_what_is_typed_next(desktop):
    """Select all and delete reach the whole note, however little of it the page has laid out yet."""
    write_store(desktop, big_markup(5 * 1024 * 1024))
    program = Program(desktop)
    try:
        wait_shown(desktop, program)
        time.sleep(0.3)
        xdo(desktop, "mousemove", X + 200, Y + 40, "click", 1)
        xdo(desktop, "key", "ctrl+a")
        xdo(desktop, "key", "Delete")
        xdo(desktop, "type", "--delay", 30, "Z")
        wait_until(lambda: re.sub(r"<[^>]*>", "", stored_markup(desktop) or "-") == "Z", timeout=60,
                   what="the note stored as the one key typed after the deletion")
        # Again in the now small note, and a quit right after the keys: the quit keeps them.
        xdo(desktop, "key", "ctrl+a")
        xdo(desktop, "key", "Delete")
        xdo(desktop, "type", "--delay", 30, "Y")
        assert program.terminate() == 0
        assert re.sub(r"<[^>]*>", "", stored_markup(desktop) or "-") == "Y"
    finally:
        program.close()


def test_a_selection_across_lines_not_yet_laid_out_is_deleted_exactly_just_after_a_5_mib_note_shows(desktop):
    """A deletion of a selection whose ends and middle lie in parts of the note never shown."""
    lines = big_markup(5 * 1024 * 1024)
    write_store(desktop, lines)
    program = Program(desktop)
    try:
        wait_shown(desktop, program)
        focus_big_note(desktop, program)
        select_across(program, 20000, 3, 20600, 5)
        xdo(desktop, "key", "Delete")
        xdo(desktop, "type", "--delay", 30, "W")
        lines = [*lines[:20000], lines[20000][:3] + "W" + lines[20600][5:], *lines[20601:]]
        wait_until(lambda: stored_markup(desktop) == markup_of(lines), timeout=60, what="the deletion and the key stored")
        # Again further down, and a quit right after the key: the quit keeps it.
        select_across(program, 40000, 2, 40300, 4)
        xdo(desktop, "key", "Delete")
        xdo(desktop, "type", "--delay", 30, "V")
        at = lines.index(next(t for t in lines if t.startswith("行40000")))
        end = lines.index(next(t for t in lines if t.startswith("行40300")))
        joined = lines[at][:2] + "V" + lines[end][4:]
        lines = [*lines[:at], joined, *lines[end + 1:]]
        program.wait_eval("note-big", f"document.querySelector('.editor').textContent.includes({json.dumps(joined)})",
                          timeout=60, what="the second deletion and its key shown")
        assert program.terminate() == 0
        assert stored_markup(desktop) == markup_of(lines)
    finally:
        program.close()
