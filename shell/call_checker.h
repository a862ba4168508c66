#pragma once
#include "platform/app.h"

namespace shell {

// The permission check of every page call: the allowed-operations table for plug-in and shell
// operations, and the page origin for everything, the program's own commands included.
platform::CallChecker make_call_checker();

}  // namespace shell
