#pragma once
// Opening an address with the desktop's default program.
#include <optional>
#include <string>

namespace platform {

// Starts the default handler of `uri` directly (no shell), with the display's launch context so
// that the program it starts comes to the front. Nothing on success, else the error text.
std::optional<std::string> open_with_default_app(const std::string& uri);

}  // namespace platform
