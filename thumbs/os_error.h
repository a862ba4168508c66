#pragma once
#include <string>

namespace thumbs {

// The system's message for an error number, then " (os error N)", as the page expects it.
std::string os_error_text(int errnum);

}  // namespace thumbs
