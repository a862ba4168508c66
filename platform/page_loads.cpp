#include "platform/page_loads.h"

#include <utility>

namespace platform {

PageLoads::~PageLoads() { cancel(); }

void PageLoads::cancel() {
    turn_timer_.reset();
    waiting_.clear();
    if (loading_) g_signal_handlers_disconnect_by_data(loading_.get(), this);
    loading_.reset();
}

void PageLoads::load(WebKitWebView* view, const std::string& url, bool first) {
    Load load{GObjectOwner<WebKitWebView>(WEBKIT_WEB_VIEW(g_object_ref(view))), url};
    if (first)
        waiting_.push_front(std::move(load));
    else
        waiting_.push_back(std::move(load));
    if (!loading_) start_next();
}

void PageLoads::start_next() {
    while (!waiting_.empty()) {
        Load next = std::move(waiting_.front());
        waiting_.pop_front();
        // A window closed before its turn took its view along.
        if (!gtk_widget_get_parent(GTK_WIDGET(next.view.get()))) continue;
        loading_ = std::move(next.view);
        g_signal_connect(loading_.get(), "load-changed", G_CALLBACK(&PageLoads::on_load_changed), this);
        g_signal_connect(loading_.get(), "destroy", G_CALLBACK(&PageLoads::on_destroy), this);
        turn_timer_.reset(g_timeout_add(kTurnMs, [](gpointer self) -> gboolean {
            static_cast<PageLoads*>(self)->turn_timer_.ended();
            static_cast<PageLoads*>(self)->end_turn();
            return G_SOURCE_REMOVE;
        }, this));
        webkit_web_view_load_uri(loading_.get(), next.url.c_str());
        return;
    }
}

void PageLoads::end_turn() {
    turn_timer_.reset();
    if (loading_) g_signal_handlers_disconnect_by_data(loading_.get(), this);
    loading_.reset();
    start_next();
}

void PageLoads::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
    if (event == WEBKIT_LOAD_FINISHED) static_cast<PageLoads*>(self)->end_turn();
}

void PageLoads::on_destroy(GtkWidget*, gpointer self) { static_cast<PageLoads*>(self)->end_turn(); }

}  // namespace platform
