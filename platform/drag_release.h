#pragma once
// A window-manager move or resize (gtk_window_begin_move_drag, begin_resize_drag) takes the
// pointer together with the release of the button that started it: the web view would count
// that button as held from then on, and its next press would reach the page as a mousedown
// without a pointerdown. Once the button is up again, the view gets the release it missed, just
// outside itself; a press that comes first is preceded by it.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "platform/glib_owner.h"

namespace platform {

class DragRelease {
public:
    DragRelease() = default;
    ~DragRelease();
    DragRelease(const DragRelease&) = delete;
    DragRelease& operator=(const DragRelease&) = delete;

    void attach(WebKitWebView* view);
    void detach(WebKitWebView* view);
    // The primary button's press on the view went to the window manager just now.
    void handed_over();

private:
    static gboolean on_press(GtkWidget*, GdkEventButton*, gpointer self);
    static gboolean on_release(GtkWidget*, GdkEventButton*, gpointer self);
    static gboolean on_enter(GtkWidget*, GdkEventCrossing*, gpointer self);
    // Sends the release once the button is up; true when nothing is owed any more.
    bool release_if_up();
    void send_release(guint32 time);
    void stop();

    GtkWidget* view_ = nullptr;
    bool owed_ = false;  // the view saw the press but not its release
    SourceOwner poll_;   // looks at the button while the window manager has the pointer
};

}  // namespace platform
