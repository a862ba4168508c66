#pragma once
// What the window machinery (a window, the factory of its web views, the bridge to its page)
// asks of the application that holds the windows, beyond what a plug-in may: the main loop, the
// page server, the bridge, and the hand-over of pages' calls and departures. The application
// (app.h) implements it.
#include <functional>
#include <string>

#include "platform/command.h"
#include "platform/plugin_host.h"

namespace platform {

class Bridge;
class PageServer;

class WindowHost : public PluginHost {
public:
    // Runs `task` on the main loop once the current call has returned, after `delay_ms` if given.
    virtual void post(std::function<void()> task, unsigned delay_ms = 0) = 0;
    // The program is on its way out: the exit was requested, or the loop has ended.
    virtual bool exiting() const = 0;
    // The web process keeps crashing: the program saves and ends, and tells the user why.
    virtual void end_after_crash_loop() = 0;

    virtual PageServer& server() = 0;
    virtual Bridge& bridge() = 0;

    // Takes a window out of the registry at once and deletes it soon after; called by a window
    // as it is destroyed.
    virtual void forget_window(const std::string& label) = 0;
    // Tells the plug-ins that the page of a window is going away.
    virtual void page_unloaded(const std::string& window_label) = 0;
    // Routes one checked page call.
    virtual void route_call(Invocation& inv, const std::string& webview_label, bool local_page) = 0;
    // Whether the page of a window may hear events: its page then listens without asking.
    virtual bool page_may_listen(const std::string& window_label) const = 0;

protected:
    ~WindowHost() = default;
};

}  // namespace platform
