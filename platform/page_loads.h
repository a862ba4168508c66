#pragma once
// Loads the windows' pages into the one web process that all views share, one page at a time, in
// the order they were asked for (a window shown at once, such as the manager, ahead of the rest):
// pages loaded all at once would each wait for all the others, so with many windows the first
// would show only as late as the last. A page's turn ends when it has loaded, when its view is
// gone, or after kTurnMs, whichever comes first.
#include <webkit2/webkit2.h>

#include <deque>
#include <string>

#include "platform/glib_owner.h"

namespace platform {

class PageLoads {
public:
    static constexpr guint kTurnMs = 1500;

    PageLoads() = default;
    ~PageLoads();
    PageLoads(const PageLoads&) = delete;
    PageLoads& operator=(const PageLoads&) = delete;

    // Loads `url` into `view` now if no page is loading, else in its turn; `first`: ahead of
    // those waiting.
    void load(WebKitWebView* view, const std::string& url, bool first = false);
    // Loads nothing more (the windows are going).
    void cancel();

private:
    struct Load {
        GObjectOwner<WebKitWebView> view;
        std::string url;
    };
    static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
    static void on_destroy(GtkWidget*, gpointer self);
    void start_next();
    void end_turn();

    std::deque<Load> waiting_;
    GObjectOwner<WebKitWebView> loading_;
    SourceOwner turn_timer_;
};

}  // namespace platform
