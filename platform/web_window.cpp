#include "platform/web_window.h"

#include <X11/Xatom.h>
#include <gdk/gdkx.h>

#include <vector>

#include <cmath>

#include "platform/app.h"
#include "platform/bridge.h"

namespace platform {

namespace {
// A page that does not answer its close request in this time has its window destroyed.
constexpr guint kCloseAnswerMs = 3000;
}  // namespace

WebWindow::WebWindow(App& app, std::string label, const WindowOptions& o, WebKitWebView* view, std::string token)
    : app_(app), label_(std::move(label)), token_(std::move(token)), drag_drop_(o.drag_drop_enabled) {
    window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    g_object_ref_sink(window_);
    gtk_window_set_title(window_, o.title.c_str());
    gtk_window_set_decorated(window_, o.decorations);
    gtk_window_set_resizable(window_, o.resizable);
    gtk_window_set_skip_taskbar_hint(window_, o.skip_taskbar);
    gtk_window_set_skip_pager_hint(window_, o.skip_taskbar);
    gtk_window_set_keep_above(window_, o.always_on_top);
    // Not focused when it maps, without refusing the focus later.
    gtk_window_set_focus_on_map(window_, o.focus);
    if (o.transparent) {
        GdkScreen* screen = gtk_widget_get_screen(GTK_WIDGET(window_));
        if (GdkVisual* rgba = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(GTK_WIDGET(window_), rgba);
        gtk_widget_set_app_paintable(GTK_WIDGET(window_), TRUE);
    }
    if (o.min_width || o.min_height) {
        GdkGeometry hints{};
        hints.min_width = static_cast<int>(std::lround(o.min_width.value_or(1)));
        hints.min_height = static_cast<int>(std::lround(o.min_height.value_or(1)));
        gtk_window_set_geometry_hints(window_, nullptr, &hints, GDK_HINT_MIN_SIZE);
    }
    gtk_window_set_default_size(window_, static_cast<int>(std::lround(o.width)), static_cast<int>(std::lround(o.height)));
    if (o.center) {
        gtk_window_set_position(window_, GTK_WIN_POS_CENTER);
    } else if (o.x && o.y) {
        gtk_window_move(window_, static_cast<int>(std::lround(*o.x)), static_cast<int>(std::lround(*o.y)));
    }
    if (const Icon& icon = app.context().default_window_icon; icon.rgba.size() == icon.width * icon.height * 4) {
        GdkPixbuf* pb = gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, icon.width, icon.height,
                                                 icon.width * 4, nullptr, nullptr);
        gtk_window_set_icon(window_, pb);
        g_object_unref(pb);
    }
    g_signal_connect(window_, "delete-event", G_CALLBACK(&WebWindow::on_delete), this);
    g_signal_connect(window_, "configure-event", G_CALLBACK(&WebWindow::on_configure), this);
    g_signal_connect(window_, "map", G_CALLBACK(&WebWindow::on_map), this);
    g_signal_connect(window_, "realize", G_CALLBACK(&WebWindow::on_realize), this);
    attach_view(view);
    // The native window exists from here on, shown or not, with its hints in place.
    gtk_widget_realize(GTK_WIDGET(window_));
    // GTK places and sizes the native window only when it maps; a window that may never map
    // (the hidden controller) gets its geometry now.
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
    int w = std::max(1, static_cast<int>(std::lround(o.width))), h = std::max(1, static_cast<int>(std::lround(o.height)));
    if (!o.center && o.x && o.y)
        gdk_window_move_resize(gdk, static_cast<int>(std::lround(*o.x)), static_cast<int>(std::lround(*o.y)), w, h);
    else
        gdk_window_resize(gdk, w, h);
    // GTK writes the window-manager state only as a window maps; an unmapped window carries
    // its hints already, so that it is described alike whether or not it is ever shown.
    if (!o.decorations) gdk_window_set_decorations(gdk, GdkWMDecoration(0));
    std::vector<const char*> states;
    if (o.skip_taskbar) states.insert(states.end(), {"_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"});
    if (o.always_on_top) states.push_back("_NET_WM_STATE_ABOVE");
    if (!states.empty()) {
        GdkDisplay* display = gdk_window_get_display(gdk);
        std::vector<Atom> atoms;
        for (const char* name : states) atoms.push_back(gdk_x11_get_xatom_by_name_for_display(display, name));
        XChangeProperty(GDK_DISPLAY_XDISPLAY(display), GDK_WINDOW_XID(gdk),
                        gdk_x11_get_xatom_by_name_for_display(display, "_NET_WM_STATE"), XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(atoms.data()), static_cast<int>(atoms.size()));
    }
}

WebWindow::~WebWindow() {
    if (close_timeout_) g_source_remove(close_timeout_);
    if (window_) {
        g_signal_handlers_disconnect_by_data(window_, this);
        if (view_) g_signal_handlers_disconnect_by_data(view_, this);
        gtk_widget_destroy(GTK_WIDGET(window_));
        g_object_unref(window_);
    }
}

void WebWindow::attach_view(WebKitWebView* view) {
    view_ = view;
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    gtk_widget_show(GTK_WIDGET(view_));
    g_signal_connect(view_, "drag-data-received", G_CALLBACK(&WebWindow::on_drag_data), this);
    g_signal_connect(view_, "drag-drop", G_CALLBACK(&WebWindow::on_drag_drop), this);
}

void WebWindow::replace_view(WebKitWebView* view, std::string token) {
    if (view_) {
        g_signal_handlers_disconnect_by_data(view_, this);
        gtk_container_remove(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    }
    token_ = std::move(token);
    attach_view(view);
}

bool WebWindow::is_mapped() const { return gtk_widget_get_mapped(GTK_WIDGET(window_)); }

void WebWindow::load(const std::string& url) { webkit_web_view_load_uri(view_, url.c_str()); }

void WebWindow::show() {
    gtk_widget_show(GTK_WIDGET(window_));
}

void WebWindow::hide() { gtk_widget_hide(GTK_WIDGET(window_)); }

void WebWindow::focus() { gtk_window_present(window_); }

void WebWindow::unminimize() { gtk_window_deiconify(window_); }

void WebWindow::set_always_on_top(bool on) {
    if (on) gtk_window_set_keep_below(window_, FALSE);
    gtk_window_set_keep_above(window_, on);
}

void WebWindow::set_keep_below(bool on) {
    if (on) gtk_window_set_keep_above(window_, FALSE);
    gtk_window_set_keep_below(window_, on);
}

void WebWindow::set_ignore_cursor_events(bool on) {
    ignore_cursor_ = on;
    apply_input_shape();
}

void WebWindow::apply_input_shape() {
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
    if (!gdk) return;  // applied when the window is realized
    if (ignore_cursor_) {
        cairo_region_t* empty = cairo_region_create();
        gdk_window_input_shape_combine_region(gdk, empty, 0, 0);
        cairo_region_destroy(empty);
    } else {
        gdk_window_input_shape_combine_region(gdk, nullptr, 0, 0);
    }
}

void WebWindow::set_position(double x, double y) {
    gtk_window_move(window_, static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y)));
}

