/*
 * Appends the error number to the platform's message for it.
 */
#include "thumbs/os_error.h"

#include "platform/file_io.h"

namespace thumbs {

std::string os_error_text(int errnum) {
    return platform::os_error_text(errnum) + " (os error " + std::to_string(errnum) + ")";
}

}  // namespace thumbs
