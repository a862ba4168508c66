/*
 * Queues page loads and runs at most kAtOnce at a time: load() adds to waiting_, start_next()
 * moves entries into loading_ as Turns, and each Turn's end (finished load, destroyed view or
 * timer) calls end_turn, which starts the next one.
 */
#include "platform/page_loads.h"

#include <algorithm>
#include <utility>

namespace platform {

PageLoads::~PageLoads() { cancel(); }

// Handlers are disconnected before the Turns are freed, so no later signal reaches a freed Turn.
void PageLoads::cancel() {
    waiting_.clear();
    for (auto& turn : loading_) g_signal_handlers_disconnect_by_data(turn->view.get(), turn.get());
    loading_.clear();
}

void PageLoads::load(WebKitWebView* view, const std::string& url, bool first) {
    // Takes a reference of its own, so the view outlives its wait in the queue.
    Load load{GObjectOwner<WebKitWebView>(WEBKIT_WEB_VIEW(g_object_ref(view))), url};
    if (first)
        waiting_.push_front(std::move(load));
    else
        waiting_.push_back(std::move(load));
    start_next();
}

void PageLoads::start_next() {
    while (loading_.size() < kAtOnce && !waiting_.empty()) {
        Load next = std::move(waiting_.front());
        waiting_.pop_front();
        // A window closed before its turn took its view along.
        if (!gtk_widget_get_parent(GTK_WIDGET(next.view.get()))) continue;
        Turn* turn = loading_.emplace_back(new Turn{this, std::move(next.view), {}}).get();
        g_signal_connect(turn->view.get(), "load-changed", G_CALLBACK(&PageLoads::on_load_changed), turn);
        g_signal_connect(turn->view.get(), "destroy", G_CALLBACK(&PageLoads::on_destroy), turn);
        turn->timer.reset(g_timeout_add(kTurnMs, [](gpointer data) -> gboolean {
            auto* turn = static_cast<Turn*>(data);
            // Marks the timer ended before end_turn frees the Turn that owns it.
            turn->timer.ended();
            turn->loads->end_turn(turn);
            return G_SOURCE_REMOVE;
        }, turn));
        webkit_web_view_load_uri(turn->view.get(), next.url.c_str());
    }
}

void PageLoads::end_turn(Turn* turn) {
    // Disconnecting first means the Turn's other handlers cannot call end_turn for it again.
    g_signal_handlers_disconnect_by_data(turn->view.get(), turn);
    std::erase_if(loading_, [turn](const auto& t) { return t.get() == turn; });
    start_next();
}

void PageLoads::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer turn) {
    // Only the finished event ends the turn; earlier load events leave it running.
    if (event == WEBKIT_LOAD_FINISHED) static_cast<Turn*>(turn)->loads->end_turn(static_cast<Turn*>(turn));
}

void PageLoads::on_destroy(GtkWidget*, gpointer turn) {
    static_cast<Turn*>(turn)->loads->end_turn(static_cast<Turn*>(turn));
}

}  // namespace platform
