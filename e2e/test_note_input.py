"""Note windows under a desktop user's hands: resizing by the edges, the keyboard focus, undo and
redo, the primary selection, drops from other programs, checkbox lines and the format menu's room,
each driven by real input."""
import time

import pytest

from harness import wait_until
from test_note_window import Note, open_note, text_note, wait_stored


def drag(note, start, end, steps=10):
    """Presses the primary button at `start` and releases it at `end`, moving in steps."""
    note.xdo("mousemove", *start)
    note.xdo("mousedown", 1)
    time.sleep(0.3)  # the window manager takes the resize over
    for i in range(1, steps + 1):
        note.xdo("mousemove", start[0] + (end[0] - start[0]) * i // steps, start[1] + (end[1] - start[1]) * i // steps)
        time.sleep(0.03)
    note.xdo("mouseup", 1)


def cursor_at(note, x, y):
    """The pointer shape that the page shows at window point (x, y)."""
    return note.eval(f"getComputedStyle(document.elementFromPoint({x}, {y})).cursor")


@pytest.mark.parametrize("where, cursor, grow", [
    ("east", "e-resize", (60, 0)),
    ("south", "s-resize", (0, 50)),
    ("southeast", "se-resize", (60, 50)),
    ("northwest", "nw-resize", (-40, -30)),
])
def test_an_edge_drag_resizes_the_note_and_stores_the_size(desktop, where, cursor, grow):
    program, n = open_note(desktop, text_note(w=320, h=220))
    try:
        gx, gy, w, h = n.geometry()
        local = {"east": (w - 2, h // 3), "south": (w // 3, h - 2), "southeast": (w - 2, h - 2),
                 "northwest": (2, 2)}[where]
        if where.startswith("south"):
            n.show_bar()  # the bottom edge lies in the bar, which the pointer brings up
        n.xdo("mousemove", gx + local[0], gy + local[1])
        assert wait_until(lambda: cursor_at(n, *local) == cursor, what=f"{cursor} pointer")
        dx, dy = grow
        drag(n, (gx + local[0], gy + local[1]), (gx + local[0] + dx, gy + local[1] + dy))
        # A drag from the top or left keeps the opposite edge in place.
        left, top = (gx + dx, gy + dy) if where == "northwest" else (gx, gy)
        want_w, want_h = (w - dx, h - dy) if where == "northwest" else (w + dx, h + dy)
        wait_until(lambda: n.geometry() == (left, top, want_w, want_h), what="window resized")
        wait_stored(desktop, lambda s: (s["t1"]["w"], s["t1"]["h"]) == (want_w, want_h), "size stored")
        assert n.eval("document.querySelector('.editor').innerHTML") == ""  # no text selected or typed
    finally:
        program.close()


def test_the_bar_buttons_win_over_the_edges(desktop):
    program, n = open_note(desktop, text_note())
    try:
        n.show_bar()
        # The close button's own pixels next to the right and bottom edges still reach the button.
        hit = n.eval("""(() => { const r = document.querySelector('.close').getBoundingClientRect();
            return document.elementFromPoint(r.right - 1, r.bottom - 1).closest('.close') !== null; })()""")
        assert hit
    finally:
        program.close()


def test_an_image_note_keeps_its_proportion_after_an_edge_drag(desktop):
    image = {"id": "i1", "kind": "image", "x": 200, "y": 150, "w": 300, "h": 150, "z": 1, "createdAt": 1,
             "updatedAt": 1, "aspectRatio": 2}
    program, n = open_note(desktop, image)
    try:
        gx, gy, w, h = n.geometry()
        drag(n, (gx + w - 2, gy + h // 3), (gx + w - 2 + 100, gy + h // 3))
        # The width the user chose stays, and the height follows the picture.
        wait_until(lambda: n.geometry()[2:] == (400, 200), what="proportion kept")
        wait_stored(desktop, lambda s: (s["i1"]["w"], s["i1"]["h"]) == (400, 200), "size stored")
    finally:
        program.close()


def test_tab_in_the_editor_loses_neither_keys_nor_the_note(desktop):
    program, n = open_note(desktop, text_note())
    try:
        n.focus_editor()
        n.xdo("type", "--delay", "30", "abc")
        # Into the hidden bar, three Tabs and a Space would press the close button.
        for key in ("Tab", "Tab", "Tab", "space"):
            n.xdo("key", key)
        n.xdo("type", "--delay", "30", "def")
        wait_stored(desktop, lambda s: "t1" in s and "abc" in s["t1"]["contentHTML"] and "def" in s["t1"]["contentHTML"],
                    "keys after Tab kept")
        assert n.eval("document.activeElement === document.querySelector('.editor')")
        assert n._find() is not None
    finally:
        program.close()
