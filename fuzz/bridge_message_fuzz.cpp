// A page's message as the native side of the bridge reads it: the token first, then the rest.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/bridge_message.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)platform::leading_token(text);
    auto read = platform::read_bridge_message(text);
    if (auto* message = std::get_if<platform::BridgeMessage>(&read)) {
        if (auto* args = std::get_if<platform::Json>(&message->body)) (void)platform::dump_json(*args);
    }
    return 0;
}
