#pragma once
// The text of one message from a page, as the bridge script writes it:
//   {"token":"<hex>","cmd":<text>,"args":<value>}   or   ...,"bytes":[<0 to 255>, ...]}
// The token comes first so that it can be checked before anything else is read.
#include <string>
#include <string_view>
#include <variant>

#include "platform/command.h"

namespace platform {

// The token at the very start of a message, or an empty view when the message does not start so.
std::string_view leading_token(std::string_view text);

struct BridgeMessage {
    std::string cmd;
    CommandBody body;  // the arguments (an empty object when none), or the bytes
};

// Reads a message whose token has been checked. The refusal text when it names no command or
// its bytes are not bytes.
std::variant<BridgeMessage, std::string> read_bridge_message(std::string_view text);

// The text of an answer as it goes back: {"ok":true,"value":<value>} or {"ok":false,"error":<text>};
// a value given as JSON text already goes in as it stands.
std::string answer_text(const CommandAnswer& answer);

}  // namespace platform
