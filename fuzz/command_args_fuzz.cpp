// A command's arguments as the readers take them: every reader over every key of an argument
// object (or over a bytes body), and a window's options.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/command_args.h"
#include "platform/window_options.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    platform::Invocation inv;
    inv.name = "fuzz";
    std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (data[0] & 1) {
        inv.body = std::vector<std::uint8_t>(text.begin(), text.end());
    } else {
        auto json = platform::parse_page_json(text);
        if (!json) return 0;
        inv.body = *json;
    }
    for (const char* key : {"path", "label", "options", "bytes", "value", ""}) {
        (void)platform::read_text_arg(inv, key);
        (void)platform::read_optional_text_arg(inv, key);
        (void)platform::read_bool_arg(inv, key);
        (void)platform::read_bytes_arg(inv, key);
        if (auto j = platform::read_json_arg(inv, key); auto* value = std::get_if<platform::Json>(&j)) {
            (void)platform::describe_json_value(*value);
            if (value->is_object()) (void)platform::WindowOptions::from_json(*value);
        }
        (void)platform::text_field(platform::argument_object(inv), key);
    }
    (void)platform::read_calling_window(inv);
    return 0;
}
