/*
 * Tests the synchronous thumbnail path. fit_within picks the target size, decode_limit_error
 * refuses pictures by their header numbers, and resize_triangle resamples RGBA.
 * generate_image_thumb ties these together: it decodes a source whose format comes from its
 * extension and writes a lossless WebP to local/thumb/<id>.webp. Sources are written by fixture
 * helpers, some then patched byte by byte so their headers claim sizes they do not hold. Tests
 * that must not allocate much run in a child under EXPECT_EXIT with RLIMIT_DATA lowered.
 */
#include <gtest/gtest.h>
#include <png.h>
#include <sys/resource.h>
#include <unistd.h>
#include <zlib.h>

#include <functional>
#include <random>

#include "fixtures.h"
#include "thumbs/image_decode.h"
#include "thumbs/image_resize.h"
#include "thumbs/thumb_commands.h"

using namespace thumbs;
using namespace thumbs_test;

// The longer side becomes 480 and the shorter is rounded to nearest: 4000 by 3000 gives 3000 ×
// 0.12 = 360, 1000 by 10 gives 4.8 and so 5, 960 by 3 gives 1.5 and so 2. A side that would round
// to 0, as 10000 by 1 (0.048), stays 1, and 300 by 200 is kept.
TEST(ThumbFitWithin, LongerSideBecomes480AndNothingIsEnlarged) {
    const struct {
        Size in, out;
    } cases[] = {
        {{4000, 3000}, {480, 360}}, {{3000, 4000}, {360, 480}}, {{481, 10}, {480, 10}},
        {{1000, 10}, {480, 5}},     {{10000, 1}, {480, 1}},     {{1, 10000}, {1, 480}},
        {{1000, 1}, {480, 1}},      {{480, 480}, {480, 480}},   {{300, 200}, {300, 200}},
        {{1, 1}, {1, 1}},           {{481, 481}, {480, 480}},   {{960, 3}, {480, 2}},  // 1.5 rounds up
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fit_within(c.in), c.out) << c.in.width << "x" << c.in.height;
    }
}

