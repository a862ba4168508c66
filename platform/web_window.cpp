#include "platform/web_window.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include "platform/event_script.h"
#include "platform/window_host.h"
#include "platform/x11.h"

namespace platform {

namespace {

// A page that does not answer its close request in this time has its window destroyed.
constexpr guint kCloseAnswerMs = 3000;
// Configure events of one move or resize come in a burst; the page hears the settled geometry.
constexpr guint kGeometrySettleMs = 100;
// A size asked for is answered with the window's own size at the latest this long after: the
// window manager dropped the request, or has not got to it yet.
constexpr guint kSizeAnswerMs = 500;

int px(double logical) { return static_cast<int>(std::lround(logical)); }

std::uint64_t next_serial() {
    static std::uint64_t serial = 0;
    return ++serial;
}

// Finds a window again after an asynchronous step: it may be gone, or replaced by another of
// the same label.
struct WindowRef {
    WindowHost* app;
    std::string label;
    std::uint64_t serial;
};

}  // namespace

WebWindow::WebWindow(WindowHost& app, std::string label, const WindowOptions& o, WebKitWebView* view, std::string token)
    : app_(app), label_(std::move(label)), token_(std::move(token)), options_(o), serial_(next_serial()),
      listens_(app.page_may_listen(label_)),
      layer_(o.always_on_top ? Layer::above : Layer::normal),
      drop_(app.fs_scope(), *this) {
    window_.reset(GTK_WINDOW(g_object_ref_sink(gtk_window_new(GTK_WINDOW_TOPLEVEL))));
    gtk_window_set_title(window_.get(), o.title.c_str());
    gtk_window_set_decorated(window_.get(), o.decorations);
    gtk_window_set_resizable(window_.get(), o.resizable);
    gtk_window_set_skip_taskbar_hint(window_.get(), o.skip_taskbar);
    gtk_window_set_skip_pager_hint(window_.get(), o.skip_taskbar);
    gtk_window_set_keep_above(window_.get(), o.always_on_top);
    // Not focused when it maps, without refusing the focus later.
    gtk_window_set_focus_on_map(window_.get(), o.focus);
    if (o.transparent) {
        GdkScreen* screen = gtk_widget_get_screen(GTK_WIDGET(window_.get()));
        if (GdkVisual* rgba = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(GTK_WIDGET(window_.get()), rgba);
        gtk_widget_set_app_paintable(GTK_WIDGET(window_.get()), TRUE);
    }
    if (o.min_width || o.min_height) {
        GdkGeometry hints{};
        hints.min_width = std::max(1, px(o.min_width.value_or(1)));
        hints.min_height = std::max(1, px(o.min_height.value_or(1)));
        gtk_window_set_geometry_hints(window_.get(), nullptr, &hints, GDK_HINT_MIN_SIZE);
    }
    const int w = std::max(1, px(o.width)), h = std::max(1, px(o.height));
    const bool placed = !o.center && o.x && o.y;
    gtk_window_set_default_size(window_.get(), w, h);
    if (o.center) {
        gtk_window_set_position(window_.get(), GTK_WIN_POS_CENTER);
    } else if (placed) {
        gtk_window_move(window_.get(), px(*o.x), px(*o.y));
    }
    if (const Icon& icon = app.context().default_window_icon; icon.rgba.size() == icon.width * icon.height * 4) {
        GObjectOwner<GdkPixbuf> pb(gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, icon.width,
                                                            icon.height, icon.width * 4, nullptr, nullptr));
        gtk_window_set_icon(window_.get(), pb.get());
    }
    g_signal_connect(window_.get(), "delete-event", G_CALLBACK(&WebWindow::on_delete), this);
    g_signal_connect(window_.get(), "configure-event", G_CALLBACK(&WebWindow::on_configure), this);
    g_signal_connect(window_.get(), "map", G_CALLBACK(&WebWindow::on_map), this);
    g_signal_connect(window_.get(), "map-event", G_CALLBACK(&WebWindow::on_map_event), this);
    g_signal_connect(window_.get(), "realize", G_CALLBACK(&WebWindow::on_realize), this);
    g_signal_connect(window_.get(), "draw", G_CALLBACK(&WebWindow::on_draw), this);
    attach_view(view);
    // The native window exists from here on, shown or not, with its hints in place.
    gtk_widget_realize(GTK_WIDGET(window_.get()));
    // GTK places and sizes the native window only when it maps; a window that may never map
    // (the hidden controller) gets its geometry now.
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_.get()));
    gdk_window_add_filter(gdk, &WebWindow::on_x_event, this);
    if (placed)
        gdk_window_move_resize(gdk, px(*o.x), px(*o.y), w, h);
    else
        gdk_window_resize(gdk, w, h);
    // Moves and resizes are reported against what the page asked for.
    const int scale = scale_factor();
    if (placed) last_x_ = px(*o.x) * scale, last_y_ = px(*o.y) * scale;
    last_w_ = w * scale, last_h_ = h * scale;
    // GTK writes the window-manager state only as a window maps; an unmapped window carries
    // its hints already, so that it is described alike whether or not it is ever shown.
    if (!o.decorations) gdk_window_set_decorations(gdk, GdkWMDecoration(0));
    std::vector<const char*> states;
    if (o.skip_taskbar) {
        states.push_back("_NET_WM_STATE_SKIP_TASKBAR");
        states.push_back("_NET_WM_STATE_SKIP_PAGER");
    }
    if (o.always_on_top) states.push_back("_NET_WM_STATE_ABOVE");
    if (!states.empty()) x11::set_atom_list(gdk, "_NET_WM_STATE", states);
    // Shadows on X11 are the compositor's; this is the opt-out that compositors honour.
    if (!o.shadow) x11::set_cardinal(gdk, "_COMPTON_SHADOW", 0);
}

