/*
 * Computes the thumbnail size and resamples RGBA with a separable triangle filter. make_taps
 * precomputes, for each output column and each output row, the first source index, the tap count
 * and the normalised weights. resize_triangle filters each needed source row horizontally once in
 * premultiplied alpha and keeps those rows in a small ring. It then sums them vertically for every
 * output row and un-premultiplies the result back to bytes.
 */
#include "thumbs/image_resize.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace thumbs {

Size fit_within(Size source, std::uint32_t box) {
    // Only a picture that overflows the box is scaled, and both sides use the same factor. For
    // example, 1920x1080 in 480 gives a factor of 0.25, which yields 480x270.
    if (source.width <= box && source.height <= box) return source;
    const double factor = std::min(static_cast<double>(box) / source.width,
                                   static_cast<double>(box) / source.height);
    const auto side = [&](std::uint32_t v) {
        // A side that rounds to 0 is kept at 1, so 10000x1 becomes 480x1 rather than 480x0.
        return static_cast<std::uint32_t>(std::max<long long>(1, std::llround(v * factor)));
    };
    return {side(source.width), side(source.height)};
}

namespace {

// The source span and normalised weights of each output index along one axis.
struct Taps {
    std::vector<int> start;
    std::vector<int> count;
    std::vector<float> weights;  // `max_count` per output index
    int max_count = 0;
};

Taps make_taps(std::uint32_t src, std::uint32_t dst) {
    Taps t;
    const double scale = static_cast<double>(src) / dst;
    // When enlarging, the radius stays one source pixel, which is plain linear interpolation. When
    // shrinking 4:1 it is 4 source pixels, so every pixel under an output falls inside its
    // support.
    const double radius = std::max(1.0, scale);  // the triangle's support, widened when shrinking
    // Bounds every span and is the width of each output's slot in weights; a radius of 4 gives 9.
    t.max_count = static_cast<int>(std::ceil(radius)) * 2 + 1;
    t.start.resize(dst);
    t.count.resize(dst);
    t.weights.assign(std::size_t{dst} * t.max_count, 0.0f);
    for (std::uint32_t i = 0; i < dst; ++i) {
        // Pixel centres sit at half-integers. Output 0 of a 4:1 shrink centres on 2.0 and spans
        // source pixels 0 to 5.
        const double center = (i + 0.5) * scale;
        int lo = std::max(0, static_cast<int>(std::floor(center - radius)));
        int hi = std::min(static_cast<int>(src), static_cast<int>(std::ceil(center + radius)));
        double sum = 0;
        std::vector<double> w;
        for (int j = lo; j < hi; ++j) {
            // The weights fall linearly to 0 at the radius. Dividing by their sum below makes taps
            // cut off at an image edge still add up to 1.
            const double v = std::max(0.0, 1.0 - std::abs((j + 0.5 - center) / radius));
            w.push_back(v);
            sum += v;
        }
        // Trim zero weights at both ends so that loops stay short.
        int first = 0, last = static_cast<int>(w.size());
        while (first < last && w[first] == 0) ++first;
        while (last > first && w[last - 1] == 0) --last;
        if (first == last) {  // cannot happen for src >= 1, but keep the nearest pixel
            first = 0;
            last = 1;
            w.assign(1, 1.0);
            sum = 1.0;
        }
        t.start[i] = lo + first;
        t.count[i] = std::min(last - first, t.max_count);
        for (int k = 0; k < t.count[i]; ++k) {
            t.weights[std::size_t{i} * t.max_count + k] = static_cast<float>(w[first + k] / sum);
        }
    }
    return t;
}

std::uint8_t to_byte(float v) {
    // Rounds to the nearest value and clamps, since filtered and un-premultiplied values can stray
    // just outside 0 to 255.
    return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L));
}

}  // namespace

