"""A window of another program that offers a drag of HTML (XDND), for drop tests: a GTK window
at the given place whose whole area is the drag source. Usage: drag_source.py X Y HTML."""
import sys

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, Gtk  # noqa: E402

x, y, html = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
win = Gtk.Window(title="drag-source")
win.set_default_size(160, 100)
win.move(x, y)
box = Gtk.EventBox()
box.add(Gtk.Label(label="drag me"))
win.add(box)
box.drag_source_set(Gdk.ModifierType.BUTTON1_MASK, [Gtk.TargetEntry.new("text/html", 0, 0)], Gdk.DragAction.COPY)


def on_get(_widget, _ctx, data, _info, _time):
    data.set(Gdk.Atom.intern("text/html", False), 8, html.encode())


box.connect("drag-data-get", on_get)
win.connect("destroy", Gtk.main_quit)
win.show_all()
Gtk.main()
