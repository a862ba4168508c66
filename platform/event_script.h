#pragma once
// How an event reaches a page: a script evaluated in its top frame, in the page's own script
// world, where its handlers are (the bridge's world only sends).
#include <string>

#include "platform/json.h"

namespace platform {

// The script that delivers one event to a page; it evaluates to whether the page listens.
std::string event_script(const std::string& event, const Json& payload);
// The same for a payload already written as JSON text, and the label of the window that sent it
// (none for the native side's own events): the page reads it as the event's `sender`.
std::string event_script_of_text(const std::string& event, const std::string& payload_json,
                                 const std::string& sender = {});

}  // namespace platform
