/*
 * Builds test pictures in memory and writes them as PNG, JPEG, BMP, still and animated WebP, GIF
 * and animated PNG through libpng, libjpeg, libwebp, giflib and zlib, then reads WebP output back
 * as RGBA. Picture keeps straight RGBA rows of 4 bytes per pixel, and the writers reach its rows
 * through at(x, y). TempDir owns a uniquely named folder and deletes it with its contents when
 * destroyed. libpng errors are caught by setjmp in small helpers that return false; their callers
 * free the write structs before throwing.
 */
#include "fixtures.h"

#include <gif_lib.h>
#include <png.h>
#include <stdlib.h>
#include <unistd.h>
#include <webp/decode.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <csetjmp>
#include <cstdio>
#include <fstream>
#include <random>
#include <stdexcept>

#include <jpeglib.h>
#include <zlib.h>

namespace thumbs_test {

Picture Picture::solid(std::uint32_t w, std::uint32_t h, std::uint8_t r, std::uint8_t g, std::uint8_t b,
                       std::uint8_t a) {
    Picture p{w, h, {}};
    // The count is formed in size_t so that w * h * 4 cannot wrap in 32-bit arithmetic.
    p.rgba.reserve(std::size_t{w} * h * 4);
    for (std::size_t i = 0; i < std::size_t{w} * h; ++i) p.rgba.insert(p.rgba.end(), {r, g, b, a});
    return p;
}

// Each pixel takes all four channels from one 32-bit draw, so the same seed always yields the same
// picture. The low three bytes give R, G and B; the top byte modulo 4 picks alpha: 0 gives
// transparent, 1 gives bits 20 to 27, and 2 or 3 give opaque. For example, a top byte of 0x41
// picks 1. With a uniform stream, that is about a quarter transparent and half opaque.
Picture Picture::noise(std::uint32_t w, std::uint32_t h, unsigned seed, bool alpha) {
    Picture p{w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 4)};
    std::mt19937 gen(seed);
    for (std::size_t i = 0; i < std::size_t{w} * h; ++i) {
        const auto v = gen();
        p.rgba[i * 4 + 0] = static_cast<std::uint8_t>(v);
        p.rgba[i * 4 + 1] = static_cast<std::uint8_t>(v >> 8);
        p.rgba[i * 4 + 2] = static_cast<std::uint8_t>(v >> 16);
        const unsigned pick = (v >> 24) % 4;
        p.rgba[i * 4 + 3] = !alpha ? 255 : pick == 0 ? 0 : pick == 1 ? static_cast<std::uint8_t>(v >> 20) : 255;
    }
    return p;
}

TempDir::TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "thumbs-test-XXXXXX").string();
    // mkdtemp fills in the XXXXXX in place and creates the folder, which is why the writable
    // buffer of tmpl is passed.
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
}

TempDir::~TempDir() {
    std::error_code ec;
    // Tests may leave directories without permissions behind.
    for (auto it = fs::recursive_directory_iterator(path_, ec); it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (it->is_directory(ec) && !it->is_symlink(ec)) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    fs::remove_all(path_, ec);
}

std::vector<std::uint8_t> read_bytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    // A file that cannot be opened reads as an empty vector rather than raising an error.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_bytes(const fs::path& file, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // The stream's fail state persists, so this one check covers both a failed open and a failed
    // write.
    if (!out) throw std::runtime_error("cannot write " + file.string());
}