WebWindow::~WebWindow() {
    tell_gone();
    close_timer_.reset();
    geometry_timer_.reset();
    size_answer_timer_.reset();
    if (window_) {
        g_signal_handlers_disconnect_by_data(window_.get(), this);
        if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_.get())))
            gdk_window_remove_filter(gdk, &WebWindow::on_x_event, this);
        if (view_) {
            g_signal_handlers_disconnect_by_data(view_, this);
            drop_.detach(view_);
            drag_release_.detach(view_);
            tooltips_.detach(view_);
            input_order_.detach(view_);
        }
        gtk_widget_destroy(GTK_WIDGET(window_.get()));
    }
}

void WebWindow::attach_view(WebKitWebView* view) {
    view_ = view;
    key_presses_ = 0;
    // First: a key it holds back is counted when the view gets it.
    input_order_.attach(view_);
    g_signal_connect(view_, "key-press-event", G_CALLBACK(&WebWindow::on_view_key_press), this);
    g_signal_connect(view_, "button-press-event", G_CALLBACK(&WebWindow::on_view_button_press), this);
    g_signal_connect(view_, "load-changed", G_CALLBACK(&WebWindow::on_view_load_changed), this);
    gtk_container_add(GTK_CONTAINER(window_.get()), GTK_WIDGET(view_));
    gtk_widget_show(GTK_WIDGET(view_));
    drop_.attach(view_);
    drag_release_.attach(view_);
    tooltips_.attach(view_);
}

void WebWindow::replace_view(WebKitWebView* view, std::string token) {
    if (view_) {
        g_signal_handlers_disconnect_by_data(view_, this);
        drop_.detach(view_);
        drag_release_.detach(view_);
        tooltips_.detach(view_);
        input_order_.detach(view_);
        gtk_container_remove(GTK_CONTAINER(window_.get()), GTK_WIDGET(view_));
    }
    token_ = std::move(token);
    attach_view(view);
}

bool WebWindow::is_mapped() const { return gtk_widget_get_mapped(GTK_WIDGET(window_.get())); }

void WebWindow::load(const std::string& url) { webkit_web_view_load_uri(view_, url.c_str()); }

void WebWindow::show() { gtk_widget_show(GTK_WIDGET(window_.get())); }

void WebWindow::hide() { gtk_widget_hide(GTK_WIDGET(window_.get())); }

void WebWindow::focus() {
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_.get()));
    // A request without a time stamp may be taken for focus stealing; the server's time is the
    // time of the request.
    gtk_window_present_with_time(window_.get(), x11::server_time(gdk));
}

void WebWindow::unminimize() { gtk_window_deiconify(window_.get()); }

void WebWindow::set_always_on_top(bool on) {
    layer_ = on ? Layer::above : layer_ == Layer::below ? Layer::below : Layer::normal;
    apply_layer();
}

void WebWindow::set_keep_below(bool on) {
    layer_ = on ? Layer::below : layer_ == Layer::above ? Layer::above : Layer::normal;
    apply_layer();
}

void WebWindow::apply_layer() {
    gtk_window_set_keep_above(window_.get(), layer_ == Layer::above);
    gtk_window_set_keep_below(window_.get(), layer_ == Layer::below);
}

