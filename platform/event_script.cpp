#include "platform/event_script.h"

namespace platform {

std::string event_script(const std::string& event, const Json& payload) {
    Json message = {{"event", event}, {"payload", payload}};
    // JSON text is a valid script expression (U+2028 and U+2029 included); the payload is data.
    return "!!(window.__PINORA__&&window.__PINORA__.deliver(" + dump_json(message) + "))";
}

}  // namespace platform
