#pragma once
// The web view shows the hovered element's title as a GTK tooltip, a window of its own over the
// page. Two things the web view leaves wrong are set right here. The tooltip window takes no
// pointer input: placed over another control, it would take that control's click. And a shown
// tooltip goes once its element has gone or no longer carries that title: the web view looks
// again only when the pointer moves, so a tooltip would outlive an element that the page removed.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

#include "platform/glib_owner.h"

namespace platform {

class ViewTooltips {
public:
    ViewTooltips() = default;
    ~ViewTooltips();
    ViewTooltips(const ViewTooltips&) = delete;
    ViewTooltips& operator=(const ViewTooltips&) = delete;

    void attach(WebKitWebView* view);
    void detach(WebKitWebView* view);

private:
    static gboolean on_query(GtkWidget*, gint, gint, gboolean keyboard, GtkTooltip*, gpointer self);
    static gboolean on_tooltip_window_mapped(GSignalInvocationHint*, guint, const GValue* params, gpointer);
    void watch();
    void check();
    void answered(const std::string& title);
    void hide();
    void stop();

    WebKitWebView* view_ = nullptr;
    SourceOwner timer_;                      // the next look at the page while the tooltip shows
    GObjectOwner<GCancellable> asking_;      // the look under way
    bool seen_ = false;                      // `title` holds what the first look found
    std::string title_;
};

}  // namespace platform
