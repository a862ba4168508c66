#pragma once
// Decoding of PNG, JPEG, GIF, WebP and BMP files into 8-bit RGBA, the format chosen by the file
// name's extension alone.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "thumbs/result.h"

namespace thumbs {

// The most decoded pixel data a picture may need; checked from the header before any pixel
// buffer exists.
inline constexpr std::uint64_t max_decoded_bytes = 536870912;

enum class ImageFormat { png, jpeg, gif, webp, bmp };

// ASCII case ignored: "JPG" is a JPEG.
std::optional<ImageFormat> format_for_extension(std::string_view extension);

// Rows top to bottom, 4 bytes per pixel, alpha not premultiplied.
struct RgbaImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> pixels;
};

struct DecodedImage {
    RgbaImage image;
    // The picture's own size; larger than `image` when the decoder shrank it while decoding.
    std::uint32_t source_width = 0;
    std::uint32_t source_height = 0;
};

struct DecodeOptions {
    // When set, a decoder that can shrink cheaply while decoding (JPEG's DCT scaling) may deliver
    // a smaller picture, still at least twice the size that fit_within(source size, fit_box)
    // gives on each side, so that the final resample has enough pixels to work from, and only by
    // a factor that divides both sides.
    std::optional<std::uint32_t> fit_box;
};

// Opens and decodes a file. Errors: the system's text when it cannot be opened or read, else the
// decoder's.
Result<DecodedImage> decode_image_file(const std::string& path, const DecodeOptions& options = {});

// The limit check on its own: nothing when width x height x bytes per pixel fits.
std::optional<std::string> decode_limit_error(std::uint64_t width, std::uint64_t height,
                                              std::uint64_t bytes_per_pixel);

}  // namespace thumbs
