// BMP through gdk-pixbuf's BMP loader, named explicitly so the content is never sniffed. The
// size is read from the header here first, so the limit holds before the loader allocates, and
// the pixels are put where the loader looks for them.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdlib>

#include "platform/glib_owner.h"
#include "thumbs/bmp_layout.h"
#include "thumbs/decoders.h"

namespace thumbs::detail {

namespace {

std::uint32_t u32le(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}
bool known_header_size(std::uint32_t size) {
    for (std::uint32_t known : {12u, 16u, 40u, 52u, 56u, 64u, 108u, 124u})
        if (size == known) return true;
    return false;
}

std::uint16_t u16le(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

Result<DecodedImage> fail(const std::string& why) {
    return Result<DecodedImage>::fail("BMP decoding failed: " + why);
}

std::string take_message(GError* error, const char* fallback) {
    std::string text = error && error->message ? error->message : fallback;
    if (error) g_error_free(error);
    return text;
}

}  // namespace

Result<DecodedImage> decode_bmp(std::vector<std::uint8_t> data) {
    if (data.size() < 26 || data[0] != 'B' || data[1] != 'M') return fail("not a BMP file");
    const std::uint32_t header_size = u32le(&data[14]);
    // The loader reserves a buffer of the header's size before it looks further: only the
    // header sizes that exist (OS/2 1.x and 2.x, Windows 3 to 5) reach it.
    if (!known_header_size(header_size)) return fail("unknown header size");
    std::int64_t width, height;
    if (header_size == 12) {  // OS/2 1.x core header: 16-bit sizes
        width = u16le(&data[18]);
        height = u16le(&data[20]);
    } else {
        width = static_cast<std::int32_t>(u32le(&data[18]));
        height = static_cast<std::int32_t>(u32le(&data[22]));
    }
    if (width <= 0 || height == 0) return fail("invalid image size in the header");
    if (auto e = decode_limit_error(static_cast<std::uint64_t>(width),
                                    static_cast<std::uint64_t>(std::llabs(height)), 4)) {
        return Result<DecodedImage>::fail(*e);
    }

    place_bmp_pixels_after_palette(data);
    GError* error = nullptr;
    platform::GObjectOwner<GdkPixbufLoader> loader(gdk_pixbuf_loader_new_with_type("bmp", &error));
    if (!loader) return fail(take_message(error, "no BMP loader available"));
    const bool written = gdk_pixbuf_loader_write(loader.get(), data.data(), data.size(), &error);
    if (!written) {
        gdk_pixbuf_loader_close(loader.get(), nullptr);
        return fail(take_message(error, "the data is damaged"));
    }
    if (!gdk_pixbuf_loader_close(loader.get(), &error)) return fail(take_message(error, "the data is damaged"));
    std::vector<std::uint8_t>().swap(data);  // BMP data is about as large as its pixels: free it first
    GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());  // owned by the loader
    if (!pixbuf || gdk_pixbuf_get_bits_per_sample(pixbuf) != 8 ||
        gdk_pixbuf_get_colorspace(pixbuf) != GDK_COLORSPACE_RGB)
        return fail("the loader gave no picture");
    const int w = gdk_pixbuf_get_width(pixbuf), h = gdk_pixbuf_get_height(pixbuf);
    const int channels = gdk_pixbuf_get_n_channels(pixbuf);
    const bool alpha = gdk_pixbuf_get_has_alpha(pixbuf);
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    const guint8* src = gdk_pixbuf_read_pixels(pixbuf);

    DecodedImage out = blank_image(static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h));
    for (int y = 0; y < h; ++y) {
        const guint8* s = src + static_cast<std::size_t>(y) * stride;
        std::uint8_t* d = out.image.pixels.data() + static_cast<std::size_t>(y) * w * 4;
        for (int x = 0; x < w; ++x, s += channels, d += 4) {
            d[0] = s[0];
            d[1] = s[1];
            d[2] = s[2];
            d[3] = alpha ? s[3] : 255;
        }
    }
    return out;
}

}  // namespace thumbs::detail