namespace {

// Owns the FILE* so it is closed on every exit, including a throw from the caller. The constructor
// throws on a failed open, so fclose never sees a null pointer.
struct Stdio {
    std::FILE* f;
    explicit Stdio(const fs::path& p) : f(std::fopen(p.c_str(), "wb")) {
        if (!f) throw std::runtime_error("cannot create " + p.string());
    }
    ~Stdio() { std::fclose(f); }
};

bool png_write_rows(png_structp png, png_infop info, std::FILE* f, std::uint32_t w, std::uint32_t h, int color_type,
                    int depth, png_bytepp rows, const std::vector<std::uint8_t>* palette,
                    const std::vector<std::uint8_t>* trns) {
    // On a libpng error, control longjmps back here. The locals of this function are plain
    // pointers and integers, so no destructor is skipped by that jump.
    if (setjmp(png_jmpbuf(png))) return false;
    png_init_io(png, f);
    png_set_IHDR(png, info, w, h, depth, color_type, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (!palette->empty()) {
        // The palette is RGB triples, so its entry count is the byte count divided by 3.
        png_set_PLTE(png, info, reinterpret_cast<png_const_colorp>(palette->data()),
                     static_cast<int>(palette->size() / 3));
    }
    if (!trns->empty()) png_set_tRNS(png, info, trns->data(), static_cast<int>(trns->size()), nullptr);
    // Level 1 spends the least zlib effort; the output stays lossless.
    png_set_compression_level(png, 1);
    png_write_info(png, info);
    png_write_image(png, rows);
    png_write_end(png, nullptr);
    return true;
}

}  // namespace

void write_png(const fs::path& file, std::uint32_t w, std::uint32_t h, int color_type, int bit_depth,
               const std::vector<std::uint8_t>& samples, const std::vector<std::uint8_t>& palette,
               const std::vector<std::uint8_t>& trns) {
    Stdio out(file);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // The stride is derived from the sample count, so samples must hold exactly h rows of equal
    // length. For example, 4 by 2 RGBA at 8 bits is 32 bytes, giving 16 bytes per row.
    const std::size_t stride = samples.size() / h;
    std::vector<png_bytep> rows(h);
    for (std::uint32_t y = 0; y < h; ++y) rows[y] = const_cast<png_bytep>(samples.data() + y * stride);
    const bool ok = png_write_rows(png, info, out.f, w, h, color_type, bit_depth, rows.data(), &palette, &trns);
    // The structs are freed on both the success and the failure path before any throw.
    png_destroy_write_struct(&png, &info);
    if (!ok) throw std::runtime_error("png write failed");
}

void write_png(const fs::path& file, const Picture& p) {
    write_png(file, p.width, p.height, PNG_COLOR_TYPE_RGBA, 8, p.rgba);
}

void write_jpeg(const fs::path& file, const Picture& p, int quality) {
    Stdio out(file);
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    jpeg_stdio_dest(&c, out.f);
    c.image_width = p.width;
    c.image_height = p.height;
    c.input_components = 4;
    // JCS_EXT_RGBA lets the encoder take the RGBA rows directly; the fourth byte of each pixel is
    // not encoded.
    c.in_color_space = JCS_EXT_RGBA;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, quality, TRUE);
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
        // libjpeg's row type is non-const, hence the cast. One scanline is handed over per call.
        JSAMPROW row = const_cast<JSAMPROW>(p.at(0, c.next_scanline));
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
}

void write_bmp(const fs::path& file, const Picture& p) {
    // Each row of 3-byte BGR pixels is rounded up to a multiple of 4. For example, width 5 gives
    // 15 bytes, and (15 + 3) & ~3 gives 16.
    const std::uint32_t stride = (p.width * 3 + 3) & ~3u;
    const std::uint32_t data_size = stride * p.height;
    std::vector<std::uint8_t> b;
    const auto u16 = [&](std::uint32_t v) { b.push_back(v & 0xff); b.push_back((v >> 8) & 0xff); };
    const auto u32 = [&](std::uint32_t v) { u16(v & 0xffff); u16(v >> 16); };
    b.push_back('B');
    b.push_back('M');
    // The pixels start at byte 54, after the 14-byte file header and the 40-byte info header.
    u32(54 + data_size);
    u32(0);
    u32(54);
    u32(40);
    u32(p.width);
    u32(p.height);
    u16(1);
    u16(24);
    // Compression 0 means uncompressed RGB, followed by the image size and the two resolution
    // fields in pixels per metre.
    u32(0);
    u32(data_size);
    u32(2835);
    u32(2835);
    // Zero colours used and zero important: the file has no palette.
    u32(0);
    u32(0);
    for (std::uint32_t y = p.height; y-- > 0;) {  // bottom-up
        for (std::uint32_t x = 0; x < p.width; ++x) {
            const auto* px = p.at(x, y);
            b.insert(b.end(), {px[2], px[1], px[0]});
        }
        // The padding bytes are zero.
        b.resize(b.size() + (stride - p.width * 3), 0);
    }
    write_bytes(file, b);
}

namespace {

std::vector<std::uint8_t> encode_webp(const Picture& p) {
    WebPConfig config;
    WebPConfigInit(&config);
    config.lossless = 1;
    // With exact set, lossless encoding keeps the RGB values of fully transparent pixels instead
    // of altering them. Method 0 is the fastest setting.
    config.exact = 1;
    config.method = 0;
    WebPPicture pic;
    WebPPictureInit(&pic);
    pic.use_argb = 1;
    pic.width = static_cast<int>(p.width);
    pic.height = static_cast<int>(p.height);
    WebPPictureImportRGBA(&pic, p.rgba.data(), static_cast<int>(p.width * 4));
    WebPMemoryWriter w;
    WebPMemoryWriterInit(&w);
    pic.writer = WebPMemoryWrite;
    pic.custom_ptr = &w;
    const int ok = WebPEncode(&config, &pic);
    WebPPictureFree(&pic);
    // The bytes are copied out and the writer is cleared before ok is checked, so memory is
    // released on failure too.
    std::vector<std::uint8_t> bytes(w.mem, w.mem + w.size);
    WebPMemoryWriterClear(&w);
    if (!ok) throw std::runtime_error("webp encode failed");
    return bytes;
}

}  // namespace

