#pragma once
// Opens web, mail and telephone addresses and files of the resource directory with the desktop's
// default program, within the scopes granted to the call; and routes link clicks of the page to it.
#include <optional>
#include <string>

#include "platform/plugin.h"

namespace platform {

class PathResolver;

// Nothing when `path` lies inside the call's "path" scope entries (variables resolved by
// `resolver`); otherwise "Not allowed to open path <path>".
std::optional<std::string> check_open_path_scope(const CallScope& scope, const PathResolver& resolver,
                                                 const std::string& path);

class OpenerPlugin final : public Plugin {
public:
    std::string group() const override { return "opener"; }
    std::string page_script() const override;
    bool handle(PluginHost& app, const std::string& operation, Invocation& inv, const CallScope& scope) override;
};

}  // namespace platform
