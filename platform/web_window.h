#pragma once
// A native window holding one web view that shows a page of the program.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <climits>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/drag_release.h"
#include "platform/file_drop.h"
#include "platform/glib_owner.h"
#include "platform/input_order.h"
#include "platform/json.h"
#include "platform/view_tooltips.h"
#include "platform/window_fade.h"
#include "platform/window_options.h"

namespace platform {

class WindowHost;

// A rectangle of the desktop in logical pixels.
struct DesktopRect {
    int x = 0, y = 0, width = 0, height = 0;
};

class WebWindow {
public:
    WebWindow(WindowHost& app, std::string label, const WindowOptions& options, WebKitWebView* view, std::string token);
    ~WebWindow();
    WebWindow(const WebWindow&) = delete;
    WebWindow& operator=(const WebWindow&) = delete;

    const std::string& label() const { return label_; }
    const std::string& token() const { return token_; }
    const WindowOptions& options() const { return options_; }
    GtkWindow* gtk_window() const { return window_.get(); }
    WebKitWebView* view() const { return view_; }
    bool is_mapped() const;

    void load(const std::string& url);
    void show();
    void hide();
    void focus();
    void unminimize();
    void set_always_on_top(bool on);
    void set_keep_below(bool on);
    // Puts a shown window under the others once, now.
    void lower();
    // The work area (less panels and docks) of the monitor that holds most of the window (the
    // primary or first monitor for a window not yet shown); nothing without a monitor.
    std::optional<DesktopRect> monitor_work_area() const;
    // Lets pointer input pass through to what lies beneath while on.
    void set_ignore_cursor_events(bool on);
    // Draws the web view faded from now on (WindowFade); repaints from the view's store only.
    void set_fade(WindowFade fade);
    void set_position(double x, double y);  // logical pixels
    // Asks for a size; `taken` gets the size the window has (logical pixels) once the window
    // manager's configure events have settled, or after kSizeAnswerMs without one: a window
    // manager may drop a request without a word.
    void set_size(double width, double height, std::function<void(int width, int height)> taken);
    int scale_factor() const;
    // Moves the window with the pressed primary button, as a title-bar drag does; an error text
    // when that button is not pressed (the window manager would move it until the next click).
    std::optional<std::string> start_drag();
    // Resizes the window from `edge` with the pressed primary button, as a frame's border does.
    std::optional<std::string> start_resize_drag(GdkWindowEdge edge);
    // Raises the close request as a user's close does; the page decides. A page that does not
    // listen lets the window go at once; one that does not answer within a few seconds has its
    // window destroyed.
    void request_close();
    // The same, and `gone` runs once the window is destroyed: by its page, or by this window a few
    // seconds after the request when the page keeps it.
    void close_then(std::function<void()> gone);
    // Ends the window without a close request.
    void destroy();

    // Reports now a move or resize not reported yet (the program ends).
    void flush_geometry();
    // Key presses handed to the web view since its page loaded. The view passes them to the page
    // one at a time, so some may still be on their way when the program is asked to end.
    std::uint64_t key_presses() const { return key_presses_; }
    // Hands the view now the keys that wait for the page to see a click (InputOrder).
    void release_held_keys() { input_order_.release(); }

    // Replaces the web view after its web process died; the window keeps its place and state.
    void replace_view(WebKitWebView* view, std::string token);

    // Sends an event to this window's page; lost when the page does not listen yet, or may not.
    void deliver_event(const std::string& event, const Json& payload);
    // The same with the event's script already written (event_script), for one event to many pages.
    void deliver_script(const std::string& script);
    // The same, then tells whether a handler of the page took it.
    void deliver_event(const std::string& event, const Json& payload, std::function<void(bool heard)> done);
    // The same, and `done` runs once the page's handlers have finished (what they return is
    // waited for), or at once when there is no page; never when the page hangs.
    void deliver_event_and_wait(const std::string& event, const Json& payload, std::function<void()> done);

private:
    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
    static gboolean on_configure(GtkWidget*, GdkEventConfigure*, gpointer self);
    static void on_map(GtkWidget*, gpointer self);
    static gboolean on_view_key_press(GtkWidget*, GdkEventKey*, gpointer self);
    static gboolean on_view_button_press(GtkWidget*, GdkEventButton*, gpointer self);
    static void on_view_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
    static gboolean on_map_event(GtkWidget*, GdkEvent*, gpointer self);
    static GdkFilterReturn on_x_event(GdkXEvent* xevent, GdkEvent*, gpointer self);
    static void on_realize(GtkWidget*, gpointer self);
    static gboolean on_draw(GtkWidget*, cairo_t*, gpointer self);
    // Where the primary button went down (its root position), while it is held over the shown window.
    std::optional<std::string> pressed_pointer(int& x, int& y) const;
    void attach_view(WebKitWebView* view);
    void apply_input_shape();
    // Asks the window manager for the layer the window was last given.
    void apply_layer();
    void raise_if_shown_unfocused();
    void report_geometry();
    void answer_size_requests();
    void close_answered(bool page_listens);
    void tell_gone();

    WindowHost& app_;
    std::string label_;
    std::string token_;
    WindowOptions options_;
    std::uint64_t serial_;  // tells this window from a later one of the same label
    bool listens_;          // the permission to hear events, checked once for the window's label
    GObjectOwner<GtkWindow> window_;  // given back after its destroy
    WebKitWebView* view_ = nullptr;
    bool ignore_cursor_ = false;
    enum class Layer { normal, above, below };
    Layer layer_;
    WindowFade fade_;
    FileDrop drop_;
    DragRelease drag_release_;
    InputOrder input_order_;
    ViewTooltips tooltips_;
    int last_x_ = INT_MIN, last_y_ = INT_MIN, last_w_ = -1, last_h_ = -1;  // physical pixels
    SourceOwner close_timer_;     // the page did not answer its close request yet
    SourceOwner gone_timer_;      // a close asked with close_then has not ended the window yet
    std::vector<std::function<void()>> gone_;  // what waits for the window to be destroyed
    SourceOwner geometry_timer_;  // the window manager's configure events are settling
    std::vector<std::function<void(int, int)>> size_requests_;  // set_size calls not answered yet
    SourceOwner size_answer_timer_;  // no configure event has answered them yet
    std::uint64_t key_presses_ = 0;
    std::optional<GdkPoint> press_;  // root position of the primary button's last press on the view
    bool geometry_settled_once_ = false;  // the origin read since the window was mapped is sound
    bool destroyed_ = false;
};

}  // namespace platform
