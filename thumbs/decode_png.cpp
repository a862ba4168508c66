// PNG through libpng's classic API: the simplified API takes 16-bit files without a gAMA chunk
// for linear light and would change their colours on the way to 8 bits.
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "thumbs/decoders.h"

namespace thumbs::detail {

namespace {

// libpng reserves what a chunk declares, and a chunk may declare up to 2 GB: a 130-byte file
// asked for 1.7 GB. Its own buffers (a row, a chunk, zlib's state) never need this much; the
// picture's rows are ours, held to the decode limit.
constexpr png_alloc_size_t kLibpngAllocationLimit = 64 * 1024 * 1024;

png_voidp limited_malloc(png_structp, png_alloc_size_t size) {
    return size > kLibpngAllocationLimit ? nullptr : std::malloc(size);
}

void plain_free(png_structp, png_voidp p) { std::free(p); }

// Everything that changes after setjmp lives here, behind a pointer that does not, and the
// function holding setjmp declares no C++ object after it.
struct PngWork {
    png_structp png = nullptr;
    png_infop info = nullptr;
    DecodedImage out;
    std::vector<png_bytep> rows;
    char message[256] = {};
    bool limit_failed = false;
    std::string limit_text;
};

void on_error(png_structp png, png_const_charp msg) {
    auto* w = static_cast<PngWork*>(png_get_error_ptr(png));
    std::snprintf(w->message, sizeof w->message, "%s", msg ? msg : "unknown error");
    png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

// The header and the conversions to 8-bit RGBA; false on the limit.
bool read_header(PngWork* w) {
    png_read_info(w->png, w->info);
    png_uint_32 width = 0, height = 0;
    int depth = 0, color = 0;
    png_get_IHDR(w->png, w->info, &width, &height, &depth, &color, nullptr, nullptr, nullptr);

    const unsigned channels = png_get_channels(w->png, w->info);
    const unsigned bytes_per_pixel = (channels * static_cast<unsigned>(depth) + 7) / 8;
    if (auto err = decode_limit_error(width, height, bytes_per_pixel)) {
        w->limit_failed = true;
        w->limit_text = *err;
        return false;
    }

    if (color == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(w->png);
    if (color == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(w->png);
    if (png_get_valid(w->png, w->info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(w->png);
    if (depth == 16) png_set_scale_16(w->png);  // rounds, unlike strip_16
    if (color == PNG_COLOR_TYPE_GRAY || color == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(w->png);
    if (!(color & PNG_COLOR_MASK_ALPHA) && !png_get_valid(w->png, w->info, PNG_INFO_tRNS)) {
        png_set_filler(w->png, 0xff, PNG_FILLER_AFTER);
    }
    png_set_interlace_handling(w->png);
    png_read_update_info(w->png, w->info);
    if (png_get_rowbytes(w->png, w->info) != std::size_t{width} * 4) {
        png_error(w->png, "unexpected row size after conversion to RGBA");
    }
    w->out = blank_image(width, height);
    w->rows.resize(height);
    for (png_uint_32 y = 0; y < height; ++y) {
        w->rows[y] = w->out.image.pixels.data() + std::size_t{y} * width * 4;
    }
    return true;
}

// 0: decoded; 1: libpng failed (message set); 2: the limit.
int run(PngWork* w, std::FILE* file) {
    if (setjmp(png_jmpbuf(w->png))) return 1;
    png_init_io(w->png, file);
    if (!read_header(w)) return 2;
    // Only the image: an animation's later frames (and anything after the pixels) are not read.
    png_read_image(w->png, w->rows.data());
    return 0;
}

}  // namespace

Result<DecodedImage> decode_png(std::FILE* file) {
    using R = Result<DecodedImage>;
    auto w = std::make_unique<PngWork>();
    w->png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, w.get(), on_error, on_warning, nullptr, limited_malloc,
                                      plain_free);
    if (!w->png) return R::fail("PNG decoding failed: out of memory");
    w->info = png_create_info_struct(w->png);
    if (!w->info) {
        png_destroy_read_struct(&w->png, nullptr, nullptr);
        return R::fail("PNG decoding failed: out of memory");
    }
    const int rc = run(w.get(), file);
    png_destroy_read_struct(&w->png, &w->info, nullptr);
    if (rc == 1) return R::fail(std::string("PNG decoding failed: ") + w->message);
    if (rc == 2) return R::fail(w->limit_text);
    return std::move(w->out);
}

}  // namespace thumbs::detail
