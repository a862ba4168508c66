#pragma once
// The shell's own operation groups that pages call: events, windows, web views, paths and the
// application's names.
#include <memory>
#include <vector>

#include "platform/plugin.h"

namespace platform {

std::vector<std::unique_ptr<Plugin>> core_operation_groups();

}  // namespace platform
