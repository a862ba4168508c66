#pragma once
// A plug-in: a group of page operations ("store|get", "dialog|open", ...), an optional script run
// at the start of every page, and start-up and exit behaviour.
#include <string>
#include <vector>

#include "platform/command.h"

namespace platform {

class PluginHost;

// The scope entries that the permission check handed over with an admitted call.
struct CallScope {
    std::vector<Json> allow;
    std::vector<Json> deny;
};

class Plugin {
public:
    virtual ~Plugin() = default;
    // The group key of its operations, as in "store" of "store|get".
    virtual std::string group() const = 0;
    // Script run at the start of every page of every window; empty for none.
    virtual std::string page_script() const { return {}; }
    // Called once the application is built, before the event loop runs.
    virtual void setup(PluginHost& app) {}
    // Runs one admitted operation and answers through inv.responder, now or later.
    // Returns false, without answering, when the group has no operation of that name.
    virtual bool handle(PluginHost& app, const std::string& operation, Invocation& inv, const CallScope& scope) = 0;
    // A window's page is going away (it loads anew, or its web process died): what the page
    // held, such as handlers of its own, goes with it.
    virtual void on_page_unloaded(PluginHost& app, const std::string& window_label) {}
    // Called once as the event loop ends, before the process exits.
    virtual void on_exit(PluginHost& app) {}
};

}  // namespace platform