// The limit is 512 MiB = 536870912 bytes, inclusive, over width × height × the larger of the
// source's bytes per pixel and 4: 16384 × 8192 × 4 is exactly the limit and fits, 11586² × 4 =
// 536941584 does not. A grey source of 1 byte per pixel still counts 4, a 16-bit RGBA one counts 8
// (8192² × 8 is exactly the limit), and a zero side is refused.
TEST(ThumbDecodeLimit, HoldsAt512MiBOfTheLargerOfTheSourceAndRgbaPixels) {
    const struct {
        std::uint64_t w, h, bpp;
        bool fits;
    } cases[] = {
        {11585, 11585, 4, true},  {11586, 11586, 4, false}, {16384, 8192, 4, true}, {16384, 8193, 4, false},
        {11586, 11586, 1, false},  // a grey source still fills an RGBA buffer
        {8192, 8192, 8, true},    {8193, 8192, 8, false},   // 16-bit RGBA PNG
        {100000, 100000, 4, false}, {0, 10, 4, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(!decode_limit_error(c.w, c.h, c.bpp).has_value(), c.fits) << c.w << "x" << c.h << "x" << c.bpp;
    }
}

namespace {

RgbaImage to_image(const Picture& p) { return {p.width, p.height, p.rgba}; }

}  // namespace

TEST(ThumbResize, KeepsAUniformColourExactly) {
    // 1003 by 701 shrinks by a ratio that is not a whole number, to the 480 by 335 fit_within
    // gives (701 × 480 / 1003 ≈ 335.47); a uniform input must still come out with every channel
    // exact, so no weighting may drift by a level.
    const auto out = resize_triangle(to_image(Picture::solid(1003, 701, 10, 200, 30, 255)), {480, 335});
    ASSERT_EQ(out.pixels.size(), 480u * 335 * 4);
    const auto expected = Picture::solid(480, 335, 10, 200, 30, 255);
    EXPECT_EQ(out.pixels, expected.rgba);
}

TEST(ThumbResize, ColoursOfTransparentPixelsDoNotBleed) {
    // Left half opaque red, right half fully transparent green.
    Picture p = Picture::solid(960, 100, 255, 0, 0, 255);
    for (std::size_t i = 0; i < p.rgba.size(); i += 4) {
        // Pixel index i / 4 modulo 960 is the column; columns 480 and up become transparent green.
        if ((i / 4) % 960 < 480) continue;
        p.rgba[i] = 0, p.rgba[i + 1] = 255, p.rgba[i + 2] = 0, p.rgba[i + 3] = 0;
    }
    const auto out = resize_triangle(to_image(p), {480, 50});
    int partial = 0;
    for (std::size_t i = 0; i < out.pixels.size(); i += 4) {
        // Fully transparent results are skipped; every other pixel must stay pure red in red and
        // green, so the green of the transparent half may not reach a visible pixel.
        if (out.pixels[i + 3] == 0) continue;
        if (out.pixels[i + 3] < 255) ++partial;
        EXPECT_EQ(out.pixels[i + 0], 255) << i / 4;
        EXPECT_EQ(out.pixels[i + 1], 0) << i / 4;
    }
    EXPECT_GT(partial, 0);  // the edge is blended in alpha only
}

namespace {

class GenerateImageThumb : public ::testing::Test {
protected:
    TempDir tmp;
    // Because local sits two levels below tmp, a failing run can be checked to have made not even
    // a parent directory.
    fs::path local = tmp / "local" / "studio.kalvo.pinora";  // parents missing on purpose
    fs::path src(const std::string& name) const { return tmp / name; }
    fs::path thumb(const std::string& id) const { return local / "thumb" / (id + ".webp"); }

    // Runs the command and checks what every success shares: the answered path and a lossless
    // WebP with alpha.
    Picture generate_ok(const fs::path& source, const std::string& id = "note1") {
        const auto a = generate_image_thumb(local, id, source.string());
        EXPECT_TRUE(a.ok) << a.error;
        // Without a success there is no WebP to read, so an empty Picture is returned and the
        // caller's comparisons fail too.
        if (!a.ok) return {};
        EXPECT_EQ(a.value.get<std::string>(), thumb(id).string());
        const auto info = read_webp(thumb(id));
        EXPECT_TRUE(info.lossless);
        return info.picture;
    }
};

std::vector<std::uint8_t> be16(const std::vector<std::uint16_t>& v) {
    std::vector<std::uint8_t> out;
    for (auto s : v) out.insert(out.end(), {static_cast<std::uint8_t>(s >> 8), static_cast<std::uint8_t>(s)});
    return out;
}

// The nearest 8-bit level of a 16-bit sample: 128 gives (32640 + 32767) / 65535 = 0, 129 gives
// 65662 / 65535 = 1, 65535 gives 255.
std::uint8_t round16(std::uint16_t v) { return static_cast<std::uint8_t>((v * 255u + 32767u) / 65535u); }

struct RoundTrip {
    const char* name;
    std::function<Picture(const fs::path&)> write;  // writes the source, answers the expected pixels
};

}  // namespace

TEST_F(GenerateImageThumb, AnUnresizedPictureRoundTripsPixelForPixel) {
    const RoundTrip cases[] = {
        {"rgba.png",
         [](const fs::path& f) {
             // Transparent pixels carry colours of their own; they must survive.
             auto p = Picture::noise(480, 480, 1, true);
             write_png(f, p);
             return p;
         }},
        {"rgba16.png",
         [](const fs::path& f) {
             std::mt19937 gen(2);
             std::vector<std::uint16_t> s(37 * 23 * 4);
             for (auto& v : s) v = static_cast<std::uint16_t>(gen());
             write_png(f, 37, 23, PNG_COLOR_TYPE_RGBA, 16, be16(s));
             Picture p{37, 23, {}};
             for (auto v : s) p.rgba.push_back(round16(v));
             return p;
         }},
        {"grey16.png",
         [](const fs::path& f) {
             // Samples on either side of rounding boundaries: 128 and 129, 0x7f80 and 0x8080,
             // expected as levels 0, 1, 127 and 128.
             std::vector<std::uint16_t> s = {0, 128, 129, 0x7f80, 0x8080, 65535};
             write_png(f, 3, 2, PNG_COLOR_TYPE_GRAY, 16, be16(s));
             Picture p{3, 2, {}};
             for (auto v : s) p.rgba.insert(p.rgba.end(), {round16(v), round16(v), round16(v), 255});
             return p;
         }},
        {"palette.png",
         [](const fs::path& f) {
             // Indices 0, 1, 2, 1 into three palette colours; the transparency table gives entry 0
             // alpha 255 and entry 1 alpha 0, and entry 2, beyond the table, stays opaque. The
             // expected pixels keep entry 1's colour 40, 50, 60 under alpha 0.
             write_png(f, 4, 1, PNG_COLOR_TYPE_PALETTE, 8, {0, 1, 2, 1}, {10, 20, 30, 40, 50, 60, 70, 80, 90}, {255, 0});
             return Picture{4, 1, {10, 20, 30, 255, 40, 50, 60, 0, 70, 80, 90, 255, 40, 50, 60, 0}};
         }},
        {"grey1.png",
         [](const fs::path& f) {
             // One bit per pixel, most significant first: 1, 0, 1, 0, 0… makes pixels 0 and 2
             // white and the rest black.
             write_png(f, 8, 1, PNG_COLOR_TYPE_GRAY, 1, {0b10100000});
             Picture p{8, 1, {}};
             for (int x = 0; x < 8; ++x) {
                 const std::uint8_t v = (x == 0 || x == 2) ? 255 : 0;
                 p.rgba.insert(p.rgba.end(), {v, v, v, 255});
             }
             return p;
         }},
        {"rgb.bmp",
         [](const fs::path& f) {
             auto p = Picture::noise(31, 17, 3, false);
             write_bmp(f, p);
             return p;
         }},
        {"still.webp",
         [](const fs::path& f) {
             auto p = Picture::noise(64, 48, 4, true);
             write_webp(f, p);
             return p;
         }},
        {"animated.webp",
         [](const fs::path& f) {
             auto first = Picture::noise(40, 30, 5, false);
             write_animated_webp(f, {first, Picture::noise(40, 30, 6, false)});
             // Only the first frame is expected; the second must not show.
             return first;
         }},
        {"two-frames.gif",
         [](const fs::path& f) {
             const std::vector<std::uint8_t> palette = {255, 0, 0, 0, 0, 255, 0, 255, 0, 9, 9, 9};
             std::vector<std::uint8_t> a(6 * 4), b(6 * 4, 2);
             // Indices cycle 0 to 3, with 3 named transparent; the second frame b, all index 2,
             // must not appear. Unlike the PNG palette case, a transparent GIF pixel is expected
             // as 0, 0, 0, 0 rather than with its palette colour.
             for (std::size_t i = 0; i < a.size(); ++i) a[i] = static_cast<std::uint8_t>(i % 4);  // 3: transparent
             write_gif(f, 6, 4, palette, {a, b}, 3);
             Picture p{6, 4, {}};
             for (auto idx : a) {
                 const std::uint8_t* c = &palette[idx * 3];
                 p.rgba.insert(p.rgba.end(), {idx == 3 ? std::uint8_t{0} : c[0], idx == 3 ? std::uint8_t{0} : c[1],
                                              idx == 3 ? std::uint8_t{0} : c[2], idx == 3 ? std::uint8_t{0} : std::uint8_t{255}});
             }
             return p;
         }},
        {"offset-interlaced.gif",
         [](const fs::path& f) {
             // A 3 by 11 interlaced frame at (2, 1) on a 6 by 13 screen; the rest stays transparent.
             std::vector<std::uint8_t> idx(3 * 11);
             // Row y takes colour y mod 3, so red, green and blue repeat down the frame; an
             // interlaced frame stores rows out of order, and a wrong reordering shows as wrong
             // colours.
             for (std::size_t i = 0; i < idx.size(); ++i) idx[i] = static_cast<std::uint8_t>((i / 3) % 3);
             const std::vector<std::uint8_t> palette = {255, 0, 0, 0, 255, 0, 0, 0, 255};
             write_gif_frame(f, 6, 13, palette, 2, 1, 3, 11, idx, true);
             Picture p = Picture::solid(6, 13, 0, 0, 0, 0);
             for (std::uint32_t y = 0; y < 11; ++y)
                 for (std::uint32_t x = 0; x < 3; ++x) {
                     const std::uint8_t* c = &palette[idx[y * 3 + x] * 3];
                     // Frame pixel (x, y) lands on canvas pixel (x + 2, y + 1) of the 6-wide
                     // screen, four bytes each.
                     std::copy(c, c + 3, &p.rgba[((y + 1) * 6 + x + 2) * 4]);
                     p.rgba[((y + 1) * 6 + x + 2) * 4 + 3] = 255;
                 }
             return p;
         }},
        {"offset-frame.webp",
         [](const fs::path& f) {
             // The first frame covers a 6 by 4 part at (4, 2) of a 12 by 8 canvas.
             const auto frame = Picture::noise(6, 4, 10, true);
             write_webp_offset_frames(f, 12, 8, {frame, Picture::solid(6, 4, 1, 1, 1)}, 4, 2);
             Picture p = Picture::solid(12, 8, 0, 0, 0, 0);
             for (std::uint32_t y = 0; y < 4; ++y)
                 std::copy(frame.at(0, y), frame.at(0, y) + 6 * 4, &p.rgba[((y + 2) * 12 + 4) * 4]);
             return p;
         }},
        {"animated.png",
         [](const fs::path& f) {
             auto first = Picture::noise(20, 10, 8, true);
             write_apng(f, {first, Picture::noise(20, 10, 9, true)});
             return first;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Picture expected = c.write(src(c.name));
        const Picture got = generate_ok(src(c.name));
        EXPECT_EQ(got.width, expected.width);
        EXPECT_EQ(got.height, expected.height);
        EXPECT_TRUE(got.rgba == expected.rgba);
    }
}

TEST_F(GenerateImageThumb, LargerPicturesAreFittedInto480By480) {
    const struct {
        const char* name;
        std::uint32_t w, h;
        Size out;
    } cases[] = {
        {"big.jpg", 4000, 3000, {480, 360}}, {"tall.png", 750, 1000, {360, 480}}, {"wide.png", 481, 10, {480, 10}},
        {"thin.gif", 10000, 1, {480, 1}},    {"flat.webp", 1000, 10, {480, 5}},   {"bmp.bmp", 1000, 1000, {480, 480}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto p = Picture::solid(c.w, c.h, 200, 100, 50);
        const fs::path f = src(c.name);
        const std::string name = c.name;
        if (name.ends_with(".jpg")) {
            write_jpeg(f, p);
        } else if (name.ends_with(".png")) {
            write_png(f, p);
        } else if (name.ends_with(".webp")) {
            write_webp(f, p);
        } else if (name.ends_with(".bmp")) {
            write_bmp(f, p);
        } else {
            write_gif(f, c.w, c.h, {200, 100, 50, 0, 0, 0}, {std::vector<std::uint8_t>(std::size_t{c.w} * c.h, 0)});
        }

        const Picture got = generate_ok(f);
        EXPECT_EQ((Size{got.width, got.height}), c.out);
        // A uniform source must stay uniform through decode and resize; 2 levels allow for JPEG's
        // lossy coding, and alpha must stay 255.
        for (std::size_t i = 0; i < got.rgba.size(); i += 4) {  // still the one colour (JPEG: nearly)
            ASSERT_NEAR(got.rgba[i], 200, 2);
            ASSERT_NEAR(got.rgba[i + 1], 100, 2);
            ASSERT_NEAR(got.rgba[i + 2], 50, 2);
            ASSERT_EQ(got.rgba[i + 3], 255);
        }
    }
}

// Content never picks the decoder: JPEG bytes under .png fail in the PNG decoder. Extensions match
// in any ASCII case, .jfif and .apng map to JPEG and PNG, an unknown extension is quoted in the
// error, and a leading or trailing dot counts as no extension.
TEST_F(GenerateImageThumb, TheFormatComesFromTheExtensionAlone) {
    const auto p = Picture::noise(20, 10, 7, false);
    write_jpeg(tmp / "jpeg-bytes", p);
    write_png(tmp / "png-bytes", p);
    const struct {
        const char* name;
        const char* content;  // which bytes the file holds
        const char* error;    // nullptr: succeeds; else a part of the error text
    } cases[] = {
        {"upper.JPG", "jpeg-bytes", nullptr},
        {"mixed.JpEg", "jpeg-bytes", nullptr},
        {"photo.jfif", "jpeg-bytes", nullptr},
        {"anim.apng", "png-bytes", nullptr},
        {"png-inside.jpg", "png-bytes", "JPEG decoding failed"},
        {"jpeg-inside.png", "jpeg-bytes", "PNG decoding failed"},
        {"jpeg-inside.gif", "jpeg-bytes", "GIF decoding failed"},
        {"jpeg-inside.webp", "jpeg-bytes", "WebP decoding failed"},
        {"jpeg-inside.bmp", "jpeg-bytes", "BMP decoding failed"},
        {"scan.tiff", "png-bytes", "\"tiff\""},
        {"noextension", "png-bytes", "no extension"},
        {".png", "png-bytes", "no extension"},
        {"trailing.png.", "png-bytes", "no extension"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::copy_file(tmp / c.content, src(c.name));
        const auto a = generate_image_thumb(local, "n", src(c.name).string());
        if (!c.error) {
            ASSERT_TRUE(a.ok) << a.error;
            EXPECT_TRUE(a.value.get<std::string>().ends_with(".webp"));
        } else {
            EXPECT_FALSE(a.ok);
            EXPECT_NE(a.error.find(c.error), std::string::npos) << a.error;
        }
    }
}

namespace {

void put_be32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}
void put_le(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Small real files whose headers are then made to claim a huge picture.
void write_huge_header(const fs::path& f, const std::string& ext) {
    const auto p = Picture::solid(8, 8, 1, 2, 3);
    if (ext == "png") {
        write_png(f, p);
        auto b = read_bytes(f);
        // The IHDR chunk type starts at byte 12 and its width and height at 16 and 20; its CRC
        // covers the 17 bytes of type and data from 12 and sits at 29, so it is recomputed to
        // match the new size.
        put_be32(b, 16, 100000);
        put_be32(b, 20, 100000);
        put_be32(b, 29, static_cast<std::uint32_t>(crc32(0, b.data() + 12, 17)));
        write_bytes(f, b);
    } else if (ext == "jpg") {
        write_jpeg(f, p);
        auto b = read_bytes(f);
        for (std::size_t i = 2; i + 8 < b.size(); ++i) {
            if (b[i] == 0xff && b[i + 1] == 0xc0) {  // baseline frame header: height, width
                // After the marker come a 2-byte length and a precision byte, then height at i + 5
                // and width at i + 7, both big-endian; 60000 by 60000 is far above the decode
                // limit.
                b[i + 5] = b[i + 7] = 60000 >> 8;
                b[i + 6] = b[i + 8] = 60000 & 0xff;
                break;
            }
        }
        write_bytes(f, b);
    } else if (ext == "gif") {
        write_gif(f, 8, 8, {1, 2, 3, 0, 0, 0}, {std::vector<std::uint8_t>(64, 0)});
        auto b = read_bytes(f);
        // The logical screen width and height sit at bytes 6 and 8, little-endian, after the
        // 6-byte signature; only the screen claims 65535 by 65535, while the frame stays 8 by 8.
        put_le(b, 6, 65535, 2);
        put_le(b, 8, 65535, 2);
        write_bytes(f, b);
    } else if (ext == "bmp") {
        write_bmp(f, p);
        auto b = read_bytes(f);
        // Width and height of the info header, at 18 and 22, after the 14-byte file header and the
        // 4-byte header size.
        put_le(b, 18, 100000, 4);
        put_le(b, 22, 100000, 4);
        write_bytes(f, b);
    } else if (ext == "webp") {
        write_webp(f, p);
        auto b = read_bytes(f);
        // Lossless header after the 0x2f signature: 14 bits width - 1, 14 bits height - 1.
        std::uint32_t bits = b[21] | b[22] << 8 | b[23] << 16 | static_cast<std::uint32_t>(b[24]) << 24;
        // The top 4 bits are kept and both 14-bit fields set to 16383, claiming 16384 by 16384,
        // which is 1 GiB as RGBA.
        bits = (bits & ~0x0fffffffu) | 16383u | (16383u << 14);
        put_le(b, 21, bits, 4);
        write_bytes(f, b);
    }
}

}  // namespace

TEST_F(GenerateImageThumb, AHugeHeaderFailsBeforeAnyPixelBufferExists) {
    for (const std::string ext : {"png", "jpg", "gif", "bmp", "webp"}) {
        SCOPED_TRACE(ext);
        const auto f = src("huge." + ext);
        write_huge_header(f, ext);
        // With little memory to spare, an allocation of the claimed size would end the child.
        const auto run_with_little_memory = [&] {
            // 256 MiB is half the decode limit, so allocating the claimed size ends the child
            // instead of giving the expected error; _exit leaves the child without the framework's
            // teardown.
            const rlimit lim{256u << 20, 256u << 20};
            setrlimit(RLIMIT_DATA, &lim);
            const auto a = generate_image_thumb(local, "n", f.string());
            _exit(!a.ok && a.error.starts_with("Image too large") ? 0 : 1);
        };
        EXPECT_EXIT(run_with_little_memory(), ::testing::ExitedWithCode(0), "");
        EXPECT_FALSE(fs::exists(local));
    }
}

TEST_F(GenerateImageThumb, ABmpHeaderSizeThatDoesNotExistFailsWithLittleMemory) {
    // A 54-byte file whose header claims to be gigabytes long: the loader would reserve that.
    for (const std::uint32_t header_size : {0xdeadbeefu, 41u, 13u, 0u}) {
        SCOPED_TRACE(header_size);
        const auto f = src("header.bmp");
        write_bmp(f, Picture::solid(1, 1, 1, 2, 3));
        auto b = read_bytes(f);
        // Cutting to 54 bytes keeps the 14-byte file header and a 40-byte info header and drops
        // the pixels; offset 14 is that header's size field.
        b.resize(54);
        put_le(b, 14, header_size, 4);
        write_bytes(f, b);
        const auto run_with_little_memory = [&] {
            const rlimit lim{256u << 20, 256u << 20};
            setrlimit(RLIMIT_DATA, &lim);
            const auto a = generate_image_thumb(local, "n", f.string());
            _exit(!a.ok && a.error == "BMP decoding failed: unknown header size" ? 0 : 1);
        };
        EXPECT_EXIT(run_with_little_memory(), ::testing::ExitedWithCode(0), "");
    }
    // The sizes that exist still decode (the Windows 3 header of write_bmp among them).
    write_bmp(src("fine.bmp"), Picture::solid(2, 2, 1, 2, 3));
    EXPECT_EQ(generate_ok(src("fine.bmp")).rgba, Picture::solid(2, 2, 1, 2, 3).rgba);
}

TEST_F(GenerateImageThumb, AFailureTouchesNothing) {
    write_bytes(tmp / "damaged.png", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0});
    fs::create_directory(tmp / "folder.png");
    const struct {
        const char* name;
        std::string error;
    } cases[] = {
        {"missing.png", "No such file or directory (os error 2)"},
        {"folder.png", "Is a directory (os error 21)"},
        {"damaged.png", "PNG decoding failed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto a = generate_image_thumb(local, "n", src(c.name).string());
        EXPECT_FALSE(a.ok);
        EXPECT_TRUE(a.error.starts_with(c.error)) << a.error;
        EXPECT_FALSE(fs::exists(tmp / "local"));  // no directory, not even a parent
    }
}

TEST_F(GenerateImageThumb, AnOlderThumbnailIsReplacedOnlyByAWholeNewOne) {
    write_png(src("a.png"), Picture::solid(10, 10, 1, 2, 3));
    fs::create_directories(local / "thumb");
    write_bytes(thumb("n"), {'o', 'l', 'd'});

    EXPECT_FALSE(generate_image_thumb(local, "n", src("missing.png").string()).ok);
    // A failing source leaves the earlier thumbnail's bytes as they were.
    EXPECT_EQ(read_bytes(thumb("n")), (std::vector<std::uint8_t>{'o', 'l', 'd'}));

    EXPECT_EQ(generate_ok(src("a.png"), "n").rgba, Picture::solid(10, 10, 1, 2, 3).rgba);

    // A write that cannot land (a directory holds the name) leaves no partial file behind.
    fs::create_directory(thumb("d"));
    const auto a = generate_image_thumb(local, "d", src("a.png").string());
    EXPECT_FALSE(a.ok);
    EXPECT_NE(a.error.find("(os error "), std::string::npos) << a.error;
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(local / "thumb")) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    // Only the directory that held the name and the earlier n.webp remain, so the failed write
    // left no other file.
    EXPECT_EQ(names, (std::vector<std::string>{"d.webp", "n.webp"}));
}
