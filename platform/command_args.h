#pragma once
// Reads the arguments of a program command by key, each kind with its own refusals. A refusal
// is the text the page gets back.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/command.h"

namespace platform {

struct Refusal {
    std::string text;  // what the page gets back
};
template <typename T>
using ArgRead = std::variant<T, Refusal>;

ArgRead<std::string> read_text_arg(const Invocation& inv, const char* key);
ArgRead<std::optional<std::string>> read_optional_text_arg(const Invocation& inv, const char* key);
ArgRead<bool> read_bool_arg(const Invocation& inv, const char* key);
ArgRead<std::vector<std::uint8_t>> read_bytes_arg(const Invocation& inv, const char* key);
// The raw JSON value of a key, for readers of other kinds (a refusal for a missing key or a
// bytes body).
ArgRead<Json> read_json_arg(const Invocation& inv, const char* key);
// The window of the calling web view.
ArgRead<WebWindow*> read_calling_window(const Invocation& inv);

// Plug-in operations read their arguments leniently: the argument object of a call (an empty one
// for anything else), and a text field (empty when absent or not a text).
const Json& argument_object(const Invocation& inv);
std::string text_field(const Json& object, const char* key);

// "invalid args `key` for command `name`: reason"
std::string invalid_args_text(const std::string& command, const char* key, const std::string& reason);
// How the reader names a JSON value it did not expect, such as "integer `5`" or "string \"a\"".
std::string describe_json_value(const Json& value);

// Byte arrays reserve at most this much before their elements are read.
inline constexpr std::size_t kByteArrayReserve = 1024 * 1024;

}  // namespace platform
