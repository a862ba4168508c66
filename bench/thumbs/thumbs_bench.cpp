// Times generate_image_thumb on 4000x3000 pictures against vipsthumbnail making a 480-pixel
// lossless WebP of the same files. vipsthumbnail runs as a process, so its time includes its
// start-up; the tiny-file row shows about how much that is.
#include <png.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "thumbs/image_decode.h"
#include "thumbs/image_resize.h"
#include "thumbs/thumb_commands.h"
#include "thumbs/webp_encode.h"

// posix_spawnp gives the child this environment, so vipsthumbnail is looked up on the bench's
// PATH.
extern char** environ;

namespace fs = std::filesystem;

namespace {

// Seven timed runs follow one warm-up; the median is the fourth of the sorted seven.
constexpr int runs = 7;

// Something like a photo: smooth shading, edges and a little grain, so the codecs do real work.
std::vector<std::uint8_t> photo_like(std::uint32_t w, std::uint32_t h, bool alpha) {
    // Four bytes per pixel even without alpha, since both writers read RGBA rows.
    std::vector<std::uint8_t> px(std::size_t{w} * h * 4);
    // The fixed seed makes every run of the bench write the same pixels.
    std::mt19937 gen(42);
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            std::uint8_t* p = &px[(std::size_t{y} * w + x) * 4];
            // gen() % 9 - 4 gives grain from -4 to 4. The clamps keep each channel in 0..255, so a
            // red of 2 with grain -4 becomes 0.
            const int grain = static_cast<int>(gen() % 9) - 4;
            const bool ring = ((x / 97 + y / 61) % 7) == 0;
            p[0] = static_cast<std::uint8_t>(std::clamp(static_cast<int>(x * 255 / w) + grain, 0, 255));
            p[1] = static_cast<std::uint8_t>(std::clamp(static_cast<int>(y * 255 / h) + grain + (ring ? 60 : 0), 0, 255));
            p[2] = static_cast<std::uint8_t>(std::clamp(128 + static_cast<int>((x ^ y) & 63) + grain, 0, 255));
            const double dx = x - w / 2.0, dy = y - h / 2.0;
            // r is the distance from the centre over half the height, so the opaque part is a disc
            // h pixels wide. Beyond r = 1 alpha is 0, and between 0.875 and 1 it ramps: r = 0.95
            // gives 255 * 0.4 = 102.
            const double r = std::sqrt(dx * dx + dy * dy) / (h / 2.0);
            p[3] = !alpha ? 255 : r > 1.0 ? 0 : static_cast<std::uint8_t>(255 * std::min(1.0, (1.0 - r) * 8));
        }
    }
    return px;
}

void write_jpeg(const fs::path& file, std::uint32_t w, std::uint32_t h, const std::vector<std::uint8_t>& px) {
    std::FILE* f = std::fopen(file.c_str(), "wb");
    if (!f) throw std::runtime_error("cannot write " + file.string());
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    jpeg_stdio_dest(&c, f);
    c.image_width = w;
    c.image_height = h;
    c.input_components = 4;
    // JCS_EXT_RGBA, a libjpeg-turbo colour space, lets the encoder take the 4-byte rows as they
    // are and drop the alpha byte.
    c.in_color_space = JCS_EXT_RGBA;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 90, TRUE);
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < h) {
        // next_scanline moves on with each write. JSAMPROW is non-const, but the rows are only
        // read.
        JSAMPROW row = const_cast<JSAMPROW>(&px[std::size_t{c.next_scanline} * w * 4]);
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::fclose(f);
}

void write_png(const fs::path& file, std::uint32_t w, std::uint32_t h, const std::vector<std::uint8_t>& px) {
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    img.width = w;
    img.height = h;
    img.format = PNG_FORMAT_RGBA;
    if (!png_image_write_to_file(&img, file.c_str(), 0, px.data(), 0, nullptr)) {
        throw std::runtime_error(std::string("png write failed: ") + img.message);
    }
}

