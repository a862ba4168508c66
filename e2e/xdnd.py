"""A real XDND file drag from another program: a small GTK drag source offers file URIs, and the
pointer (xdotool) carries them along a path and releases them."""
import re
import subprocess
import time
from contextlib import contextmanager

from harness import wait_until

DRAG_SOURCE = r"""
import sys, gi
gi.require_version("Gtk", "3.0")
from gi.repository import Gtk, Gdk
uris = sys.argv[1:]
w = Gtk.Window(title="drag-source")
w.set_default_size(100, 100)
w.move(20, 20)
box = Gtk.EventBox()
w.add(box)
box.drag_source_set(Gdk.ModifierType.BUTTON1_MASK, [Gtk.TargetEntry.new("text/uri-list", 0, 0)], Gdk.DragAction.COPY)
box.connect("drag-data-get", lambda widget, ctx, data, info, time: data.set_uris(uris))
box.connect("drag-end", lambda *a: print("drag-end", flush=True))
w.connect("destroy", Gtk.main_quit)
w.show_all()
Gtk.main()
"""


@contextmanager
def drag_source(desktop, tmp_path, paths):
    """Runs the drag source for `paths`; yields the pointer position inside it."""
    script = tmp_path / "drag_source.py"
    script.write_text(DRAG_SOURCE)
    source = subprocess.Popen(["/usr/bin/python3", str(script), *[p.as_uri() for p in paths]], env=desktop.env,
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    try:
        def shown():
            ids = desktop.run(["xdotool", "search", "--name", "^drag-source$"]).stdout.split()
            info = desktop.run(["xwininfo", "-id", ids[0]]).stdout if ids else ""
            return info if "IsViewable" in info else None
        info = wait_until(shown, what="drag source shown")
        time.sleep(0.3)
        geo = re.search(r"Absolute upper-left X:\s+(-?\d+)\s+Absolute upper-left Y:\s+(-?\d+)", info)
        yield int(geo.group(1)) + 50, int(geo.group(2)) + 50
    finally:
        source.terminate()
        source.wait(5)


def drag_along(desktop, start, *points):
    """Presses at `start`, moves through `points` in steps (a drag is a stream of motions) and
    releases at the last one."""
    x, y = start
    desktop.run(["xdotool", "mousemove", str(x), str(y), "mousedown", "1"])
    for tx, ty in points:
        for i in range(1, 21):
            desktop.run(["xdotool", "mousemove", str(x + (tx - x) * i // 20), str(y + (ty - y) * i // 20)])
            time.sleep(0.03)
        time.sleep(0.3)
        desktop.run(["xdotool", "mousemove", str(tx + 1), str(ty + 1)])
        time.sleep(0.3)
        x, y = tx + 1, ty + 1
    desktop.run(["xdotool", "mouseup", "1"])


def drag_files(desktop, tmp_path, paths, *points):
    with drag_source(desktop, tmp_path, paths) as start:
        drag_along(desktop, start, *points)
        time.sleep(0.5)
