#pragma once
// The web view hands the page its pointer events and its key events in two queues of their own,
// each event once the page has taken the one before: while the page is busy, a key typed after a
// click reaches it before the click (Ctrl+End then moves nothing, and the typing lands where the
// click put the caret). Here a key waits, after a button press or release given to the view,
// until the page has seen that press or release (every frame of the page tells, from a script
// world of its own); then the waiting keys go on in their order. A press that the page never
// sees (nothing there takes mouse events) holds the keys a few seconds at most.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <deque>

#include "platform/glib_owner.h"

namespace platform {

class InputOrder {
public:
    InputOrder() = default;
    ~InputOrder();
    InputOrder(const InputOrder&) = delete;
    InputOrder& operator=(const InputOrder&) = delete;

    // Ahead of every other handler of the view's keys.
    void attach(WebKitWebView* view);
    void detach(WebKitWebView* view);
    // Hands every waiting key to the view now (the program ends).
    void release();

private:
    static gboolean on_button(GtkWidget*, GdkEventButton* event, gpointer self);
    static gboolean on_key(GtkWidget*, GdkEventKey* event, gpointer self);
    static void on_seen(WebKitUserContentManager*, JSCValue*, gpointer self);
    static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
    void seen();
    void drop_held();

    WebKitWebView* view_ = nullptr;
    WebKitUserContentManager* content_ = nullptr;
    unsigned unseen_ = 0;             // button events given to the view that the page has not seen
    std::deque<GdkEvent*> held_;      // keys that wait for them, oldest first
    bool replaying_ = false;
    SourceOwner give_up_;
};

}  // namespace platform
