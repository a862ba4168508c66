#include "thumbs/image_thumb.h"

#include "thumbs/image_decode.h"
#include "thumbs/image_resize.h"
#include "thumbs/webp_encode.h"

namespace thumbs {

Result<std::vector<std::uint8_t>> make_image_thumb(const std::string& src_path) {
    using R = Result<std::vector<std::uint8_t>>;
    DecodeOptions options;
    options.fit_box = thumb_box;
    auto decoded = decode_image_file(src_path, options);
    if (!decoded) return R::fail(decoded.error());

    // The size comes from the picture's own size, even when the decoder already shrank it.
    const Size target = fit_within({decoded->source_width, decoded->source_height});
    const RgbaImage& image = decoded->image;
    if (target == Size{image.width, image.height}) return encode_webp_lossless(image);
    return encode_webp_lossless(resize_triangle(image, target));
}

}  // namespace thumbs
