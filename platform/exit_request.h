#pragma once
// Tells pages that the program is about to end ("app:exit-requested", with the key presses that
// their view was handed: {keyPresses}) and waits, up to a time, until the handlers of those that
// listen have finished.
#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

#include "platform/glib_owner.h"

namespace platform {

class WebWindow;

class ExitRequest {
public:
    static constexpr const char* kEvent = "app:exit-requested";

    // Asks `pages`; `done` runs once, when each has answered or after `wait_ms`, whichever comes
    // first. Asking again gives up the wait before, whose `done` then never runs.
    void ask(const std::vector<WebWindow*>& pages, unsigned wait_ms, std::function<void()> done);
    void cancel();

private:
    struct Wait {
        std::size_t unanswered = 0;
        std::function<void()> done;
    };
    void finish(const std::shared_ptr<Wait>& wait);

    std::shared_ptr<Wait> wait_;
    SourceOwner timer_;
};

}  // namespace platform