void write_webp(const fs::path& file, const Picture& p) { write_bytes(file, encode_webp(p)); }

void write_webp_offset_frames(const fs::path& file, std::uint32_t canvas_w, std::uint32_t canvas_h,
                              const std::vector<Picture>& frames, int x, int y) {
    WebPMux* mux = WebPMuxNew();
    std::vector<std::vector<std::uint8_t>> encoded;
    // Each frame is encoded as its own lossless bitstream before the mux references it. Encoded
    // stays alive until assembly.
    for (const auto& f : frames) encoded.push_back(encode_webp(f));
    for (const auto& e : encoded) {
        WebPMuxFrameInfo info{};
        info.bitstream = {e.data(), e.size()};
        // WebP stores frame offsets halved, so only even values survive unchanged.
        info.x_offset = x;
        info.y_offset = y;
        info.duration = 100;
        info.id = WEBP_CHUNK_ANMF;
        info.dispose_method = WEBP_MUX_DISPOSE_NONE;
        info.blend_method = WEBP_MUX_BLEND;
        // The final 1 asks the mux to copy the bitstream.
        WebPMuxPushFrame(mux, &info, 1);
    }
    // The second field is the loop count; 0 means endless looping.
    WebPMuxAnimParams params{0xffffffffu, 0};  // an opaque white background, which players may ignore
    WebPMuxSetAnimationParams(mux, &params);
    WebPMuxSetCanvasSize(mux, static_cast<int>(canvas_w), static_cast<int>(canvas_h));
    WebPData out;
    WebPDataInit(&out);
    const bool ok = WebPMuxAssemble(mux, &out) == WEBP_MUX_OK;
    WebPMuxDelete(mux);
    std::vector<std::uint8_t> bytes(out.bytes, out.bytes + out.size);
    WebPDataClear(&out);
    if (!ok) throw std::runtime_error("webp mux failed");
    write_bytes(file, bytes);
}

void write_animated_webp(const fs::path& file, const std::vector<Picture>& frames) {
    WebPAnimEncoderOptions opts;
    WebPAnimEncoderOptionsInit(&opts);
    // The canvas size comes from the first frame, so every frame is expected to match it.
    WebPAnimEncoder* enc = WebPAnimEncoderNew(static_cast<int>(frames[0].width), static_cast<int>(frames[0].height), &opts);
    WebPConfig config;
    WebPConfigInit(&config);
    config.lossless = 1;
    config.exact = 1;
    int ts = 0;
    for (const auto& f : frames) {
        WebPPicture pic;
        WebPPictureInit(&pic);
        pic.use_argb = 1;
        pic.width = static_cast<int>(f.width);
        pic.height = static_cast<int>(f.height);
        WebPPictureImportRGBA(&pic, f.rgba.data(), static_cast<int>(f.width * 4));
        WebPAnimEncoderAdd(enc, &pic, ts, &config);
        WebPPictureFree(&pic);
        ts += 100;
    }
    // A null frame at the final timestamp marks the end of the animation, giving the last frame
    // its 100 ms too.
    WebPAnimEncoderAdd(enc, nullptr, ts, nullptr);
    WebPData data;
    WebPDataInit(&data);
    const int ok = WebPAnimEncoderAssemble(enc, &data);
    WebPAnimEncoderDelete(enc);
    std::vector<std::uint8_t> bytes(data.bytes, data.bytes + data.size);
    WebPDataClear(&data);
    if (!ok) throw std::runtime_error("animated webp encode failed");
    write_bytes(file, bytes);
}

