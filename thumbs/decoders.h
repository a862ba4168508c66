#pragma once
// The per-format decoders behind decode_image_file. Each checks the decode limit from the header
// before it allocates pixels.
#include <cstdio>
#include <cstdint>
#include <vector>

#include "thumbs/image_decode.h"

namespace thumbs::detail {

Result<DecodedImage> decode_png(std::FILE* file);
Result<DecodedImage> decode_jpeg(std::FILE* file, const DecodeOptions& options);
Result<DecodedImage> decode_gif(std::FILE* file);
Result<DecodedImage> decode_webp(const std::vector<std::uint8_t>& data);
Result<DecodedImage> decode_bmp(std::vector<std::uint8_t> data);

// A fresh picture of the given size, all pixels transparent black.
inline DecodedImage blank_image(std::uint32_t width, std::uint32_t height) {
    DecodedImage d;
    d.image.width = d.source_width = width;
    d.image.height = d.source_height = height;
    d.image.pixels.assign(std::size_t{width} * height * 4, 0);
    return d;
}

}  // namespace thumbs::detail
