// A picture file's bytes through the decoder of each format: the first byte picks the format.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "thumbs/decoders.h"

// The first byte is only a selector; at least one picture byte must follow it, so the size check
// refuses anything shorter than two.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    std::vector<std::uint8_t> bytes(data + 1, data + size);
    using namespace thumbs::detail;
    // Selectors 0 and 1 hand the bytes over as a buffer and return before any FILE is opened; the
    // other four read through a read-only in-memory FILE.
    switch (data[0] % 6) {
    case 0: (void)decode_webp(bytes); return 0;
    case 1: (void)decode_bmp(std::move(bytes)); return 0;
    default: break;
    }
    std::FILE* file = ::fmemopen(bytes.data(), bytes.size(), "rb");
    if (!file) return 0;
    switch (data[0] % 6) {
    case 2: (void)decode_png(file); break;
    case 3: (void)decode_jpeg(file, {}); break;
    // Case 3 uses default DecodeOptions and case 4 passes 480, so the JPEG decoder is exercised
    // both ways.
    case 4: (void)decode_jpeg(file, thumbs::DecodeOptions{480}); break;
    // Selector 5 lands here, so the GIF decoder runs.
    default: (void)decode_gif(file); break;
    }
    std::fclose(file);
    return 0;
}
