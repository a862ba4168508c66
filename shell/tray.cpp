#include "shell/tray.h"

namespace shell {

std::optional<std::string> build_tray(platform::App&) { return std::nullopt; }

}  // namespace shell
