#pragma once
// The one byte range of a Range request header that the local-file server answers.
//
// One range at most: a header naming several gets the whole file (libsoup would build every
// part in memory). A header that is not a valid "bytes=" range is ignored, as HTTP says.
#include <cstdint>
#include <string_view>

namespace platform {

struct ByteRange {
    enum class Kind { whole, partial, unsatisfiable } kind = Kind::whole;
    std::uint64_t first = 0, last = 0;  // inclusive, for partial
};

// What to send of a body of `size` bytes for this Range header value (empty: no header).
ByteRange pick_byte_range(std::string_view header, std::uint64_t size);

}  // namespace platform
