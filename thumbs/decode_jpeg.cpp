// JPEG through libjpeg-turbo, straight into RGBA. EXIF orientation is not applied: the
// thumbnail keeps the pixels as stored.
#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <memory>

// jpeglib.h needs size_t and FILE declared before it.
#include <jpeglib.h>
#include <jerror.h>

#include "thumbs/decoders.h"
#include "thumbs/image_resize.h"

namespace thumbs::detail {

namespace {

struct JpegWork {
    jpeg_decompress_struct cinfo{};
    jpeg_error_mgr jerr{};
    std::jmp_buf jump;
    DecodedImage out;
    std::vector<std::uint8_t> cmyk_row;
    char message[JMSG_LENGTH_MAX] = {};
    std::string limit_text;
    bool over_memory_bound = false;
    std::optional<std::uint32_t> fit_box;
};

void on_error(j_common_ptr cinfo) {
    auto* w = reinterpret_cast<JpegWork*>(cinfo->client_data);
    (*cinfo->err->format_message)(cinfo, w->message);
    // Without a backing store, this is how libjpeg says that its memory bound was reached.
    w->over_memory_bound = cinfo->err->msg_code == JERR_NO_BACKING_STORE;
    std::longjmp(w->jump, 1);
}

// Damaged data only warns in libjpeg; the picture is still delivered, so stay quiet.
void on_message(j_common_ptr) {}

// The largest DCT scaling (1/2, 1/4, 1/8) that keeps at least two whole scaled rows and columns
// per thumbnail pixel. Where a side does not divide, its last scaled row or column is made partly
// of the encoder's padding yet counts as a whole one. In an ordinary picture that touches only the
// thumbnail's edge pixels; in a thin one, a few thumbnail pixels across, it recolours all of them,
// so such a side is decoded whole.
unsigned shrink_denominator(const JpegWork* w) {
    if (!w->fit_box) return 1;
    const Size fit = fit_within({w->cinfo.image_width, w->cinfo.image_height}, *w->fit_box);
    constexpr std::uint64_t kThinSide = 16;  // thumbnail pixels
    auto enough = [](std::uint64_t side, std::uint64_t fitted, unsigned d) {
        return side / d >= 2 * fitted && (side % d == 0 || fitted >= kThinSide);
    };
    unsigned best = 1;
    for (unsigned d : {2u, 4u, 8u}) {
        if (!enough(w->cinfo.image_width, fit.width, d) || !enough(w->cinfo.image_height, fit.height, d)) break;
        best = d;
    }
    return best;
}

bool prepare(JpegWork* w) {
    jpeg_read_header(&w->cinfo, TRUE);
    const auto space = w->cinfo.jpeg_color_space;
    const bool cmyk = space == JCS_CMYK || space == JCS_YCCK;
    const unsigned native = space == JCS_GRAYSCALE ? 1 : (cmyk ? 4 : 3);
    if (auto err = decode_limit_error(w->cinfo.image_width, w->cinfo.image_height, native)) {
        w->limit_text = *err;
        return false;
    }
    w->cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
    w->cinfo.scale_num = 1;
    w->cinfo.scale_denom = shrink_denominator(w);
    jpeg_start_decompress(&w->cinfo);
    const auto width = w->cinfo.output_width, height = w->cinfo.output_height;
    w->out = blank_image(width, height);
    w->out.source_width = w->cinfo.image_width;
    w->out.source_height = w->cinfo.image_height;
    if (cmyk) w->cmyk_row.resize(std::size_t{width} * 4);
    return true;
}

void read_rows(JpegWork* w) {
    const auto width = w->cinfo.output_width;
    const bool cmyk = w->cinfo.out_color_space == JCS_CMYK;
    // Adobe's encoder (the only common source of CMYK JPEGs) stores the inks inverted.
    const bool inverted = w->cinfo.saw_Adobe_marker;
    while (w->cinfo.output_scanline < w->cinfo.output_height) {
        std::uint8_t* dst = w->out.image.pixels.data() + std::size_t{w->cinfo.output_scanline} * width * 4;
        JSAMPROW row = cmyk ? w->cmyk_row.data() : dst;
        jpeg_read_scanlines(&w->cinfo, &row, 1);
        if (!cmyk) continue;
        for (std::uint32_t x = 0; x < width; ++x) {
            unsigned c = w->cmyk_row[x * 4], m = w->cmyk_row[x * 4 + 1], y = w->cmyk_row[x * 4 + 2],
                     k = w->cmyk_row[x * 4 + 3];
            if (!inverted) c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
            dst[x * 4 + 0] = static_cast<std::uint8_t>((c * k + 127) / 255);
            dst[x * 4 + 1] = static_cast<std::uint8_t>((m * k + 127) / 255);
            dst[x * 4 + 2] = static_cast<std::uint8_t>((y * k + 127) / 255);
            dst[x * 4 + 3] = 255;
        }
    }
}

// 0: decoded; 1: libjpeg failed (message set); 2: the limit.
int run(JpegWork* w, std::FILE* file) {
    if (setjmp(w->jump)) return 1;
    jpeg_create_decompress(&w->cinfo);
    // A progressive file keeps all its coefficients in memory as well; bound those the same way.
    w->cinfo.mem->max_memory_to_use = static_cast<long>(max_decoded_bytes);
    jpeg_stdio_src(&w->cinfo, file);
    if (!prepare(w)) return 2;
    read_rows(w);
    return 0;
}

}  // namespace

Result<DecodedImage> decode_jpeg(std::FILE* file, const DecodeOptions& options) {
    using R = Result<DecodedImage>;
    auto w = std::make_unique<JpegWork>();
    w->cinfo.err = jpeg_std_error(&w->jerr);
    w->jerr.error_exit = on_error;
    w->jerr.output_message = on_message;
    w->cinfo.client_data = w.get();
    w->fit_box = options.fit_box;
    const int rc = run(w.get(), file);
    jpeg_destroy_decompress(&w->cinfo);
    if (rc == 1 && w->over_memory_bound) {
        return R::fail("Image too large: decoding would need more than the limit of " +
                       std::to_string(max_decoded_bytes) + " bytes of memory");
    }
    if (rc == 1) return R::fail(std::string("JPEG decoding failed: ") + w->message);
    if (rc == 2) return R::fail(w->limit_text);
    return std::move(w->out);
}

}  // namespace thumbs::detail