void WebWindow::lower() {
    if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_.get()))) gdk_window_lower(gdk);
}

std::optional<DesktopRect> WebWindow::monitor_work_area() const {
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_.get()));
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_.get()));
    GdkMonitor* monitor = gdk ? gdk_display_get_monitor_at_window(display, gdk) : nullptr;
    if (!monitor) monitor = gdk_display_get_primary_monitor(display);
    if (!monitor) monitor = gdk_display_get_monitor(display, 0);
    if (!monitor) return std::nullopt;
    GdkRectangle area;
    gdk_monitor_get_workarea(monitor, &area);
    return DesktopRect{area.x, area.y, area.width, area.height};
}

void WebWindow::set_ignore_cursor_events(bool on) {
    ignore_cursor_ = on;
    apply_input_shape();
}

void WebWindow::apply_input_shape() {
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_.get()));
    if (!gdk) return;  // applied when the window is realized
    if (ignore_cursor_) {
        CairoRegionOwner empty(cairo_region_create());
        gdk_window_input_shape_combine_region(gdk, empty.get(), 0, 0);
    } else {
        gdk_window_input_shape_combine_region(gdk, nullptr, 0, 0);
    }
}

void WebWindow::set_fade(WindowFade fade) {
    fade_ = std::move(fade);
    gtk_widget_queue_draw(GTK_WIDGET(window_.get()));
}

gboolean WebWindow::on_draw(GtkWidget* widget, cairo_t* cr, gpointer self) {
    return static_cast<WebWindow*>(self)->fade_.paint(widget, cr);
}

void WebWindow::set_position(double x, double y) { gtk_window_move(window_.get(), px(x), px(y)); }

void WebWindow::set_size(double width, double height, std::function<void(int, int)> taken) {
    const int w = std::max(1, px(width)), h = std::max(1, px(height));
    gtk_window_resize(window_.get(), w, h);
    // GTK asks the window manager for no size it asked for last, although the window manager may
    // have given another since (the end of a resize drag puts back the dragged size): the request
    // goes to the window system itself as well.
    if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_.get())); gdk && is_mapped())
        gdk_window_resize(gdk, w, h);
    size_requests_.push_back(std::move(taken));
    // A hidden window takes the size as it maps, and no configure event comes before.
    if (!is_mapped()) return answer_size_requests();
    if (size_answer_timer_) return;
    size_answer_timer_.reset(g_timeout_add(
        kSizeAnswerMs,
        +[](gpointer p) -> gboolean {
            auto* self = static_cast<WebWindow*>(p);
            self->size_answer_timer_.ended();
            self->answer_size_requests();
            return G_SOURCE_REMOVE;
        },
        this));
}

void WebWindow::answer_size_requests() {
    size_answer_timer_.reset();
    int w = 0, h = 0;
    gtk_window_get_size(window_.get(), &w, &h);
    for (auto& taken : std::exchange(size_requests_, {})) taken(w, h);
}

int WebWindow::scale_factor() const { return gtk_widget_get_scale_factor(GTK_WIDGET(window_.get())); }

std::optional<std::string> WebWindow::pressed_pointer(int& x, int& y) const {
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_.get()));
    if (!gdk || !is_mapped()) return "the window is not shown";
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_window_get_display(gdk)));
    GdkModifierType mask{};
    gdk_device_get_state(pointer, gdk, nullptr, &mask);
    if (!(mask & GDK_BUTTON1_MASK)) return "the primary button is not pressed";
    gdk_device_get_position(pointer, nullptr, &x, &y);
    // From where the button went down: a drag that starts once the pointer has moved a little
    // (or while the page was asked) keeps the point it grabbed under the pointer.
    if (press_) x = press_->x, y = press_->y;
    return std::nullopt;
}

std::optional<std::string> WebWindow::start_drag() {
    int x = 0, y = 0;
    if (auto error = pressed_pointer(x, y)) return error;
    gtk_window_begin_move_drag(window_.get(), 1, x, y, GDK_CURRENT_TIME);
    drag_release_.handed_over();
    return std::nullopt;
}

std::optional<std::string> WebWindow::start_resize_drag(GdkWindowEdge edge) {
    if (!gtk_window_get_resizable(window_.get())) return "the window is not resizable";
    int x = 0, y = 0;
    if (auto error = pressed_pointer(x, y)) return error;
    gtk_window_begin_resize_drag(window_.get(), edge, 1, x, y, GDK_CURRENT_TIME);
    drag_release_.handed_over();
    return std::nullopt;
}

