// A JPEG shrunk while it is decoded must make the thumbnail a full decode makes, whatever its shape.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "fixtures.h"
#include "thumbs/image_decode.h"
#include "thumbs/image_resize.h"
#include "thumbs/thumb_commands.h"

using namespace thumbs;
using namespace thumbs_test;

namespace {

// Colours running smoothly from top to bottom through four clearly different ones, over a gentle
// gradient across: in a picture of a few rows every row differs, so a row weighed wrongly shows.
Picture banded(std::uint32_t w, std::uint32_t h) {
    Picture p = Picture::solid(w, h, 0, 0, 0);
    const double stops[4][3] = {{220, 40, 40}, {40, 200, 60}, {50, 60, 210}, {230, 220, 60}};
    for (std::uint32_t y = 0; y < h; ++y) {
        const double t = h > 1 ? 3.0 * y / (h - 1) : 0;
        const int i = std::min(2, static_cast<int>(t));
        const double f = t - i;
        for (std::uint32_t x = 0; x < w; ++x) {
            std::uint8_t* px = &p.rgba[(std::size_t{y} * w + x) * 4];
            const double shade = 30.0 * x / w;
            for (int c = 0; c < 3; ++c)
                px[c] = static_cast<std::uint8_t>(
                    std::clamp(stops[i][c] * (1 - f) + stops[i + 1][c] * f - shade + 0.5, 0.0, 255.0));
        }
    }
    return p;
}

}  // namespace

TEST(JpegThumbnail, ShrinkingWhileDecodingMatchesAFullDecode) {
    struct Shape {
        std::uint32_t w, h;
    };
    // Thin ones, whose last block row or column is mostly the encoder's padding, and ordinary
    // ones that are shrunk by 1/2, 1/4 and 1/8.
    for (const Shape s : {Shape{4097, 3}, Shape{2000, 5}, Shape{3, 4097}, Shape{5000, 11}, Shape{1000, 700},
                          Shape{2000, 1500}, Shape{4000, 3001}, Shape{2001, 9}, Shape{1003, 2}, Shape{4100, 6}}) {
        SCOPED_TRACE(std::to_string(s.w) + "x" + std::to_string(s.h));
        TempDir tmp;
        const fs::path source = tmp / "picture.jpg";
        write_jpeg(source, banded(s.w, s.h));
        auto full = decode_image_file(source.string());
        ASSERT_TRUE(full) << full.error();
        const RgbaImage expected = resize_triangle(full->image, fit_within({s.w, s.h}));

        const auto answer = generate_image_thumb(tmp / "local", "note1", source.string());
        ASSERT_TRUE(answer.ok) << answer.error;
        const Picture got = read_webp(tmp / "local" / "thumb" / "note1.webp").picture;
        ASSERT_EQ(got.width, expected.width);
        ASSERT_EQ(got.height, expected.height);
        int worst = 0;
        for (std::size_t i = 0; i < got.rgba.size(); ++i)
            worst = std::max(worst, std::abs(got.rgba[i] - expected.pixels[i]));
        // A shrunk decode averages blocks of d by d before the resample: a few levels of difference.
        EXPECT_LE(worst, 6) << "largest channel difference";
    }
}
