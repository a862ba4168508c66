/*
 * Wraps the raw Xlib and XKB calls that GDK has no call for: setting window properties, reading
 * raw key and reparent events, finding a tray owner and grabbing global keys on the root window.
 * Grabbing and ungrabbing both go through one helper that runs the call once per combination of
 * lock-key bits, so a grabbed key fires whatever the state of Caps, Num or Scroll Lock. Both run
 * inside GDK's X error trap, so an X error from the server is caught by the trap.
 */
#include "platform/x11.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>

#include <string>

namespace platform::x11 {

bool is_x11(GdkDisplay* display) { return display && GDK_IS_X11_DISPLAY(display); }

guint32 server_time(GdkWindow* window) {
    // A null or non-X11 window gets GDK_CURRENT_TIME, which lets the server use its own time.
    return window && GDK_IS_X11_WINDOW(window) ? gdk_x11_get_server_time(window) : GDK_CURRENT_TIME;
}

void set_atom_list(GdkWindow* window, const char* property, const std::vector<const char*>& names) {
    GdkDisplay* display = gdk_window_get_display(window);
    std::vector<Atom> atoms;
    for (const char* name : names) atoms.push_back(gdk_x11_get_xatom_by_name_for_display(display, name));
    // Format-32 property data goes to Xlib as an array of longs, which a vector of Atom (an
    // unsigned long) is; the last argument counts elements, not bytes.
    XChangeProperty(GDK_DISPLAY_XDISPLAY(display), GDK_WINDOW_XID(window),
                    gdk_x11_get_xatom_by_name_for_display(display, property), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(atoms.data()), static_cast<int>(atoms.size()));
}

void set_cardinal(GdkWindow* window, const char* property, long value) {
    GdkDisplay* display = gdk_window_get_display(window);
    // The value is a long for the same reason: format 32 reads one long from its address.
    XChangeProperty(GDK_DISPLAY_XDISPLAY(display), GDK_WINDOW_XID(window),
                    gdk_x11_get_xatom_by_name_for_display(display, property), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&value), 1);
}

bool is_reparent(const GdkXEvent* event) { return static_cast<const XEvent*>(event)->type == ReparentNotify; }

std::optional<unsigned> released_key(const GdkXEvent* event) {
    // The GdkXEvent is the raw XEvent; only the type tag is read before the union member.
    auto* x = static_cast<const XEvent*>(event);
    if (x->type != KeyRelease) return std::nullopt;
    return x->xkey.keycode;
}

bool has_system_tray(GdkDisplay* display) {
    if (!is_x11(display)) return false;
    Display* x = GDK_DISPLAY_XDISPLAY(display);
    // The tray selection is per screen: on screen 0 the name is _NET_SYSTEM_TRAY_S0, and an owner
    // of None means no tray.
    std::string selection = "_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(x));
    return XGetSelectionOwner(x, XInternAtom(x, selection.c_str(), False)) != None;
}

void set_detectable_auto_repeat(GdkDisplay* display) {
    XkbSetDetectableAutoRepeat(gdk_x11_display_get_xdisplay(display), True, nullptr);
}

unsigned lock_modifiers(GdkDisplay* display) {
    Display* x = GDK_DISPLAY_XDISPLAY(display);
    // Caps Lock is always LockMask, but Num and Scroll Lock sit on whichever ModN bit the keymap
    // gives them; an unmapped keysym adds 0.
    return LockMask | XkbKeysymToModifiers(x, XK_Num_Lock) | XkbKeysymToModifiers(x, XK_Scroll_Lock);
}

namespace {
// Calls `each` with the modifiers and every combination of the lock modifiers' bits.
template <typename F>
void for_each_lock_state(unsigned modifiers, unsigned locks, F each) {
    // Lock bits already in the modifiers are dropped, so they are not varied. The loop walks every
    // subset of locks: for locks 0x12 it calls with 0x12, 0x10, 0x02 and 0x00, four calls; locks 0
    // gives one call with the modifiers alone.
    locks &= ~modifiers;
    for (unsigned subset = locks;; subset = (subset - 1) & locks) {
        each(modifiers | subset);
        if (subset == 0) break;
    }
}
}  // namespace

bool grab_key(GdkDisplay* display, unsigned keycode, unsigned modifiers, unsigned locks) {
    Display* x = GDK_DISPLAY_XDISPLAY(display);
    Window root = DefaultRootWindow(x);
    gdk_x11_display_error_trap_push(display);
    for_each_lock_state(modifiers, locks, [&](unsigned m) {
        XGrabKey(x, static_cast<int>(keycode), m, root, False, GrabModeAsync, GrabModeAsync);
    });
    // Grab errors arrive asynchronously; popping the trap waits for the server and returns the
    // first error code, so zero means every combination was grabbed.
    if (gdk_x11_display_error_trap_pop(display) == 0) return true;
    // Some combinations may have been grabbed before the error; releasing all of them leaves
    // nothing grabbed.
    ungrab_key(display, keycode, modifiers, locks);  // another program holds it (BadAccess)
    return false;
}

void ungrab_key(GdkDisplay* display, unsigned keycode, unsigned modifiers, unsigned locks) {
    Display* x = GDK_DISPLAY_XDISPLAY(display);
    Window root = DefaultRootWindow(x);
    gdk_x11_display_error_trap_push(display);
    for_each_lock_state(modifiers, locks, [&](unsigned m) { XUngrabKey(x, static_cast<int>(keycode), m, root); });
    // Ungrabbing a combination that is not held is no failure worth reporting, so errors are
    // dropped.
    gdk_x11_display_error_trap_pop_ignored(display);
}

std::optional<PressedKey> pressed_key(const GdkXEvent* event) {
    auto* x = static_cast<const XEvent*>(event);
    if (x->type != KeyPress) return std::nullopt;
    // The state carries the lock bits too, so it equals the modifiers of a grab only once those
    // bits are cleared.
    return PressedKey{x->xkey.keycode, x->xkey.state};
}

}  // namespace platform::x11