void write_gif(const fs::path& file, std::uint32_t w, std::uint32_t h, const std::vector<std::uint8_t>& palette,
               const std::vector<std::vector<std::uint8_t>>& frames, int transparent_index) {
    int err = 0;
    GifFileType* gif = EGifOpenFileName(file.c_str(), false, &err);
    if (!gif) throw std::runtime_error("gif open failed");
    // A GIF colour table needs a power-of-two size of at least 2. For example, 5 colours go 2 to 4
    // to 8, and the three unused entries stay zeroed.
    int colors = 2;
    while (colors < static_cast<int>(palette.size() / 3)) colors *= 2;
    std::vector<GifColorType> table(colors);
    for (std::size_t i = 0; i < palette.size() / 3; ++i) table[i] = {palette[i * 3], palette[i * 3 + 1], palette[i * 3 + 2]};
    ColorMapObject* map = GifMakeMapObject(colors, table.data());
    // GIF89 is set because the graphics control extensions written below require it.
    EGifSetGifVersion(gif, true);
    EGifPutScreenDesc(gif, static_cast<int>(w), static_cast<int>(h), 8, 0, map);
    for (const auto& frame : frames) {
        GraphicsControlBlock gcb{};
        gcb.DisposalMode = DISPOSAL_UNSPECIFIED;
        // The delay is in hundredths of a second, so 10 is a tenth.
        gcb.DelayTime = 10;
        gcb.TransparentColor = transparent_index < 0 ? NO_TRANSPARENT_COLOR : transparent_index;
        GifByteType ext[4];
        const auto n = EGifGCBToExtension(&gcb, ext);
        EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(n), ext);
        // Every frame covers the whole screen from (0, 0), uninterlaced, and uses the global
        // colour table.
        EGifPutImageDesc(gif, 0, 0, static_cast<int>(w), static_cast<int>(h), false, nullptr);
        for (std::uint32_t y = 0; y < h; ++y) {
            EGifPutLine(gif, const_cast<GifPixelType*>(frame.data() + std::size_t{y} * w), static_cast<int>(w));
        }
    }
    GifFreeMapObject(map);
    if (EGifCloseFile(gif, &err) != GIF_OK) throw std::runtime_error("gif write failed");
}

void write_gif_frame(const fs::path& file, std::uint32_t w, std::uint32_t h, const std::vector<std::uint8_t>& palette,
                     std::uint32_t left, std::uint32_t top, std::uint32_t fw, std::uint32_t fh,
                     const std::vector<std::uint8_t>& indices, bool interlaced) {
    int err = 0;
    GifFileType* gif = EGifOpenFileName(file.c_str(), false, &err);
    if (!gif) throw std::runtime_error("gif open failed");
    // The table is fixed at 4 entries. Palette colours past the fourth are ignored, and missing
    // ones stay black.
    std::vector<GifColorType> table(4);
    for (std::size_t i = 0; i < palette.size() / 3 && i < 4; ++i) table[i] = {palette[i * 3], palette[i * 3 + 1], palette[i * 3 + 2]};
    ColorMapObject* map = GifMakeMapObject(4, table.data());
    EGifPutScreenDesc(gif, static_cast<int>(w), static_cast<int>(h), 8, 0, map);
    EGifPutImageDesc(gif, static_cast<int>(left), static_cast<int>(top), static_cast<int>(fw), static_cast<int>(fh),
                     interlaced, nullptr);
    std::vector<std::uint32_t> order;
    if (interlaced) {
        // An interlaced GIF stores rows in four passes: every 8th from 0, every 8th from 4, every
        // 4th from 2 and every 2nd from 1. Lines must be supplied in that stored order. For
        // example, fh = 5 gives 0, 4, 2, 1, 3.
        for (auto [start, step] : {std::pair{0u, 8u}, {4u, 8u}, {2u, 4u}, {1u, 2u}})
            for (std::uint32_t y = start; y < fh; y += step) order.push_back(y);
    } else {
        for (std::uint32_t y = 0; y < fh; ++y) order.push_back(y);
    }
    for (auto y : order) EGifPutLine(gif, const_cast<GifPixelType*>(indices.data() + std::size_t{y} * fw), static_cast<int>(fw));
    GifFreeMapObject(map);
    if (EGifCloseFile(gif, &err) != GIF_OK) throw std::runtime_error("gif write failed");
}

namespace {

// PNG chunk fields are big-endian.
std::vector<std::uint8_t> be32(std::uint32_t v) {
    return {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8),
            static_cast<std::uint8_t>(v)};
}

std::vector<std::uint8_t> frame_control(std::uint32_t seq, const Picture& p) {
    std::vector<std::uint8_t> c;
    // The fields are sequence number, width, height, and x and y offsets of 0. Each frame is
    // therefore placed at the top-left corner and must fit inside the first frame's size.
    for (auto v : {seq, p.width, p.height, 0u, 0u}) {
        auto b = be32(v);
        c.insert(c.end(), b.begin(), b.end());
    }
    c.insert(c.end(), {0, 1, 0, 10, 0, 0});  // delay 1/10 s, no disposal, no blending
    return c;
}

