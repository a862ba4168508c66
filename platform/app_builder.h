#pragma once
// Puts the application together: the plug-ins, the setup hook, the program's command handler and
// the permission check, then GTK, the page server and the plug-ins' start.
#include <memory>
#include <vector>

#include "platform/app.h"

namespace platform {

class AppBuilder {
public:
    AppBuilder& add_plugin(std::unique_ptr<Plugin> plugin);
    AppBuilder& setup(SetupHook hook);
    AppBuilder& command_handler(CommandHandler handler);
    AppBuilder& call_checker(CallChecker checker);
    // Starts GTK (X11), the page server and the plug-ins. Throws std::runtime_error on failure.
    std::unique_ptr<App> build(AppContext context);

private:
    std::vector<std::unique_ptr<Plugin>> plugins_;
    SetupHook setup_;
    CommandHandler command_handler_;
    CallChecker checker_;
};

}  // namespace platform