RgbaImage resize_triangle(const RgbaImage& source, Size target) {
    const std::uint32_t sw = source.width, sh = source.height, dw = target.width, dh = target.height;
    const Taps hx = make_taps(sw, dw);
    const Taps vy = make_taps(sh, dh);

    // Horizontally filtered source rows, premultiplied; only the rows the current output row
    // needs are kept, in a ring.
    const int ring_rows = vy.max_count + 1;
    std::vector<float> ring(std::size_t{static_cast<std::uint32_t>(ring_rows)} * dw * 4);
    std::vector<int> ring_holds(ring_rows, -1);
    std::vector<float> premul(std::size_t{sw} * 4);

    // Returns source row y filtered horizontally, reusing its slot when that slot still holds y.
    // One output row needs at most max_count consecutive rows, and with max_count + 1 slots these
    // land in distinct slots, so none evicts another.
    const auto filtered_row = [&](int y) -> const float* {
        float* out = &ring[std::size_t{static_cast<std::uint32_t>(y % ring_rows)} * dw * 4];
        if (ring_holds[y % ring_rows] == y) return out;
        ring_holds[y % ring_rows] = y;
        const std::uint8_t* row = source.pixels.data() + std::size_t{static_cast<std::uint32_t>(y)} * sw * 4;
        for (std::uint32_t x = 0; x < sw; ++x) {
            // Colour is scaled by alpha/255 before filtering while alpha stays in 0 to 255, so a
            // fully transparent pixel adds no colour.
            const float a = row[x * 4 + 3] * (1.0f / 255.0f);
            premul[x * 4 + 0] = row[x * 4 + 0] * a;
            premul[x * 4 + 1] = row[x * 4 + 1] * a;
            premul[x * 4 + 2] = row[x * 4 + 2] * a;
            premul[x * 4 + 3] = row[x * 4 + 3];
        }
        for (std::uint32_t i = 0; i < dw; ++i) {
            const float* w = &hx.weights[std::size_t{i} * hx.max_count];
            const float* p = &premul[std::size_t{static_cast<std::uint32_t>(hx.start[i])} * 4];
            float r = 0, g = 0, b = 0, al = 0;
            for (int k = 0; k < hx.count[i]; ++k, p += 4) {
                r += w[k] * p[0];
                g += w[k] * p[1];
                b += w[k] * p[2];
                al += w[k] * p[3];
            }
            out[i * 4 + 0] = r;
            out[i * 4 + 1] = g;
            out[i * 4 + 2] = b;
            out[i * 4 + 3] = al;
        }
        return out;
    };

    RgbaImage out;
    out.width = dw;
    out.height = dh;
    out.pixels.resize(std::size_t{dw} * dh * 4);
    std::vector<float> acc(std::size_t{dw} * 4);
    for (std::uint32_t y = 0; y < dh; ++y) {
        std::fill(acc.begin(), acc.end(), 0.0f);
        const float* w = &vy.weights[std::size_t{y} * vy.max_count];
        for (int k = 0; k < vy.count[y]; ++k) {
            const float* row = filtered_row(vy.start[y] + k);
            const float wk = w[k];
            for (std::size_t i = 0; i < acc.size(); ++i) acc[i] += wk * row[i];
        }
        std::uint8_t* dst = out.pixels.data() + std::size_t{y} * dw * 4;
        for (std::uint32_t x = 0; x < dw; ++x) {
            const float a = acc[x * 4 + 3];
            // Where no source alpha reaches the pixel, it becomes transparent black instead of
            // dividing by zero.
            if (a <= 0.0f) {
                dst[x * 4 + 0] = dst[x * 4 + 1] = dst[x * 4 + 2] = dst[x * 4 + 3] = 0;
                continue;
            }
            // Dividing by alpha/255 restores straight colour. For example, opaque red 255 weighted
            // half and half with a transparent pixel sums to 127.5 for both red and alpha, which
            // gives red 255 at alpha 128.
            const float unmul = 255.0f / a;
            dst[x * 4 + 0] = to_byte(acc[x * 4 + 0] * unmul);
            dst[x * 4 + 1] = to_byte(acc[x * 4 + 1] * unmul);
            dst[x * 4 + 2] = to_byte(acc[x * 4 + 2] * unmul);
            dst[x * 4 + 3] = to_byte(a);
        }
    }
    return out;
}

}  // namespace thumbs