void WebWindow::request_close() {
    if (destroyed_ || app_.exiting()) return;
    if (!listens_) return destroy();  // no page of it can take the request
    if (!close_timer_) {
        close_timer_.reset(g_timeout_add(
            kCloseAnswerMs,
            [](gpointer p) -> gboolean {
                auto* self = static_cast<WebWindow*>(p);
                self->close_timer_.ended();
                self->destroy();
                return G_SOURCE_REMOVE;
            },
            this));
    }
    // The page answers whether it listens; a listening page then destroys its window itself.
    std::string script = event_script("window:close-requested", nullptr);
    webkit_web_view_evaluate_javascript(
        view_, script.c_str(), -1, nullptr, nullptr, nullptr,
        [](GObject* view, GAsyncResult* res, gpointer p) {
            std::unique_ptr<WindowRef> ref(static_cast<WindowRef*>(p));
            GError* error = nullptr;
            GObjectOwner<JSCValue> v(webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), res, &error));
            WebWindow* w = ref->app->window(ref->label);
            if (v && w && w->serial_ == ref->serial && w->view_ == WEBKIT_WEB_VIEW(view))
                w->close_answered(jsc_value_is_boolean(v.get()) && jsc_value_to_boolean(v.get()));
            // No answer at all (the page is gone or broken): the timer decides.
            g_clear_error(&error);
        },
        new WindowRef{&app_, label_, serial_});
}

void WebWindow::close_then(std::function<void()> gone) {
    if (destroyed_) return gone();
    gone_.push_back(std::move(gone));
    if (!gone_timer_) {
        gone_timer_.reset(g_timeout_add(
            kCloseAnswerMs,
            [](gpointer p) -> gboolean {
                auto* self = static_cast<WebWindow*>(p);
                self->gone_timer_.ended();
                self->destroy();
                return G_SOURCE_REMOVE;
            },
            this));
    }
    request_close();
}

void WebWindow::tell_gone() {
    gone_timer_.reset();
    for (auto& gone : std::exchange(gone_, {})) gone();
}

void WebWindow::close_answered(bool page_listens) {
    if (destroyed_) return;
    if (!page_listens) {
        destroy();
        return;
    }
    close_timer_.reset();
}

void WebWindow::destroy() {
    if (destroyed_) return;
    destroyed_ = true;
    close_timer_.reset();
    gtk_widget_hide(GTK_WIDGET(window_.get()));
    // Out of the registry now, so that the label is free; deleted once this call has returned.
    app_.forget_window(label_);
    tell_gone();
}

void WebWindow::deliver_event(const std::string& event, const Json& payload) {
    if (destroyed_ || !view_) return;
    deliver_script(event_script(event, payload));
}

void WebWindow::deliver_script(const std::string& script) {
    if (destroyed_ || !view_ || !listens_) return;
    webkit_web_view_evaluate_javascript(view_, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
}

void WebWindow::deliver_event(const std::string& event, const Json& payload, std::function<void(bool)> done) {
    if (destroyed_ || !view_ || !listens_) return done(false);
    std::string script = event_script(event, payload);
    webkit_web_view_evaluate_javascript(
        view_, script.c_str(), -1, nullptr, nullptr, nullptr,
        [](GObject* view, GAsyncResult* res, gpointer p) {
            std::unique_ptr<std::function<void(bool)>> done(static_cast<std::function<void(bool)>*>(p));
            GObjectOwner<JSCValue> v(webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), res, nullptr));
            bool heard = v && jsc_value_is_boolean(v.get()) && jsc_value_to_boolean(v.get());
            (*done)(heard);
        },
        new std::function<void(bool)>(std::move(done)));
}

void WebWindow::deliver_event_and_wait(const std::string& event, const Json& payload, std::function<void()> done) {
    if (destroyed_ || !view_ || !listens_) return done();
    std::string body = "return window.__PINORA__ ? await window.__PINORA__.deliverAndWait(" +
                       dump_json(Json{{"event", event}, {"payload", payload}}) + ") : false;";
    webkit_web_view_call_async_javascript_function(
        view_, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
        [](GObject* view, GAsyncResult* res, gpointer p) {
            std::unique_ptr<std::function<void()>> done(static_cast<std::function<void()>*>(p));
            GError* error = nullptr;
            GObjectOwner<JSCValue> v(
                webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), res, &error));
            g_clear_error(&error);
            (*done)();
        },
        new std::function<void()>(std::move(done)));
}

gboolean WebWindow::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
    static_cast<WebWindow*>(self)->request_close();
    return TRUE;  // the page decides
}

