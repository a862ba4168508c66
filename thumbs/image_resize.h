#pragma once
// The thumbnail size rule and the triangle-filter resample.
#include <cstdint>

#include "thumbs/image_decode.h"

namespace thumbs {

inline constexpr std::uint32_t thumb_box = 480;

struct Size {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    friend bool operator==(const Size&, const Size&) = default;
};

// A picture wider or higher than the box is scaled by the smaller of box/width and box/height,
// each side rounded half away from zero and kept at least 1; a picture that fits keeps its size.
Size fit_within(Size source, std::uint32_t box = thumb_box);

// Resamples to `target` with a triangle (linear) filter widened to the scale, so that every
// source pixel contributes when shrinking. Colour is weighted by alpha, so the colours of
// transparent pixels never bleed into visible ones.
RgbaImage resize_triangle(const RgbaImage& source, Size target);

}  // namespace thumbs
