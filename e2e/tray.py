"""Reads and clicks the program's tray menu over D-Bus, as a tray host would."""
import time

from gi.repository import Gio, GLib

from harness import wait_until


class TrayWatcher:
    """The tray host of a desktop, as the program's tray icons see it."""

    def __init__(self, desktop):
        assert desktop.tray_host, "the desktop runs no tray host"
        self.log = desktop.tray_items_log
        self.bus = Gio.DBusConnection.new_for_address_sync(
            desktop.env["DBUS_SESSION_BUS_ADDRESS"],
            Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)

    def items(self):
        return [l.split() for l in self.log.read_text().splitlines() if l != "ready"]

    def wait_item(self, timeout=20):
        return wait_until(lambda: self.items()[-1] if self.items() else None, timeout=timeout, what="tray item")

    def _call(self, name, path, iface, method, args, reply):
        v = self.bus.call_sync(name, path, iface, method, args, GLib.VariantType(reply) if reply else None,
                               Gio.DBusCallFlags.NONE, 5000, None)
        return v.unpack() if v else None

    def prop(self, item, prop):
        name, path = item
        return self._call(name, path, "org.freedesktop.DBus.Properties", "Get",
                          GLib.Variant("(ss)", ("org.kde.StatusNotifierItem", prop)), "(v)")[0]

    def menu(self, item):
        """The menu entries as (id, label or None for a separator)."""
        name, _ = item
        menu_path = self.prop(item, "Menu")
        _, layout = self._call(name, menu_path, "com.canonical.dbusmenu", "GetLayout",
                               GLib.Variant("(iias)", (0, -1, [])), "(u(ia{sv}av))")
        entries = []
        for child in layout[2]:
            cid, props, _ = child
            entries.append((cid, None if props.get("type") == "separator" else props.get("label")))
        return entries

    def click(self, item, label):
        self.clicker(item, label)()

    def clicker(self, item, label):
        """The click on the entry `label`, with the menu read now: a single call when it is made."""
        name, _ = item
        menu_path = self.prop(item, "Menu")
        ids = [cid for cid, text in self.menu(item) if text == label]
        assert ids, f"no menu entry {label!r}"
        return lambda: self._call(name, menu_path, "com.canonical.dbusmenu", "Event",
                                  GLib.Variant("(isvu)", (ids[0], "clicked", GLib.Variant("s", ""), int(time.time()))),
                                  None)

    def close(self):
        self.bus.close_sync(None)
