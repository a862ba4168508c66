#pragma once
#include "platform/command.h"

namespace shell {

// Runs one of the program's own commands and answers it; false, without answering, when the
// name is not one of them.
bool dispatch_command(platform::Invocation& inv);

}  // namespace shell
