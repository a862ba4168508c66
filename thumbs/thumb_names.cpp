/*
 * Checks and splits the names used in the thumbnail directory, and turns raw path bytes into UTF-8
 * text for the page. is_thumb_file_name combines extension_of, name_without_extension,
 * is_plain_file_name and the extension list. is_valid_utf8 and valid_utf8 share one sequence
 * decoder, and path_text passes a path's native bytes through valid_utf8.
 */
#include "thumbs/thumb_names.h"

#include <cstdint>

namespace thumbs {

bool is_plain_file_name(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    for (unsigned char c : name) {
        // Bytes are read as unsigned, so the bytes 0x80 and up that make UTF-8 characters pass,
        // while NUL is caught by c < 0x20.
        if (c < 0x20 || c == 0x7f || c == '/' || c == '\\' || c == ':') return false;
    }
    return true;
}

std::string name_rule_error(std::string_view key) {
    return "invalid " + std::string(key) +
           ": must be one plain file name (not empty, not \".\" or \"..\", without \"/\", \"\\\", "
           "\":\" or control characters)";
}

std::string name_without_extension(std::string_view name) {
    const auto dot = name.rfind('.');
    // A dot at position 0 marks a hidden name, not an extension, so ".webp" stays whole.
    if (dot == std::string_view::npos || dot == 0) return std::string(name);
    return std::string(name.substr(0, dot));
}

std::optional<std::string> extension_of(std::string_view file_name) {
    const auto dot = file_name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == file_name.size()) return std::nullopt;
    return std::string(file_name.substr(dot + 1));
}

bool is_thumb_file_name(std::string_view name) {
    const auto ext = extension_of(name);
    if (!ext) return false;
    const std::string id = name_without_extension(name);
    // For example, "a.b.png" splits into id "a.b" and ext "png". "x.PNG" is rejected because the
    // extension comparison is case-sensitive.
    if (!is_plain_file_name(id) || id.size() + 1 + ext->size() != name.size()) return false;
    for (const char* known : thumb_file_extensions)
        if (*ext == known) return true;
    return false;
}

namespace {

// Length of the valid UTF-8 sequence starting at s[i], or 0 when it is not one.
std::size_t utf8_sequence_length(std::string_view s, std::size_t i) {
    const auto b = [&](std::size_t k) { return static_cast<std::uint8_t>(s[k]); };
    const std::uint8_t c = b(i);
    if (c < 0x80) return 1;
    std::size_t len;
    // Narrowing the second byte's range rejects overlong forms and surrogates: after E0 the second
    // byte must be A0..BF, so E0 80 80 fails.
    std::uint8_t lo = 0x80, hi = 0xbf;  // allowed range of the second byte
    if (c >= 0xc2 && c <= 0xdf) {
        len = 2;
    } else if (c >= 0xe0 && c <= 0xef) {
        len = 3;
        if (c == 0xe0) lo = 0xa0;       // overlong
        if (c == 0xed) hi = 0x9f;       // surrogates
    } else if (c >= 0xf0 && c <= 0xf4) {
        len = 4;
        if (c == 0xf0) lo = 0x90;       // overlong
        if (c == 0xf4) hi = 0x8f;       // above U+10FFFF
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is invalid, e.g. a lone E2 as the last byte.
    if (i + len > s.size()) return 0;
    if (b(i + 1) < lo || b(i + 1) > hi) return 0;
    for (std::size_t k = 2; k < len; ++k) {
        if ((b(i + k) & 0xc0) != 0x80) return 0;
    }
    return len;
}

}  // namespace

bool is_valid_utf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto n = utf8_sequence_length(text, i);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

std::string valid_utf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto n = utf8_sequence_length(text, i);
        if (n == 0) {
            // Each byte that does not start a valid sequence becomes one U+FFFD, and the scan
            // resumes at the next byte. So a truncated "\xe2\x82" turns into two replacement
            // characters.
            out += "\xef\xbf\xbd";
            ++i;
        } else {
            out.append(text, i, n);
            i += n;
        }
    }
    return out;
}

std::string path_text(const std::filesystem::path& path) { return valid_utf8(path.native()); }

}  // namespace thumbs
