#pragma once
// What a launch asks of the running copy: nothing (open the manager window, the way in for a
// desktop without a tray) or one tray item's id, which does what that item does.
#include <optional>
#include <string>

#include "platform/app.h"

namespace shell {

// The request named by the command line: "" for none, else a tray item's id. An error text for
// anything else.
struct LaunchRequest {
    std::string request;
    std::optional<std::string> error;
};
LaunchRequest parse_launch_request(int argc, char** argv);

// Does what the request asks; false for a request that names no tray item.
bool carry_out_launch_request(platform::App& app, const std::string& request);

}  // namespace shell
