#include "platform/event_script.h"

namespace platform {

std::string event_script(const std::string& event, const Json& payload) {
    return event_script_of_text(event, dump_json(payload));
}

std::string event_script_of_text(const std::string& event, const std::string& payload_json,
                                 const std::string& sender) {
    // JSON text is a valid script expression (U+2028 and U+2029 included); the payload is data.
    // Written around the payload rather than from a message object, which would copy it.
    return "!!(window.__PINORA__&&window.__PINORA__.deliver({\"event\":" + dump_json(event) +
           (sender.empty() ? "" : ",\"sender\":" + dump_json(sender)) + ",\"payload\":" + payload_json + "}))";
}

}  // namespace platform
