#include "platform/drag_release.h"

namespace platform {

namespace {

// How often the button is looked at while the window manager has the pointer: a drag's end
// shows this late at most, and only while a drag lasts.
constexpr guint kPollMs = 20;

GdkDevice* pointer_of(GtkWidget* widget) {
    return gdk_seat_get_pointer(gdk_display_get_default_seat(gtk_widget_get_display(widget)));
}

}  // namespace

DragRelease::~DragRelease() { stop(); }

void DragRelease::attach(WebKitWebView* view) {
    view_ = GTK_WIDGET(view);
    // Ahead of the view's own handlers: a press must find the earlier release delivered.
    g_signal_connect(view_, "button-press-event", G_CALLBACK(&DragRelease::on_press), this);
    g_signal_connect(view_, "button-release-event", G_CALLBACK(&DragRelease::on_release), this);
    g_signal_connect(view_, "enter-notify-event", G_CALLBACK(&DragRelease::on_enter), this);
}

void DragRelease::detach(WebKitWebView* view) {
    if (view_ != GTK_WIDGET(view)) return;
    g_signal_handlers_disconnect_by_data(view_, this);
    stop();
    view_ = nullptr;
}

void DragRelease::handed_over() {
    if (!view_) return;
    owed_ = true;
    if (poll_) return;
    poll_.reset(g_timeout_add(
        kPollMs,
        [](gpointer p) -> gboolean {
            auto* self = static_cast<DragRelease*>(p);
            if (!self->release_if_up()) return G_SOURCE_CONTINUE;
            self->poll_.ended();
            return G_SOURCE_REMOVE;
        },
        this));
}

void DragRelease::stop() {
    owed_ = false;
    poll_.reset();
}

bool DragRelease::release_if_up() {
    if (!owed_) return true;
    GdkWindow* window = gtk_widget_get_window(view_);
    if (!window) {
        owed_ = false;  // no longer shown: the view starts afresh when it is
        return true;
    }
    GdkModifierType mask{};
    gdk_window_get_device_position_double(window, pointer_of(view_), nullptr, nullptr, &mask);
    if (mask & GDK_BUTTON1_MASK) return false;  // still moving or resizing
    send_release(GDK_CURRENT_TIME);
    return true;
}

void DragRelease::send_release(guint32 time) {
    owed_ = false;
    GdkWindow* window = gtk_widget_get_window(view_);
    if (!window) return;
    GdkEventOwner owned(gdk_event_new(GDK_BUTTON_RELEASE));
    GdkEvent* event = owned.get();
    event->button.window = GDK_WINDOW(g_object_ref(window));
    event->button.send_event = TRUE;
    event->button.time = time;
    // Just outside the view: the button went up in the window manager's hands, not over the
    // page, so the element that was pressed gets no click (a video would play or pause).
    int origin_x = 0, origin_y = 0;
    gdk_window_get_origin(window, &origin_x, &origin_y);
    event->button.x = -1;
    event->button.y = -1;
    event->button.x_root = origin_x - 1;
    event->button.y_root = origin_y - 1;
    event->button.state = GDK_BUTTON1_MASK;  // as a release reports it: held until now
    event->button.button = GDK_BUTTON_PRIMARY;
    GdkDevice* pointer = pointer_of(view_);
    gdk_event_set_device(event, pointer);
    gdk_event_set_source_device(event, pointer);
    gtk_widget_event(view_, event);
}

gboolean DragRelease::on_press(GtkWidget*, GdkEventButton* event, gpointer self_ptr) {
    auto* self = static_cast<DragRelease*>(self_ptr);
    if (self->owed_) {
        // Pressed again before the drag's end was seen: the release belongs before this press.
        self->poll_.reset();
        self->send_release(event->time);
    }
    return FALSE;
}

gboolean DragRelease::on_release(GtkWidget*, GdkEventButton* event, gpointer self_ptr) {
    // The view got the release itself (a window manager that leaves it to the window).
    if (event->button == GDK_BUTTON_PRIMARY && !event->send_event) static_cast<DragRelease*>(self_ptr)->stop();
    return FALSE;
}

gboolean DragRelease::on_enter(GtkWidget*, GdkEventCrossing* event, gpointer self_ptr) {
    // The window manager gives the pointer back as the drag ends.
    auto* self = static_cast<DragRelease*>(self_ptr);
    if (event->mode == GDK_CROSSING_UNGRAB && self->owed_ && self->release_if_up()) self->poll_.reset();
    return FALSE;
}

}  // namespace platform
