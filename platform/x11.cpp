#include "platform/x11.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <gdk/gdkx.h>

#include <string>

namespace platform::x11 {

bool is_x11(GdkDisplay* display) { return display && GDK_IS_X11_DISPLAY(display); }

guint32 server_time(GdkWindow* window) {
    return window && GDK_IS_X11_WINDOW(window) ? gdk_x11_get_server_time(window) : GDK_CURRENT_TIME;
}

void set_atom_list(GdkWindow* window, const char* property, const std::vector<const char*>& names) {
    GdkDisplay* display = gdk_window_get_display(window);
    std::vector<Atom> atoms;
    for (const char* name : names) atoms.push_back(gdk_x11_get_xatom_by_name_for_display(display, name));
    XChangeProperty(GDK_DISPLAY_XDISPLAY(display), GDK_WINDOW_XID(window),
                    gdk_x11_get_xatom_by_name_for_display(display, property), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(atoms.data()), static_cast<int>(atoms.size()));
}

void set_cardinal(GdkWindow* window, const char* property, long value) {
    GdkDisplay* display = gdk_window_get_display(window);
    XChangeProperty(GDK_DISPLAY_XDISPLAY(display), GDK_WINDOW_XID(window),
                    gdk_x11_get_xatom_by_name_for_display(display, property), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&value), 1);
}

bool is_reparent(const GdkXEvent* event) { return static_cast<const XEvent*>(event)->type == ReparentNotify; }

std::optional<unsigned> released_key(const GdkXEvent* event) {
    auto* x = static_cast<const XEvent*>(event);
    if (x->type != KeyRelease) return std::nullopt;
    return x->xkey.keycode;
}

bool has_system_tray(GdkDisplay* display) {
    if (!is_x11(display)) return false;
    Display* x = GDK_DISPLAY_XDISPLAY(display);
    std::string selection = "_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(x));
    return XGetSelectionOwner(x, XInternAtom(x, selection.c_str(), False)) != None;
}

void set_detectable_auto_repeat(GdkDisplay* display) {
    XkbSetDetectableAutoRepeat(gdk_x11_display_get_xdisplay(display), True, nullptr);
}

}  // namespace platform::x11
