#pragma once
#include <string_view>
#include <vector>

#include "platform/command.h"

namespace shell {

// Runs one of the program's own commands and answers it; false, without answering, when the
// name is not one of them.
bool dispatch_command(platform::Invocation& inv);

// True for the name of one of them.
bool is_command_name(std::string_view name);

// The names of all of them, in table order.
std::vector<std::string_view> command_names();

}  // namespace shell
