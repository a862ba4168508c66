#pragma once
#include <optional>
#include <string>

#include "platform/app.h"

namespace shell {

// The setup hook: builds the tray menu, registers the tray item map and creates the tray icon.
std::optional<std::string> build_tray(platform::App& app);

}  // namespace shell