void WebWindow::set_size(double width, double height) {
    gtk_window_resize(window_, std::max(1, static_cast<int>(std::lround(width))),
                      std::max(1, static_cast<int>(std::lround(height))));
}

int WebWindow::scale_factor() const { return gtk_widget_get_scale_factor(GTK_WIDGET(window_)); }

void WebWindow::start_drag() {
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
    GdkSeat* seat = gdk_display_get_default_seat(display);
    GdkDevice* pointer = gdk_seat_get_pointer(seat);
    int x = 0, y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    gtk_window_begin_move_drag(window_, 1, x, y, GDK_CURRENT_TIME);
}

void WebWindow::request_close() {
    if (destroyed_ || app_.exiting()) return;
    deliver_event("window:close-requested", nullptr);
    if (!close_timeout_) {
        close_timeout_ = g_timeout_add(
            kCloseAnswerMs,
            [](gpointer p) -> gboolean {
                auto* self = static_cast<WebWindow*>(p);
                self->close_timeout_ = 0;
                self->destroy();
                return G_SOURCE_REMOVE;
            },
            this);
    }
}

void WebWindow::destroy() {
    if (destroyed_) return;
    destroyed_ = true;
    // The registry owns this object; forgetting it deletes it, so nothing may follow.
    std::string label = label_;
    g_idle_add(
        [](gpointer p) -> gboolean {
            auto* data = static_cast<std::pair<App*, std::string>*>(p);
            data->first->forget_window(data->second);
            delete data;
            return G_SOURCE_REMOVE;
        },
        new std::pair<App*, std::string>(&app_, label));
    gtk_widget_hide(GTK_WIDGET(window_));
}

