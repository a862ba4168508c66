"""A stand-in for an XEmbed system tray: it owns the screen's tray selection and does nothing more
(argv[1] gets "ready" once it does)."""
import sys

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, Gtk  # noqa: E402

window = Gtk.Invisible()
window.realize()
screen = Gdk.Screen.get_default().get_number()
owned = Gdk.selection_owner_set(window.get_window(), Gdk.Atom.intern(f"_NET_SYSTEM_TRAY_S{screen}", False),
                                Gdk.CURRENT_TIME, True)
if owned:
    with open(sys.argv[1], "w") as out:
        out.write("ready\n")
Gtk.main()
