#include "platform/view_tooltips.h"

#include <cstdio>

namespace platform {

namespace {

// How often the page is asked, while a tooltip shows, whether its element still carries it.
constexpr guint kCheckMs = 200;
// A world of its own: the page's scripts cannot change what this one calls.
constexpr const char* kWorld = "pinora-tooltips";

// The view whose tooltip GTK asked for last: the one that the shown tooltip belongs to.
ViewTooltips* tooltip_owner = nullptr;
// GTK's tooltip window of the display, once it has shown.
GtkWidget* tooltip_window = nullptr;

bool is_tooltip_window(GtkWidget* widget) {
    return GTK_IS_WINDOW(widget) && gtk_window_get_type_hint(GTK_WINDOW(widget)) == GDK_WINDOW_TYPE_HINT_TOOLTIP;
}

bool tooltip_shown() { return tooltip_window && gtk_widget_get_mapped(tooltip_window); }

// The text of the shown tooltip: its window's label.
void find_label(GtkWidget* widget, gpointer found) {
    auto* label = static_cast<GtkLabel**>(found);
    if (*label) return;
    if (GTK_IS_LABEL(widget)) {
        *label = GTK_LABEL(widget);
    } else if (GTK_IS_CONTAINER(widget)) {
        gtk_container_forall(GTK_CONTAINER(widget), &find_label, found);
    }
}

std::string shown_text() {
    GtkLabel* label = nullptr;
    if (tooltip_window) find_label(tooltip_window, &label);
    const char* text = label ? gtk_label_get_text(label) : nullptr;
    return text ? text : "";
}

// The title the web view would show for the element at (x, y) of the page, as its hit test finds it.
std::string title_script(double x, double y) {
    char script[256];
    std::snprintf(script, sizeof script,
                  "(() => { const e = document.elementFromPoint(%.1f, %.1f); const t = e && e.closest('[title]');"
                  " return t ? t.title : ''; })()",
                  x, y);
    return script;
}

}  // namespace

ViewTooltips::~ViewTooltips() {
    if (view_) detach(view_);
}

void ViewTooltips::attach(WebKitWebView* view) {
    static const bool hooked = [] {
        g_signal_add_emission_hook(g_signal_lookup("map", GTK_TYPE_WIDGET), 0, &ViewTooltips::on_tooltip_window_mapped,
                                   nullptr, nullptr);
        return true;
    }();
    (void)hooked;
    view_ = view;
    // Ahead of the view's own handler, which says what the tooltip shows.
    g_signal_connect(view_, "query-tooltip", G_CALLBACK(&ViewTooltips::on_query), this);
}

void ViewTooltips::detach(WebKitWebView* view) {
    if (view_ != view) return;
    g_signal_handlers_disconnect_by_data(view_, this);
    stop();
    if (tooltip_owner == this) tooltip_owner = nullptr;
    view_ = nullptr;
}

gboolean ViewTooltips::on_query(GtkWidget*, gint, gint, gboolean keyboard, GtkTooltip*, gpointer self_ptr) {
    auto* self = static_cast<ViewTooltips*>(self_ptr);
    if (keyboard) return FALSE;
    if (tooltip_owner && tooltip_owner != self) tooltip_owner->stop();
    tooltip_owner = self;
    // Shown again or for another element: what it belongs to is looked at afresh.
    self->seen_ = false;
    self->watch();
    return FALSE;  // the view's handler goes on to fill the tooltip in
}

gboolean ViewTooltips::on_tooltip_window_mapped(GSignalInvocationHint*, guint, const GValue* params, gpointer) {
    auto* widget = GTK_WIDGET(g_value_get_object(&params[0]));
    if (!is_tooltip_window(widget)) return TRUE;
    if (tooltip_window != widget) {
        if (tooltip_window)
            g_object_remove_weak_pointer(G_OBJECT(tooltip_window), reinterpret_cast<gpointer*>(&tooltip_window));
        tooltip_window = widget;
        g_object_add_weak_pointer(G_OBJECT(widget), reinterpret_cast<gpointer*>(&tooltip_window));
    }
    // A tooltip is a hint, never a target: the pointer's presses go to what lies beneath it.
    CairoRegionOwner nothing(cairo_region_create());
    gtk_widget_input_shape_combine_region(widget, nothing.get());
    if (tooltip_owner) tooltip_owner->watch();
    return TRUE;  // stays for every later tooltip
}

void ViewTooltips::watch() {
    if (timer_ || !view_) return;
    timer_.reset(g_timeout_add(
        kCheckMs,
        [](gpointer p) -> gboolean {
            auto* self = static_cast<ViewTooltips*>(p);
            if (!tooltip_shown() || tooltip_owner != self ||
                !gtk_widget_get_has_tooltip(GTK_WIDGET(self->view_))) {
                self->timer_.ended();
                self->stop();
                return G_SOURCE_REMOVE;
            }
            self->check();
            return G_SOURCE_CONTINUE;
        },
        this));
}

void ViewTooltips::check() {
    if (asking_) return;  // the last look has not come back yet
    GtkWidget* widget = GTK_WIDGET(view_);
    GdkWindow* window = gtk_widget_get_window(widget);
    if (!window) return hide();
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gtk_widget_get_display(widget)));
    double x = 0, y = 0;
    gdk_window_get_device_position_double(window, pointer, &x, &y, nullptr);
    if (x < 0 || y < 0 || x >= gtk_widget_get_allocated_width(widget) || y >= gtk_widget_get_allocated_height(widget))
        return hide();
    asking_.reset(g_cancellable_new());
    const std::string script = title_script(x, y);
    webkit_web_view_evaluate_javascript(
        view_, script.c_str(), -1, kWorld, nullptr, asking_.get(),
        [](GObject* view, GAsyncResult* res, gpointer p) {
            GError* error = nullptr;
            GObjectOwner<JSCValue> v(webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), res, &error));
            const bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
            g_clear_error(&error);
            if (cancelled) return;  // the guard may be gone
            auto* self = static_cast<ViewTooltips*>(p);
            self->asking_.reset();
            if (!v || !jsc_value_is_string(v.get())) return;  // a page between loads: asked again
            GCharOwner title(jsc_value_to_string(v.get()));
            self->answered(title.get());
        },
        this);
}

void ViewTooltips::answered(const std::string& title) {
    if (!tooltip_shown() || tooltip_owner != this) return;
    // What shows is compared with what the page holds now; without a text to compare, with what
    // the first look found.
    const std::string shown = shown_text();
    if (title.empty() || (!shown.empty() && title != shown) || (seen_ && title != title_)) return hide();
    seen_ = true;
    title_ = title;
}

void ViewTooltips::hide() {
    stop();
    // The view sets it again with the next title its hit test finds as the pointer moves.
    gtk_widget_set_has_tooltip(GTK_WIDGET(view_), FALSE);
    gtk_widget_trigger_tooltip_query(GTK_WIDGET(view_));
}

void ViewTooltips::stop() {
    timer_.reset();
    if (asking_) {
        g_cancellable_cancel(asking_.get());
        asking_.reset();
    }
    seen_ = false;
}

}  // namespace platform