void WebWindow::deliver_event(const std::string& event, const Json& payload) {
    if (destroyed_ || !view_) return;
    std::string script = Bridge::event_script(event, payload);
    webkit_web_view_evaluate_javascript(view_, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

gboolean WebWindow::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
    static_cast<WebWindow*>(self)->request_close();
    return TRUE;  // the page decides
}

void WebWindow::report_geometry() {
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
    if (!gdk) return;
    // The first configure event after mapping may say 0,0; the GDK window knows better.
    int x = 0, y = 0;
    gdk_window_get_root_origin(gdk, &x, &y);
    int w = gtk_widget_get_allocated_width(GTK_WIDGET(window_));
    int h = gtk_widget_get_allocated_height(GTK_WIDGET(window_));
    int width = 0, height = 0;
    gtk_window_get_size(window_, &width, &height);
    if (width > 0) w = width, h = height;
    int scale = scale_factor();
    if (x != last_x_ || y != last_y_) {
        last_x_ = x, last_y_ = y;
        deliver_event("window:moved", Json{{"x", x * scale}, {"y", y * scale}});
    }
    if (w != last_w_ || h != last_h_) {
        bool first = last_w_ < 0;
        last_w_ = w, last_h_ = h;
        if (!first) deliver_event("window:resized", Json{{"width", w * scale}, {"height", h * scale}});
    }
}

gboolean WebWindow::on_configure(GtkWidget*, GdkEventConfigure*, gpointer self_ptr) {
    auto* self = static_cast<WebWindow*>(self_ptr);
    if (self->is_mapped()) self->report_geometry();
    return FALSE;
}

void WebWindow::on_map(GtkWidget*, gpointer self_ptr) {
    auto* self = static_cast<WebWindow*>(self_ptr);
    self->apply_input_shape();
}

void WebWindow::on_realize(GtkWidget*, gpointer self_ptr) { static_cast<WebWindow*>(self_ptr)->apply_input_shape(); }

gboolean WebWindow::on_drag_drop(GtkWidget* widget, GdkDragContext* ctx, gint, gint, guint time, gpointer self_ptr) {
    auto* self = static_cast<WebWindow*>(self_ptr);
    GdkAtom uri_list = gdk_atom_intern_static_string("text/uri-list");
    GList* targets = gdk_drag_context_list_targets(ctx);
    if (!g_list_find(targets, GDK_ATOM_TO_POINTER(uri_list))) return FALSE;  // not files: the page's own
    if (!self->drag_drop_) {
        gtk_drag_finish(ctx, FALSE, FALSE, time);
        g_signal_stop_emission_by_name(widget, "drag-drop");
        return TRUE;
    }
    gtk_drag_get_data(widget, ctx, uri_list, time);
    g_signal_stop_emission_by_name(widget, "drag-drop");
    return TRUE;
}

void WebWindow::on_drag_data(GtkWidget* widget, GdkDragContext* ctx, gint, gint, GtkSelectionData* data, guint,
                             guint time, gpointer self_ptr) {
    auto* self = static_cast<WebWindow*>(self_ptr);
    if (gtk_selection_data_get_target(data) != gdk_atom_intern_static_string("text/uri-list")) return;
    gchar** uris = gtk_selection_data_get_uris(data);
    Json paths = Json::array();
    for (gchar** u = uris; u && *u; ++u) {
        if (gchar* path = g_filename_from_uri(*u, nullptr, nullptr)) {
            paths.push_back(to_valid_utf8(path));
            g_free(path);
        }
    }
    g_strfreev(uris);
    gtk_drag_finish(ctx, !paths.empty(), FALSE, time);
    g_signal_stop_emission_by_name(widget, "drag-data-received");
    if (paths.empty() || !self->drag_drop_) return;
    // A dropped file or folder becomes readable by the page's file operations for this run.
    for (const Json& p : paths) {
        std::filesystem::path fp = p.get<std::string>();
        if (std::filesystem::is_directory(fp)) {
            self->app_.fs_scope().allow_directory(fp, true);
        } else {
            self->app_.fs_scope().allow_file(fp);
        }
    }
    self->deliver_event("window:file-drop", Json{{"paths", paths}});
}

}  // namespace platform
