#pragma once
// JSON as it crosses the page bridge: the page writes lone surrogate escapes that a strict
// reader refuses, and text from the file system need not be valid UTF-8.
#include <map>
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

// Whether text is valid UTF-8 throughout.
bool is_valid_utf8(std::string_view text);

// Where the value of each member of the JSON object `text` lies in it, by key: for the keys
// written without escapes, and given once; none at all when the text is no object. For handing on
// a value's text as it stands: it parses as parse_page_json() reads it when it is valid UTF-8 and
// holds no surrogate escape (value_text_as_read).
std::map<std::string, std::string_view> member_value_spans(std::string_view text);

// Whether a value's JSON text reads in a page as parse_page_json() reads it.
bool value_text_as_read(std::string_view text);

}  // namespace platform
