#pragma once
// What a plug-in may ask of the running application: its context, the named folders and path
// scopes, the windows by label and events to their pages, and the outcome of the exit. The
// application (app.h) implements it; a plug-in never sees how the application is built or run.
#include <optional>
#include <string>
#include <vector>

#include "platform/context.h"
#include "platform/json.h"
#include "platform/path_resolver.h"
#include "platform/path_scope.h"
#include "platform/window_options.h"

namespace platform {

class KeptEvents;
class WebWindow;

class PluginHost {
public:
    virtual const AppContext& context() const = 0;
    virtual const PathResolver& paths() const = 0;
    // What the page's file operations may reach (global patterns plus picked and dropped paths).
    virtual PathScope& fs_scope() = 0;
    // What the page server hands out as local files.
    virtual PathScope& local_file_scope() = 0;

    // Windows by label.
    virtual WebWindow* window(const std::string& label) const = 0;
    virtual std::vector<WebWindow*> windows() const = 0;
    // Creates a window with its web view; an error text when the label is in use or creation fails.
    virtual std::optional<std::string> create_window(const std::string& label, const WindowOptions& options) = 0;

    virtual void emit_to_all(const std::string& event, const Json& payload) = 0;
    virtual void emit_to(const std::string& label, const std::string& event, const Json& payload) = 0;
    // The events held for windows until their pages have handled them.
    virtual KeptEvents& kept_events() = 0;

    // Called by a plug-in at exit when something could not be kept: the process ends with 1.
    virtual void set_exit_failed() = 0;

protected:
    ~PluginHost() = default;
};

}  // namespace platform
