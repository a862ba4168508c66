#include "platform/exit_request.h"

#include "platform/web_window.h"

namespace platform {

void ExitRequest::ask(const std::vector<WebWindow*>& pages, unsigned wait_ms, std::function<void()> done) {
    cancel();
    auto wait = std::make_shared<Wait>(Wait{pages.size(), std::move(done)});
    wait_ = wait;
    if (pages.empty()) return finish(wait);
    timer_.reset(g_timeout_add(
        wait_ms,
        [](gpointer self_ptr) -> gboolean {
            auto* self = static_cast<ExitRequest*>(self_ptr);
            self->timer_.ended();
            if (self->wait_) self->finish(self->wait_);
            return G_SOURCE_REMOVE;
        },
        this));
    // An answer of a wait given up finds another wait (or none) and counts for nothing.
    for (WebWindow* page : pages) {
        page->release_held_keys();  // counted below, so that the page waits for them
        page->deliver_event_and_wait(kEvent, Json{{"keyPresses", page->key_presses()}}, [this, wait] {
            if (wait_ == wait && wait->unanswered > 0 && --wait->unanswered == 0) finish(wait);
        });
    }
}

void ExitRequest::cancel() {
    timer_.reset();
    wait_.reset();
}

void ExitRequest::finish(const std::shared_ptr<Wait>& wait) {
    if (wait_ != wait) return;
    std::function<void()> done = std::move(wait->done);
    cancel();
    if (done) done();
}

}  // namespace platform
