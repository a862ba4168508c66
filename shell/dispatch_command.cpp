#include "shell/dispatch_command.h"

namespace shell {

bool dispatch_command(platform::Invocation&) { return false; }

}  // namespace shell