double ms_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// One untimed call, then the runs timed calls. The times are sorted and the middle one is taken,
// index 3 of 7. An exception from run ends the measurement and reaches main.
double median_ms(const std::function<void()>& run) {
    run();  // warm the caches and the page cache
    std::vector<double> t;
    for (int i = 0; i < runs; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        run();
        t.push_back(ms_since(t0));
    }
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}

void vipsthumbnail(const fs::path& in, const fs::path& out) {
    std::vector<std::string> args = {"vipsthumbnail", in.string(), "-s", "480", "-o", out.string() + "[lossless]"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid;
    if (posix_spawnp(&pid, "vipsthumbnail", nullptr, nullptr, argv.data(), environ) != 0) {
        throw std::runtime_error("vipsthumbnail cannot be started (Debian package libvips-tools)");
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("vipsthumbnail failed on " + in.string());
}

// Writes its output under local with the name "bench". A failed answer is turned into an exception
// so that the median stops at once.
void ours(const fs::path& local, const fs::path& in) {
    const auto a = thumbs::generate_image_thumb(local, "bench", in.string());
    if (!a.ok) throw std::runtime_error("generate_image_thumb failed: " + a.error);
}

// Where our time goes, one stage after another (no file written).
void print_stages(const fs::path& in) {
    thumbs::DecodeOptions opt;
    opt.fit_box = thumbs::thumb_box;
    double decode = 0, resize = 0, encode = 0;
    // Each stage is timed inside every run, but decode, resize and encode keep only the last of
    // the eight calls, while total is the median of the seven timed ones.
    const double total = median_ms([&] {
        auto t0 = std::chrono::steady_clock::now();
        auto d = thumbs::decode_image_file(in.string(), opt);
        decode = ms_since(t0);
        t0 = std::chrono::steady_clock::now();
        // The target size comes from fit_within applied to the source's full dimensions.
        auto small = thumbs::resize_triangle(d->image, thumbs::fit_within({d->source_width, d->source_height}));
        resize = ms_since(t0);
        t0 = std::chrono::steady_clock::now();
        auto bytes = thumbs::encode_webp_lossless(small);
        encode = ms_since(t0);
    });
    std::printf("    stages (last run): decode %.1f ms, resize %.1f ms, encode %.1f ms (median total %.1f ms)\n", decode,
                resize, encode, total);
}

}  // namespace

int main() {
    char tmpl[] = "/tmp/thumbs-bench-XXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    const fs::path dir = tmpl;
    int rc = 0;
    try {
        const std::uint32_t w = 4000, h = 3000;
        const fs::path jpeg = dir / "photo.jpg", png = dir / "alpha.png", tiny = dir / "tiny.png";
        write_jpeg(jpeg, w, h, photo_like(w, h, false));
        write_png(png, w, h, photo_like(w, h, true));
        // Sixteen RGBA pixels, all channels 200; with so little to do, this row measures mostly
        // process start-up.
        write_png(tiny, 4, 4, std::vector<std::uint8_t>(64, 200));
        std::printf("thumbnail of a 4000x3000 picture into 480x360 lossless WebP, median of %d runs\n", runs);
        std::printf("%-28s %12s %16s %8s\n", "source", "ours (ms)", "vipsthumbnail", "ratio");
        for (const auto& [label, file] : {std::pair{"JPEG 4000x3000", jpeg}, {"PNG 4000x3000 with alpha", png},
                                          {"PNG 4x4 (start-up cost)", tiny}}) {
            // Writes under dir/local on every run.
            const double a = median_ms([&] { ours(dir / "local", file); });
            const double b = median_ms([&] { vipsthumbnail(file, dir / "vips.webp"); });
            // The ratio is ours over vipsthumbnail: 120 ms against 240 ms prints 0.50.
            std::printf("%-28s %12.1f %16.1f %8.2f\n", label, a, b, a / b);
            // The tiny file gets no stage breakdown.
            if (file != tiny) print_stages(file);
        }
        std::printf("ratio = ours / vipsthumbnail (below 1: ours is faster)\n");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench failed: %s\n", e.what());
        rc = 1;
    }
    std::error_code ec;
    // A failed removal is left in ec instead of throwing.
    fs::remove_all(dir, ec);
    return rc;
}
