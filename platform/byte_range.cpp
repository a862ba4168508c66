/*
 * Parses a Range header value into one inclusive byte range, clamped to the body's size. The unit
 * before "=" must be "bytes" in any letter case, and the list after it must hold exactly one
 * nonempty spec. Anything malformed falls back to the whole body. A range that starts at or past
 * the end, or asks for zero suffix bytes or any of an empty body, is unsatisfiable.
 */
#include "platform/byte_range.h"

#include <limits>
#include <optional>

namespace platform {

namespace {

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// Digits only; a value past 2^64 - 1 saturates (it is past any file's end all the same).
std::optional<std::uint64_t> number(std::string_view s) {
    if (s.empty()) return std::nullopt;
    std::uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        unsigned d = static_cast<unsigned>(c - '0');
        // This is the saturation test: once v*10+d would exceed the maximum, v stays at kMax.
        // Twenty nines, for example, end as 2^64-1.
        v = v > (kMax - d) / 10 ? kMax : v * 10 + d;
    }
    return v;
}

bool unit_is_bytes(std::string_view unit) {
    constexpr std::string_view bytes = "bytes";
    if (unit.size() != bytes.size()) return false;
    for (std::size_t i = 0; i < unit.size(); ++i)
        if ((unit[i] | 0x20) != bytes[i]) return false;
    return true;
}

}  // namespace

ByteRange pick_byte_range(std::string_view header, std::uint64_t size) {
    const ByteRange whole;
    std::size_t eq = header.find('=');
    if (eq == std::string_view::npos || !unit_is_bytes(trim(header.substr(0, eq)))) return whole;
    std::string_view set = header.substr(eq + 1);
    // Empty list elements are allowed and count for nothing.
    std::string_view spec;
    int specs = 0;
    // The loop runs once past the last comma. So "bytes=0-1," sees an empty final part and counts
    // one spec, while "bytes=0-1,2-3" returns the whole body at the second spec.
    for (std::size_t i = 0; i <= set.size();) {
        std::size_t comma = set.find(',', i);
        if (comma == std::string_view::npos) comma = set.size();
        std::string_view part = trim(set.substr(i, comma - i));
        if (!part.empty()) {
            if (++specs > 1) return whole;
            spec = part;
        }
        i = comma + 1;
    }
    if (specs == 0) return whole;
    std::size_t dash = spec.find('-');
    if (dash == std::string_view::npos) return whole;
    auto first = number(trim(spec.substr(0, dash)));
    std::string_view last_text = trim(spec.substr(dash + 1));
    // An empty end, as in "5-", means up to the end of the body; kMax is clamped below.
    auto last = last_text.empty() ? std::optional<std::uint64_t>(kMax) : number(last_text);
    if (!last) return whole;
    ByteRange r{ByteRange::Kind::partial};
    if (dash == 0 || trim(spec.substr(0, dash)).empty()) {  // "-n": the last n bytes
        if (last_text.empty()) return whole;
        // For a suffix range with size 100, "-30" gives 70 to 99 and "-500" gives 0 to 99. "-0",
        // or any suffix of an empty body, cannot be satisfied.
        if (*last == 0 || size == 0) return {ByteRange::Kind::unsatisfiable};
        r.first = *last >= size ? 0 : size - *last;
        r.last = size - 1;
        return r;
    }
    if (!first || *last < *first) return whole;
    if (*first >= size) return {ByteRange::Kind::unsatisfiable};
    r.first = *first;
    // For size 100, "90-200" is clamped to 90 to 99, while "100-" was already found unsatisfiable
    // above.
    r.last = *last >= size ? size - 1 : *last;
    return r;
}

}  // namespace platform
