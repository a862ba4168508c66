#pragma once
// The few X11 calls GTK has no call for, in one place.
#include <gdk/gdk.h>

#include <optional>
#include <vector>

namespace platform::x11 {

// Whether the display is an X11 one (the program asks GDK for no other, but a test may).
bool is_x11(GdkDisplay* display);
// The X server's time now, for a request that stands for the user's last input (focus).
guint32 server_time(GdkWindow* window);
// Sets a window property to a list of atoms, by name.
void set_atom_list(GdkWindow* window, const char* property, const std::vector<const char*>& atoms);
// Sets a window property to one CARDINAL.
void set_cardinal(GdkWindow* window, const char* property, long value);
// Whether a raw event tells that the window was put into another (a window manager's frame).
bool is_reparent(const GdkXEvent* event);
// The key code of a raw key-release event, else nothing.
std::optional<unsigned> released_key(const GdkXEvent* event);
// Whether an XEmbed system tray holds the display's default screen.
bool has_system_tray(GdkDisplay* display);
// Makes a held key repeat as presses alone, without a release between them.
void set_detectable_auto_repeat(GdkDisplay* display);

// The modifiers of the lock keys (Caps, Num and Scroll Lock) in the display's keymap now.
unsigned lock_modifiers(GdkDisplay* display);
// Grabs a key with exactly these modifiers on the root window, in every state of the lock keys
// `locks`, so that its presses reach this program wherever the focus is. False when another
// program holds it; nothing is grabbed then.
bool grab_key(GdkDisplay* display, unsigned keycode, unsigned modifiers, unsigned locks);
void ungrab_key(GdkDisplay* display, unsigned keycode, unsigned modifiers, unsigned locks);
struct PressedKey {
    unsigned keycode;
    unsigned modifiers;  // with the lock keys' states
};
// The key code and modifiers of a raw key-press event, else nothing.
std::optional<PressedKey> pressed_key(const GdkXEvent* event);

}  // namespace platform::x11
