#pragma once
// Loads the windows' pages into the one web process that all views share, a few at a time, in
// the order they were asked for (a window shown at once, such as the manager, ahead of the rest):
// pages loaded all at once would each wait for all the others, so with many windows the first
// would show only as late as the last; one at a time, the web process would wait idle while this
// process takes each loaded page in. A page's turn ends when it has loaded, when its view is
// gone, or after kTurnMs, whichever comes first.
#include <webkit2/webkit2.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/glib_owner.h"

namespace platform {

class PageLoads {
public:
    static constexpr guint kTurnMs = 1500;
    // Pages loading at once: the web process has the next pages while this process takes the
    // loaded ones in (100 notes: all shown in 11.0 s, against 12.6 s two at a time and 14.7 s one
    // at a time, the first as soon).
    static constexpr size_t kAtOnce = 4;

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
    // A page in its turn.
    struct Turn {
        PageLoads* loads;
        GObjectOwner<WebKitWebView> view;
        SourceOwner timer;
    };
    static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer turn);
    static void on_destroy(GtkWidget*, gpointer turn);
    void start_next();
    void end_turn(Turn* turn);

    std::deque<Load> waiting_;
    std::vector<std::unique_ptr<Turn>> loading_;
};

}  // namespace platform
