#include "platform/json.h"

#include <charconv>
#include <cstdint>
#include <cstring>
#include <vector>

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

void append_utf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// A strict JSON reader (RFC 8259, as nlohmann's reader takes it) over valid UTF-8, building the
// value as it goes. Text between escapes is copied in runs, not a character at a time: a note's
// markup of megabytes is read many times faster than nlohmann's reader does, on the main thread
// that also handles the keys. Unpaired surrogate escapes, which JSON.stringify writes for lone
// surrogates, become U+FFFD; nesting deeper than kMaxDepth is refused.
class Reader {
public:
    explicit Reader(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {
        if (text.starts_with("\xEF\xBB\xBF")) p_ += 3;  // a byte-order mark, as nlohmann skips it
    }

    bool document(Json& out) {
        skip_space();
        if (!value(out, 0)) return false;
        skip_space();
        // A NUL byte ends the text, as for nlohmann (a file padded with zeros still reads).
        return p_ == end_ || *p_ == '\0';
    }
    // The text nests deeper than kMaxDepth.
    bool too_deep() const { return too_deep_; }

private:
    bool value(Json& out, int depth) {
        if (p_ == end_) return false;
        switch (*p_) {
        case '{': return object(out, depth + 1);
        case '[': return array(out, depth + 1);
        case '"': {
            std::string s;
            if (!string(s)) return false;
            out = std::move(s);
            return true;
        }
        case 't': return literal("true", true, out);
        case 'f': return literal("false", false, out);
        case 'n': return literal("null", nullptr, out);
        default: return number(out);
        }
    }

    bool object(Json& out, int depth) {
        if (depth > kMaxDepth) return too_deep_ = true, false;
        ++p_;
        out = Json::object();
        skip_space();
        if (p_ < end_ && *p_ == '}') return ++p_, true;
        while (true) {
            skip_space();
            std::string key;
            if (p_ == end_ || *p_ != '"' || !string(key)) return false;
            skip_space();
            if (p_ == end_ || *p_++ != ':') return false;
            skip_space();
            Json member;
            if (!value(member, depth)) return false;
            // A repeated key keeps its first place and takes the last value, as with nlohmann.
            out[std::move(key)] = std::move(member);
            skip_space();
            if (p_ == end_) return false;
            char c = *p_++;
            if (c == '}') return true;
            if (c != ',') return false;
        }
    }

    bool array(Json& out, int depth) {
        if (depth > kMaxDepth) return too_deep_ = true, false;
        ++p_;
        out = Json::array();
        skip_space();
        if (p_ < end_ && *p_ == ']') return ++p_, true;
        while (true) {
            skip_space();
            Json element;
            if (!value(element, depth)) return false;
            out.push_back(std::move(element));
            skip_space();
            if (p_ == end_) return false;
            char c = *p_++;
            if (c == ']') return true;
            if (c != ',') return false;
        }
    }

    bool string(std::string& out) {
        ++p_;  // the opening quote
        while (true) {
            const char* run = p_;
            while (p_ < end_ && static_cast<unsigned char>(*p_) >= 0x20 && *p_ != '"' && *p_ != '\\') ++p_;
            out.append(run, p_);
            if (p_ == end_) return false;
            char c = *p_++;
            if (c == '"') return true;
            if (c != '\\' || p_ == end_) return false;  // a control character, or a lone backslash
            switch (*p_++) {
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case '/': out += '/'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u': {
                long unit = hex4();
                if (unit < 0) return false;
                if (unit >= 0xD800 && unit <= 0xDBFF && end_ - p_ >= 6 && p_[0] == '\\' && p_[1] == 'u') {
                    const char* next = p_;
                    p_ += 2;
                    long low = hex4();
                    if (low >= 0xDC00 && low <= 0xDFFF) {
                        append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                        break;
                    }
                    p_ = next;  // not a pair: the next escape is read by itself
                }
                append_utf8(out, unit >= 0xD800 && unit <= 0xDFFF ? 0xFFFD : static_cast<std::uint32_t>(unit));
                break;
            }
            default: return false;
            }
        }
    }

    // The four hex digits of a "\u" escape, or -1 (nothing is taken then).
    long hex4() {
        if (end_ - p_ < 4) return -1;
        long v = 0;
        for (int k = 0; k < 4; ++k) {
            int h = hex_value(p_[k]);
            if (h < 0) return -1;
            v = v * 16 + h;
        }
        p_ += 4;
        return v;
    }

    bool digits() {
        const char* start = p_;
        while (p_ < end_ && *p_ >= '0' && *p_ <= '9') ++p_;
        return p_ > start;
    }

