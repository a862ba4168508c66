#pragma once
// The commands that act on note windows: stacking, click-through, visibility and closing.
#include <string>

#include "platform/command.h"
#include "windows/z_order.h"

namespace platform {
class WebWindow;
class WindowHost;
}  // namespace platform

namespace windows {

// Always-on-top first, then the placement in the stack: keep-above for "top", keep-below for
// "bottom" (lowered once if shown), neither for "normal". A window not yet shown gets it when it
// maps. It cannot fail on X11.
void apply_z_order(platform::WebWindow& window, ZOrder order);

platform::CommandAnswer set_window_z_order(platform::WebWindow& window, ZOrder order);
platform::CommandAnswer set_ignore_cursor_events(platform::WebWindow& window, bool ignore);
platform::CommandAnswer set_z_order_all_notes(platform::WindowHost& app, ZOrder order);
platform::CommandAnswer set_ignore_cursor_all_notes(platform::WindowHost& app, bool ignore);
platform::CommandAnswer set_all_notes_visibility(platform::WindowHost& app, bool visible);
// Raises the window's close request and answers once the window is gone (at most a few seconds
// later: a page that keeps its window has it destroyed).
void close_note_window(platform::WindowHost& app, const std::string& note_id, const platform::Responder& responder);

}  // namespace windows
