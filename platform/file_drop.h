#pragma once
// Files dragged in from another program onto a window's web view are ours to handle; the web
// view never sees them (it would not hand the page their paths). Drags inside the page, and any
// drag while the window's drops are off, stay the web view's. The page hears each stage as
// "window:file-drop" with its kind: "enter" at the first motion, "over" at the later ones,
// "leave" (GTK leaves before a drop too), "drop" with the paths, which the page's file
// operations may read for this run.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "platform/json.h"

namespace platform {

class PathScope;
class WebWindow;

class FileDrop {
public:
    // Dropped paths join `granted` (the file-system scope) for the rest of the run.
    FileDrop(PathScope& granted, WebWindow& window) : granted_(granted), window_(window) {}
    FileDrop(const FileDrop&) = delete;
    FileDrop& operator=(const FileDrop&) = delete;

    // Takes the file drags of `view` from now on; a drag under way is forgotten.
    void attach(WebKitWebView* view);
    void detach(WebKitWebView* view);

private:
    static gboolean on_drag_motion(GtkWidget*, GdkDragContext*, gint, gint, guint, gpointer self);
    static void on_drag_leave(GtkWidget*, GdkDragContext*, guint, gpointer self);
    static gboolean on_drag_drop(GtkWidget*, GdkDragContext*, gint, gint, guint, gpointer self);
    static void on_drag_data(GtkWidget*, GdkDragContext*, gint, gint, GtkSelectionData*, guint, guint, gpointer self);
    bool takes_drop(GdkDragContext* ctx) const;
    void deliver_stage(const char* kind, Json paths);

    PathScope& granted_;
    WebWindow& window_;
    bool pending_ = false;  // the drop's data was asked for
    bool inside_ = false;   // a file drag we take is over the view
};

}  // namespace platform
