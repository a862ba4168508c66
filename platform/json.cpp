#include "platform/json.h"

#include <cstdint>
#include <cstring>

namespace platform {

namespace {

// Deeper documents are refused: serialising them again would recurse past the stack.
constexpr int kMaxDepth = 512;

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The code unit of a "\uXXXX" escape starting at text[i], or -1.
long escape_unit(std::string_view text, std::size_t i) {
    if (i + 6 > text.size() || text[i] != '\\' || text[i + 1] != 'u') return -1;
    long v = 0;
    for (std::size_t k = i + 2; k < i + 6; ++k) {
        int h = hex_value(text[k]);
        if (h < 0) return -1;
        v = v * 16 + h;
    }
    return v;
}

// Rewrites surrogate escapes that do not form a pair as "\uFFFD". Only string contents are
// looked at, so a "\u" outside a string or after an escaped backslash stays as it is. Nothing
// when nesting is too deep.
std::optional<std::string> mend_surrogates(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    bool in_string = false;
    int depth = 0;
    for (std::size_t i = 0; i < text.size();) {
        char c = text[i];
        if (!in_string) {
            if (c == '"') in_string = true;
            else if (c == '[' || c == '{') {
                if (++depth > kMaxDepth) return std::nullopt;
            } else if (c == ']' || c == '}') --depth;
            out += c;
            ++i;
            continue;
        }
        if (c == '"') {
            in_string = false;
            out += c;
            ++i;
            continue;
        }
        if (c != '\\') {
            out += c;
            ++i;
            continue;
        }
        long unit = escape_unit(text, i);
        if (unit < 0xD800 || unit > 0xDFFF) {
            // Any other escape, "\\" and "\"" included: copy it whole so that its second
            // character is never read as the start or end of something.
            out.append(text.substr(i, 2));
            i += 2;
            continue;
        }
        if (unit <= 0xDBFF) {
            long low = escape_unit(text, i + 6);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                out.append(text.substr(i, 12));
                i += 12;
                continue;
            }
        }
        out += "\\uFFFD";
        i += 6;
    }
    return out;
}

std::size_t sequence_length(unsigned char lead) {
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

// Whether b may follow lead as the second byte (this is where overlong forms, surrogates and
// code points above U+10FFFF are refused).
bool valid_second(unsigned char lead, unsigned char b) {
    switch (lead) {
    case 0xE0: return b >= 0xA0 && b <= 0xBF;
    case 0xED: return b >= 0x80 && b <= 0x9F;
    case 0xF0: return b >= 0x90 && b <= 0xBF;
    case 0xF4: return b >= 0x80 && b <= 0x8F;
    default: return b >= 0x80 && b <= 0xBF;
    }
}

// The length of the valid UTF-8 prefix of text (all of it when it is valid).
std::size_t valid_utf8_prefix(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        // Runs of ASCII eight bytes at a time: most of a note's markup.
        while (i + 8 <= text.size()) {
            std::uint64_t chunk;
            std::memcpy(&chunk, text.data() + i, 8);
            if (chunk & 0x8080808080808080ull) break;
            i += 8;
        }
        if (i >= text.size()) break;
        auto lead = static_cast<unsigned char>(text[i]);
        std::size_t len = sequence_length(lead);
        if (len == 1) {
            ++i;
            continue;
        }
        if (len == 0 || i + len > text.size()) return i;
        for (std::size_t k = 1; k < len; ++k) {
            auto b = static_cast<unsigned char>(text[i + k]);
            if (k == 1 ? !valid_second(lead, b) : (b < 0x80 || b > 0xBF)) return i;
        }
        i += len;
    }
    return text.size();
}

std::string replace_invalid_utf8(std::string_view text) {
    static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t valid = valid_utf8_prefix(text.substr(i));
        out.append(text.substr(i, valid));
        i += valid;
        if (i >= text.size()) break;
        auto lead = static_cast<unsigned char>(text[i]);
        std::size_t len = sequence_length(lead);
        // One replacement per maximal ill-formed prefix, as Unicode recommends.
        std::size_t good = 1;
        while (len > 1 && good < len && i + good < text.size()) {
            auto b = static_cast<unsigned char>(text[i + good]);
            bool ok = good == 1 ? valid_second(lead, b) : (b >= 0x80 && b <= 0xBF);
            if (!ok) break;
            ++good;
        }
        out += kReplacement;
        i += good;
    }
    return out;
}

// What a look over JSON text finds without copying it: nesting deeper than kMaxDepth, and
// surrogate escapes inside strings (which then need mending).
struct Shape {
    bool too_deep = false;
    bool surrogate_escape = false;
};

Shape shape_of(std::string_view text) {
    Shape shape;
    int depth = 0;
    const char* p = text.data();
    const char* const end = p + text.size();
    while (p < end) {
        char c = *p++;
        if (c == '[' || c == '{') {
            if (++depth > kMaxDepth) {
                shape.too_deep = true;
                return shape;
            }
        } else if (c == ']' || c == '}') {
            --depth;
        } else if (c == '"') {
            // To the end of the string; an escape's second character is never its end.
            while (p < end && *p != '"') {
                if (*p++ != '\\' || p >= end) continue;
                if (*p == 'u' && p + 1 < end && (p[1] == 'd' || p[1] == 'D')) shape.surrogate_escape = true;
                ++p;
            }
            ++p;
        }
    }
    return shape;
}

}  // namespace

std::string to_valid_utf8(std::string_view text) {
    if (valid_utf8_prefix(text) == text.size()) return std::string(text);
    return replace_invalid_utf8(text);
}

std::optional<Json> parse_page_json(std::string_view text) {
    // Most texts need no mending: they are parsed where they lie, without copies.
    std::optional<std::string> repaired;
    if (valid_utf8_prefix(text) != text.size()) repaired = replace_invalid_utf8(text);
    std::string_view input = repaired ? std::string_view(*repaired) : text;
    Shape shape = shape_of(input);
    if (shape.too_deep) return std::nullopt;
    std::optional<std::string> mended;
    if (shape.surrogate_escape) {
        mended = mend_surrogates(input);
        if (!mended) return std::nullopt;
        input = *mended;
    }
    Json value = Json::parse(input.begin(), input.end(), nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded()) return std::nullopt;
    return value;
}

std::string dump_json(const Json& value, int indent) {
    try {
        return value.dump(indent, ' ', false, nlohmann::detail::error_handler_t::replace);
    } catch (...) {
        return "null";
    }
}

}  // namespace platform
