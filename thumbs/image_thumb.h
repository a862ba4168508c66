#pragma once
// An image file to thumbnail bytes: decode, fit into 480 by 480, encode as lossless WebP.
#include <cstdint>
#include <string>
#include <vector>

#include "thumbs/result.h"

namespace thumbs {

// The whole thumbnail in memory; nothing on the file system is touched.
Result<std::vector<std::uint8_t>> make_image_thumb(const std::string& src_path);

}  // namespace thumbs