void WebWindow::report_geometry() {
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_.get()));
    if (!gdk) return;
    int x = 0, y = 0;
    gdk_window_get_root_origin(gdk, &x, &y);
    int w = 0, h = 0;
    gtk_window_get_size(window_.get(), &w, &h);
    const int scale = scale_factor();
    x *= scale, y *= scale, w *= scale, h *= scale;
    if (x != last_x_ || y != last_y_) {
        last_x_ = x, last_y_ = y;
        deliver_event("window:moved", Json{{"x", x}, {"y", y}});
    }
    if (w > 0 && h > 0 && (w != last_w_ || h != last_h_)) {
        last_w_ = w, last_h_ = h;
        deliver_event("window:resized", Json{{"width", w}, {"height", h}});
    }
}

// Read from the window system whether or not a configure event has come: a window manager may
// tell the client of a move only once the move has ended. Only once the window has settled after
// mapping, though: the origin read while the window manager takes it into its frame may say 0,0.
void WebWindow::flush_geometry() {
    if (!geometry_settled_once_ || destroyed_ || !is_mapped()) return;
    geometry_timer_.reset();
    report_geometry();
}

// While the window manager takes a new window into its frame, the configure event and the
// window's origin may both say 0,0 although the window ends where it was placed, and no later
// event corrects them: the geometry is read once the events have settled.
gboolean WebWindow::on_configure(GtkWidget*, GdkEventConfigure*, gpointer self_ptr) {
    auto* self = static_cast<WebWindow*>(self_ptr);
    if (!self->is_mapped()) return FALSE;
    self->geometry_timer_.reset(g_timeout_add(
        kGeometrySettleMs,
        +[](gpointer p) -> gboolean {
            auto* window = static_cast<WebWindow*>(p);
            window->geometry_timer_.ended();
            if (!window->destroyed_ && window->is_mapped()) {
                window->geometry_settled_once_ = true;
                window->report_geometry();
            }
            window->answer_size_requests();
            return G_SOURCE_REMOVE;
        },
        self));
    return FALSE;
}

gboolean WebWindow::on_view_button_press(GtkWidget*, GdkEventButton* event, gpointer self_ptr) {
    auto* self = static_cast<WebWindow*>(self_ptr);
    if (event->button == 1 && event->type == GDK_BUTTON_PRESS)
        self->press_ = GdkPoint{px(event->x_root), px(event->y_root)};
    return FALSE;  // the view's own
}

gboolean WebWindow::on_view_key_press(GtkWidget*, GdkEventKey*, gpointer self_ptr) {
    ++static_cast<WebWindow*>(self_ptr)->key_presses_;
    return FALSE;  // the view's own
}

void WebWindow::on_view_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self_ptr) {
    if (event == WEBKIT_LOAD_COMMITTED) static_cast<WebWindow*>(self_ptr)->key_presses_ = 0;
}

void WebWindow::on_map(GtkWidget*, gpointer self_ptr) {
    auto* self = static_cast<WebWindow*>(self_ptr);
    self->geometry_settled_once_ = false;
    self->apply_input_shape();
}

// A reparenting window manager copies the input shape to its frame only when the shape changes
// after the window is managed: set it again once the window is mapped, and after each reparent.
gboolean WebWindow::on_map_event(GtkWidget*, GdkEvent*, gpointer self_ptr) {
    auto* self = static_cast<WebWindow*>(self_ptr);
    self->apply_input_shape();
    // A window manager forgets a window's layer when it is hidden (withdrawn): it is asked again
    // at every showing.
    self->apply_layer();
    self->raise_if_shown_unfocused();
    return FALSE;
}

// A window that maps without the focus is put beneath the active window by window managers that
// prevent focus stealing: a note made from the manager's button would open out of sight. Shown
// windows go on top, as elsewhere; one kept below stays in its layer.
void WebWindow::raise_if_shown_unfocused() {
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_.get()));
    if (options_.focus || !gdk || layer_ == Layer::below) return;
    gdk_window_raise(gdk);
}

GdkFilterReturn WebWindow::on_x_event(GdkXEvent* xevent, GdkEvent*, gpointer self_ptr) {
    if (x11::is_reparent(xevent)) static_cast<WebWindow*>(self_ptr)->apply_input_shape();
    return GDK_FILTER_CONTINUE;
}

void WebWindow::on_realize(GtkWidget*, gpointer self_ptr) { static_cast<WebWindow*>(self_ptr)->apply_input_shape(); }

}  // namespace platform
