// BMP layouts that place the pixels by the file header's offset rather than right after the
// palette: the thumbnail must show the pixels the file holds.
#include <gtest/gtest.h>

#include <functional>

#include "fixtures.h"
#include "thumbs/thumb_commands.h"

using namespace thumbs;
using namespace thumbs_test;

namespace {

constexpr std::uint32_t kW = 5, kH = 4;  // odd width: rows carry padding

// Eight colours whose every channel is 0 or full, so that any bit depth holds them exactly.
const std::uint8_t kColours[8][3] = {{0, 0, 0},     {255, 0, 0},   {0, 255, 0},   {0, 0, 255},
                                     {255, 255, 0}, {0, 255, 255}, {255, 0, 255}, {255, 255, 255}};

unsigned colour_at(std::uint32_t x, std::uint32_t y) { return (x + 3 * y) % 8; }

Picture expected_picture() {
    Picture p = Picture::solid(kW, kH, 0, 0, 0);
    for (std::uint32_t y = 0; y < kH; ++y)
        for (std::uint32_t x = 0; x < kW; ++x)
            std::copy_n(kColours[colour_at(x, y)], 3, p.rgba.begin() + (y * kW + x) * 4);
    return p;
}

struct Bytes {
    std::vector<std::uint8_t> b;
    void u8(unsigned v) { b.push_back(static_cast<std::uint8_t>(v)); }
    void u16(unsigned v) { u8(v & 0xff), u8(v >> 8); }
    void u32(std::uint32_t v) { u16(v & 0xffff), u16(v >> 16); }
    void fill(std::size_t n, std::uint8_t v) { b.insert(b.end(), n, v); }
};

// Pixel rows bottom-up, each padded to 4 bytes; `pixel` appends one pixel's bytes.
std::vector<std::uint8_t> rows(unsigned bytes_per_pixel, const std::function<void(Bytes&, unsigned)>& pixel) {
    Bytes out;
    for (std::uint32_t y = kH; y-- > 0;) {
        for (std::uint32_t x = 0; x < kW; ++x) pixel(out, colour_at(x, y));
        out.fill((4 - kW * bytes_per_pixel % 4) % 4, 0);
    }
    return out.b;
}

// File header, info header, `between` (masks, palette, gap) and the pixels at the offset after it.
std::vector<std::uint8_t> bmp_file(const std::vector<std::uint8_t>& info, const std::vector<std::uint8_t>& between,
                                   const std::vector<std::uint8_t>& pixels) {
    Bytes f;
    const std::uint32_t offset = static_cast<std::uint32_t>(14 + info.size() + between.size());
    f.u8('B'), f.u8('M'), f.u32(offset + static_cast<std::uint32_t>(pixels.size())), f.u32(0), f.u32(offset);
    f.b.insert(f.b.end(), info.begin(), info.end());
    f.b.insert(f.b.end(), between.begin(), between.end());
    f.b.insert(f.b.end(), pixels.begin(), pixels.end());
    return f.b;
}

std::vector<std::uint8_t> windows_header(unsigned bits, std::uint32_t compression, std::uint32_t colours_used) {
    Bytes h;
    h.u32(40), h.u32(kW), h.u32(kH), h.u16(1), h.u16(bits), h.u32(compression), h.u32(0), h.u32(2835), h.u32(2835);
    h.u32(colours_used), h.u32(0);
    return h.b;
}

std::vector<std::uint8_t> core_header(unsigned bits) {
    Bytes h;
    h.u32(12), h.u16(kW), h.u16(kH), h.u16(1), h.u16(bits);
    return h.b;
}

// Our eight colours as palette entries (BGR, plus a reserved byte unless OS/2 1.x), then
// `extra` entries of a colour no pixel uses.
std::vector<std::uint8_t> palette(unsigned entry_size, unsigned extra = 0) {
    Bytes p;
    for (unsigned i = 0; i < 8 + extra; ++i) {
        const std::uint8_t* c = i < 8 ? kColours[i] : kColours[0];
        p.u8(i < 8 ? c[2] : 0x40), p.u8(i < 8 ? c[1] : 0x80), p.u8(i < 8 ? c[0] : 0xc0);
        if (entry_size == 4) p.u8(0);
    }
    return p.b;
}

std::vector<std::uint8_t> joined(std::vector<std::uint8_t> a, const std::vector<std::uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::vector<std::uint8_t> rgb565_masks() {
    Bytes m;
    m.u32(0xf800), m.u32(0x07e0), m.u32(0x001f);
    return m.b;
}

void rgb565(Bytes& out, unsigned i) {
    const std::uint8_t* c = kColours[i];
    out.u16((c[0] ? 0xf800u : 0) | (c[1] ? 0x07e0u : 0) | (c[2] ? 0x001fu : 0));
}

void index8(Bytes& out, unsigned i) { out.u8(i); }

struct Layout {
    const char* name;
    std::vector<std::uint8_t> bytes;
};

}  // namespace

TEST(BmpThumbnail, PixelsComeFromTheHeadersOffset) {
    const std::vector<std::uint8_t> gap(100, 0xab);
    const Layout layouts[] = {
        // 16 bits with bit masks and a palette no pixel uses (palettes are only for up to 8 bits).
        {"rgb16-565-palette", bmp_file(windows_header(16, 3, 256), joined(rgb565_masks(), palette(4, 248)),
                                       rows(2, rgb565))},
        // The same without masks: 5-5-5, the default of 16 bits.
        {"rgb16-555-palette", bmp_file(windows_header(16, 0, 8), palette(4), rows(2, [](Bytes& o, unsigned i) {
                                           const std::uint8_t* c = kColours[i];
                                           o.u16((c[0] ? 0x7c00u : 0) | (c[1] ? 0x03e0u : 0) | (c[2] ? 0x001fu : 0));
                                       }))},
        {"rgb24-palette", bmp_file(windows_header(24, 0, 8), palette(4), rows(3, [](Bytes& o, unsigned i) {
                                       o.u8(kColours[i][2]), o.u8(kColours[i][1]), o.u8(kColours[i][0]);
                                   }))},
        // 8 bits, a whole palette and then a gap before the pixels.
        {"pal8-gap", bmp_file(windows_header(8, 0, 0), joined(palette(4, 248), gap), rows(1, index8))},
        // 8 bits, a short palette that says its length, and a gap.
        {"pal8-short-gap", bmp_file(windows_header(8, 0, 8), joined(palette(4), gap), rows(1, index8))},
        // OS/2 1.x: 8 bits with a palette shorter than 256 entries, its length only told by the offset.
        {"os2-pal8-short", bmp_file(core_header(8), palette(3), rows(1, index8))},
        {"os2-pal4-short", bmp_file(core_header(4), palette(3), [] {
             Bytes out;
             for (std::uint32_t y = kH; y-- > 0;) {
                 for (std::uint32_t x = 0; x < kW; x += 2)
                     out.u8(colour_at(x, y) << 4 | (x + 1 < kW ? colour_at(x + 1, y) : 0));
                 out.fill(1, 0);  // 3 bytes of 5 pixels, padded to 4
             }
             return out.b;
         }())},
        // A palette length past any file's: the loader would reserve it whole before reading.
        {"pal8-huge-colour-count", bmp_file(windows_header(8, 0, 0xfffffff0u), palette(4, 248), rows(1, index8))},
        // The plain layout stays as it was.
        {"pal8-plain", bmp_file(windows_header(8, 0, 0), palette(4, 248), rows(1, index8))},
    };
    const Picture expected = expected_picture();
    for (const auto& l : layouts) {
        SCOPED_TRACE(l.name);
        TempDir tmp;
        const fs::path source = tmp / (std::string(l.name) + ".bmp");
        write_bytes(source, l.bytes);
        const auto answer = generate_image_thumb(tmp / "local", "note1", source.string());
        ASSERT_TRUE(answer.ok) << answer.error;
        const auto got = read_webp(tmp / "local" / "thumb" / "note1.webp").picture;
        ASSERT_EQ(got.width, kW);
        ASSERT_EQ(got.height, kH);
        int wrong = 0;
        std::string first;
        for (std::uint32_t y = 0; y < kH; ++y) {
            for (std::uint32_t x = 0; x < kW; ++x) {
                if (std::equal(got.at(x, y), got.at(x, y) + 4, expected.at(x, y))) continue;
                if (!wrong++) {
                    first = "first at " + std::to_string(x) + "," + std::to_string(y) + ":";
                    for (int c = 0; c < 4; ++c) first += " " + std::to_string(got.at(x, y)[c]);
                }
            }
        }
        EXPECT_EQ(wrong, 0) << "pixels wrong, " << first;
    }
}
