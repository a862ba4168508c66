#pragma once
#include <cstdint>
#include <vector>

#include "thumbs/image_decode.h"
#include "thumbs/result.h"

namespace thumbs {

// A lossless WebP file of the picture, in memory. The colours of fully transparent pixels are
// kept exactly (libwebp's simple lossless call would rewrite them).
Result<std::vector<std::uint8_t>> encode_webp_lossless(const RgbaImage& image);

}  // namespace thumbs