    bool number(Json& out) {
        const char* start = p_;
        if (*p_ == '-') ++p_;
        if (p_ == end_) return false;
        if (*p_ == '0') ++p_;
        else if (*p_ < '1' || *p_ > '9' || !digits()) return false;
        bool integral = true;
        if (p_ < end_ && *p_ == '.') {
            integral = false;
            ++p_;
            if (!digits()) return false;
        }
        if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
            integral = false;
            ++p_;
            if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
            if (!digits()) return false;
        }
        // As nlohmann: integers that fit are integers (unsigned when not negative), others floats.
        if (integral && *start == '-') {
            std::int64_t v = 0;
            if (auto r = std::from_chars(start, p_, v); r.ec == std::errc() && r.ptr == p_) return out = v, true;
        } else if (integral) {
            std::uint64_t v = 0;
            if (auto r = std::from_chars(start, p_, v); r.ec == std::errc() && r.ptr == p_) return out = v, true;
        }
        double d = 0;
        auto r = std::from_chars(start, p_, d);
        if (r.ec == std::errc() && r.ptr == p_) return out = d, true;
        // Out of range (1e400, 1e-400): nlohmann's own reading, rare enough.
        out = Json::parse(start, p_, nullptr, false);
        return !out.is_discarded();
    }

    bool literal(std::string_view word, Json value, Json& out) {
        if (std::string_view(p_, static_cast<std::size_t>(end_ - p_)).substr(0, word.size()) != word) return false;
        p_ += word.size();
        out = std::move(value);
        return true;
    }

    void skip_space() {
        while (p_ < end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r')) ++p_;
    }

    const char* p_;
    bool too_deep_ = false;
    const char* const end_;
};

}  // namespace

std::string to_valid_utf8(std::string_view text) {
    if (valid_utf8_prefix(text) == text.size()) return std::string(text);
    return replace_invalid_utf8(text);
}

std::optional<Json> parse_page_json(std::string_view text, bool* too_deep) {
    // Most texts are valid UTF-8 and are read where they lie.
    std::optional<std::string> repaired;
    if (valid_utf8_prefix(text) != text.size()) repaired = replace_invalid_utf8(text);
    Json value;
    Reader reader(repaired ? std::string_view(*repaired) : text);
    bool read = reader.document(value);
    if (too_deep) *too_deep = reader.too_deep();
    if (!read) return std::nullopt;
    return value;
}

std::optional<std::string> try_dump_json(const Json& value, int indent) {
    try {
        return value.dump(indent, ' ', false, nlohmann::detail::error_handler_t::replace);
    } catch (...) {
        return std::nullopt;
    }
}

std::string dump_json(const Json& value, int indent) { return try_dump_json(value, indent).value_or("null"); }

bool is_valid_utf8(std::string_view text) { return valid_utf8_prefix(text) == text.size(); }

namespace {

bool json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Past the string that starts at i (a quote); npos when it does not end.
std::size_t past_string(std::string_view text, std::size_t i) {
    for (++i;;) {
        std::size_t quote = text.find('"', i);
        if (quote == std::string_view::npos) return quote;
        std::size_t slashes = 0;
        while (quote - slashes > i && text[quote - slashes - 1] == '\\') ++slashes;
        if (slashes % 2 == 0) return quote + 1;
        i = quote + 1;
    }
}

// Past the value that starts at i; npos when it does not end.
std::size_t past_value(std::string_view text, std::size_t i) {
    if (text[i] == '"') return past_string(text, i);
    if (text[i] != '{' && text[i] != '[') {
        while (i < text.size() && !json_space(text[i]) && text[i] != ',' && text[i] != '}' && text[i] != ']') ++i;
        return i;
    }
    int depth = 0;
    while (i < text.size()) {
        char c = text[i];
        if (c == '"') {
            i = past_string(text, i);
            if (i == std::string_view::npos) return i;
            continue;
        }
        if (c == '{' || c == '[') ++depth;
        else if ((c == '}' || c == ']') && --depth == 0) return i + 1;
        ++i;
    }
    return std::string_view::npos;
}

}  // namespace

std::map<std::string, std::string_view> member_value_spans(std::string_view text) {
    std::map<std::string, std::string_view> spans;
    std::vector<std::string> twice;
    std::size_t i = 0, n = text.size();
    auto skip_space = [&] {
        while (i < n && json_space(text[i])) ++i;
    };
    skip_space();
    if (i >= n || text[i] != '{') return {};
    ++i;
    skip_space();
    if (i < n && text[i] == '}') return {};
    while (true) {
        if (i >= n || text[i] != '"') return {};
        std::size_t key_end = past_string(text, i);
        if (key_end == std::string_view::npos) return {};
        std::string_view key = text.substr(i + 1, key_end - i - 2);
        i = key_end;
        skip_space();
        if (i >= n || text[i] != ':') return {};
        ++i;
        skip_space();
        if (i >= n) return {};
        std::size_t end = past_value(text, i);
        if (end == std::string_view::npos || end == i) return {};
        if (key.find('\\') == std::string_view::npos) {
            std::string name(key);
            if (!spans.emplace(name, text.substr(i, end - i)).second) twice.push_back(name);
        }
        i = end;
        skip_space();
        if (i < n && text[i] == ',') {
            ++i;
            skip_space();
            continue;
        }
        if (i < n && text[i] == '}') break;
        return {};
    }
    for (const std::string& key : twice) spans.erase(key);
    return spans;
}

bool value_text_as_read(std::string_view text) {
    if (!is_valid_utf8(text)) return false;
    // Conservatively any escape of the surrogate range, pairs too: lone ones read as U+FFFD here.
    for (std::size_t at = text.find("\\u"); at != std::string_view::npos; at = text.find("\\u", at + 2)) {
        if (at + 3 >= text.size()) return false;
        char a = text[at + 2], b = text[at + 3];
        if ((a == 'd' || a == 'D') && std::string_view("89abcdefABCDEF").find(b) != std::string_view::npos) return false;
    }
    return true;
}

}  // namespace platform