bool apng_write(png_structp png, png_infop info, std::FILE* f, const std::vector<Picture>* frames, png_bytepp rows,
                const std::vector<std::vector<std::uint8_t>>* later) {
    if (setjmp(png_jmpbuf(png))) return false;
    const Picture& first = (*frames)[0];
    png_init_io(png, f);
    png_set_IHDR(png, info, first.width, first.height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // IHDR is written before acTL, and acTL before any image data, as APNG requires.
    png_write_info(png, info);
    auto actl = be32(static_cast<std::uint32_t>(frames->size()));
    // Zero plays means the animation loops forever.
    auto plays = be32(0);
    actl.insert(actl.end(), plays.begin(), plays.end());
    png_write_chunk(png, reinterpret_cast<png_const_bytep>("acTL"), actl.data(), actl.size());
    std::uint32_t seq = 0;
    auto fctl = frame_control(seq++, first);
    png_write_chunk(png, reinterpret_cast<png_const_bytep>("fcTL"), fctl.data(), fctl.size());
    // The first frame is written as ordinary IDAT, so it is also the default image for viewers
    // without APNG support.
    png_write_image(png, rows);
    for (std::size_t i = 1; i < frames->size(); ++i) {
        fctl = frame_control(seq++, (*frames)[i]);
        png_write_chunk(png, reinterpret_cast<png_const_bytep>("fcTL"), fctl.data(), fctl.size());
        // fcTL and fdAT share one sequence counter. For example, three frames give fcTL 0, IDAT,
        // fcTL 1, fdAT 2, fcTL 3, fdAT 4.
        auto fdat = be32(seq++);
        fdat.insert(fdat.end(), (*later)[i - 1].begin(), (*later)[i - 1].end());
        png_write_chunk(png, reinterpret_cast<png_const_bytep>("fdAT"), fdat.data(), fdat.size());
    }
    png_write_end(png, nullptr);
    return true;
}

}  // namespace

void write_apng(const fs::path& file, const std::vector<Picture>& frames) {
    // The later frames' data: rows with filter byte 0, deflated.
    std::vector<std::vector<std::uint8_t>> later;
    for (std::size_t i = 1; i < frames.size(); ++i) {
        std::vector<std::uint8_t> raw;
        for (std::uint32_t y = 0; y < frames[i].height; ++y) {
            raw.push_back(0);
            raw.insert(raw.end(), frames[i].at(0, y), frames[i].at(0, y) + frames[i].width * 4);
        }
        // compressBound gives the worst-case size; compress then sets size to the actual length,
        // and the buffer is trimmed to it.
        uLongf size = compressBound(static_cast<uLong>(raw.size()));
        std::vector<std::uint8_t> z(size);
        compress(z.data(), &size, raw.data(), static_cast<uLong>(raw.size()));
        z.resize(size);
        later.push_back(std::move(z));
    }
    Stdio out(file);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // IHDR is taken from the first frame as 8-bit RGBA, so the later frames' rows use that same
    // 4-byte layout.
    std::vector<png_bytep> rows(frames[0].height);
    for (std::uint32_t y = 0; y < frames[0].height; ++y) rows[y] = const_cast<png_bytep>(frames[0].at(0, y));
    const bool ok = apng_write(png, info, out.f, &frames, rows.data(), &later);
    png_destroy_write_struct(&png, &info);
    if (!ok) throw std::runtime_error("apng write failed");
}

WebpInfo read_webp(const fs::path& file) {
    const auto bytes = read_bytes(file);
    WebpInfo info;
    WebPBitstreamFeatures f;
    if (WebPGetFeatures(bytes.data(), bytes.size(), &f) != VP8_STATUS_OK) throw std::runtime_error("not a webp file");
    // In libwebp's features, format 2 means lossless.
    info.lossless = f.format == 2;
    info.has_alpha = f.has_alpha;
    int w = 0, h = 0;
    std::uint8_t* px = WebPDecodeRGBA(bytes.data(), bytes.size(), &w, &h);
    if (!px) throw std::runtime_error("webp decode failed");
    info.picture.width = static_cast<std::uint32_t>(w);
    info.picture.height = static_cast<std::uint32_t>(h);
    info.picture.rgba.assign(px, px + std::size_t(w) * h * 4);
    // The decoded buffer belongs to libwebp; it is copied into the Picture before being freed.
    WebPFree(px);
    return info;
}

}  // namespace thumbs_test
