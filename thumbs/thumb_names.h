#pragma once
// Names inside the thumbnail directory and the texts that paths become for the page.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace thumbs {

// Whether `name` can only ever mean one entry directly inside a directory: not empty, not "." or
// "..", and free of "/", "\", ":", NUL and other control characters.
bool is_plain_file_name(std::string_view name);

// The error text for a command argument (`id`, `ext`) that is not a plain file name.
std::string name_rule_error(std::string_view key);

// A file name without its last extension: "a.b.webp" -> "a.b", "x." -> "x"; a name without a dot,
// or whose only dot is its first character (".webp"), is its own id.
std::string name_without_extension(std::string_view name);

// The text after the last dot of a file name; none without a dot, when the only dot is the first
// character, or when the name ends in a dot.
std::optional<std::string> extension_of(std::string_view file_name);

// The extensions of the files that make a note's thumbnail (the id, ".", the extension).
inline constexpr const char* thumb_file_extensions[] = {"webp", "png", "jpg"};

// Whether `name` is one of those files: an id that is a plain file name, ".", and one of the
// extensions. The files that deleting a note's thumbnail removes are exactly these.
bool is_thumb_file_name(std::string_view name);

bool is_valid_utf8(std::string_view text);

// Every invalid UTF-8 sequence replaced by U+FFFD.
std::string valid_utf8(std::string_view text);

// A path as the page gets it: UTF-8, anything else replaced by U+FFFD.
std::string path_text(const std::filesystem::path& path);

}  // namespace thumbs
