#include "windows/monitor_work_area.h"

#include <gtk/gtk.h>

#include "platform/web_window.h"

namespace windows {

platform::CommandAnswer monitor_work_area(platform::WebWindow& window) {
    GtkWidget* widget = GTK_WIDGET(window.gtk_window());
    GdkDisplay* display = gtk_widget_get_display(widget);
    GdkWindow* gdk_window = gtk_widget_get_window(widget);
    GdkMonitor* monitor = gdk_window ? gdk_display_get_monitor_at_window(display, gdk_window) : nullptr;
    if (!monitor) monitor = gdk_display_get_primary_monitor(display);
    if (!monitor) monitor = gdk_display_get_monitor(display, 0);
    if (!monitor) return platform::CommandAnswer::failure("no monitor");
    GdkRectangle area;
    gdk_monitor_get_workarea(monitor, &area);
    return platform::CommandAnswer::success(
        platform::Json{{"x", area.x}, {"y", area.y}, {"width", area.width}, {"height", area.height}});
}

}  // namespace windows
