#pragma once
// JSON as it crosses the page bridge: the page writes lone surrogate escapes that a strict
// reader refuses, and text from the file system need not be valid UTF-8.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

using Json = nlohmann::ordered_json;

// Parses JSON text from a page; lone surrogate escapes become U+FFFD. Nothing on a syntax error
// or nesting deeper than 512 levels; `too_deep`, when given, tells the second.
std::optional<Json> parse_page_json(std::string_view text, bool* too_deep = nullptr);

// Serialises without ever throwing: invalid UTF-8 is replaced by U+FFFD. indent < 0: compact.
// Nothing when it fails (no memory left).
std::optional<std::string> try_dump_json(const Json& value, int indent = -1);

// try_dump_json, with "null" for a failure: for texts that go to a page, never for a file.
std::string dump_json(const Json& value, int indent = -1);

// Replaces every invalid UTF-8 sequence of text by U+FFFD.
std::string to_valid_utf8(std::string_view text);

}  // namespace platform
