#pragma once
// Pictures and files that the thumbnail tests make for themselves.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace thumbs_test {

namespace fs = std::filesystem;

struct Picture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;  // 4 bytes per pixel, straight alpha

    static Picture solid(std::uint32_t w, std::uint32_t h, std::uint8_t r, std::uint8_t g, std::uint8_t b,
                         std::uint8_t a = 255);
    // Pseudo-random colours; with alpha, a share of the pixels is fully transparent (with colours
    // of their own) and a share half transparent.
    static Picture noise(std::uint32_t w, std::uint32_t h, unsigned seed, bool alpha);
    const std::uint8_t* at(std::uint32_t x, std::uint32_t y) const { return &rgba[(std::size_t{y} * width + x) * 4]; }
};

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const fs::path& path() const { return path_; }
    fs::path operator/(const std::string& name) const { return path_ / name; }

private:
    fs::path path_;
};

std::vector<std::uint8_t> read_bytes(const fs::path& file);
void write_bytes(const fs::path& file, const std::vector<std::uint8_t>& bytes);

// PNG of any colour type and depth; `samples` are the rows packed as PNG stores them (16-bit
// samples big-endian). `palette` is RGB triples, `trns` the palette's alpha values.
void write_png(const fs::path& file, std::uint32_t w, std::uint32_t h, int color_type, int bit_depth,
               const std::vector<std::uint8_t>& samples, const std::vector<std::uint8_t>& palette = {},
               const std::vector<std::uint8_t>& trns = {});
void write_png(const fs::path& file, const Picture& p);  // 8-bit RGBA
void write_jpeg(const fs::path& file, const Picture& p, int quality = 95);  // alpha dropped
void write_bmp(const fs::path& file, const Picture& p);                     // 24-bit, alpha dropped
void write_webp(const fs::path& file, const Picture& p);                    // lossless, exact
void write_animated_webp(const fs::path& file, const std::vector<Picture>& frames);
// An animation whose first frame covers only part of the canvas, at (x, y) (even numbers).
void write_webp_offset_frames(const fs::path& file, std::uint32_t canvas_w, std::uint32_t canvas_h,
                              const std::vector<Picture>& frames, int x, int y);
// GIF frames as palette indices over the whole screen; `palette` RGB triples.
void write_gif(const fs::path& file, std::uint32_t w, std::uint32_t h, const std::vector<std::uint8_t>& palette,
               const std::vector<std::vector<std::uint8_t>>& frames, int transparent_index = -1);

// One frame of fw by fh at (left, top) on a larger screen, optionally interlaced.
void write_gif_frame(const fs::path& file, std::uint32_t w, std::uint32_t h, const std::vector<std::uint8_t>& palette,
                     std::uint32_t left, std::uint32_t top, std::uint32_t fw, std::uint32_t fh,
                     const std::vector<std::uint8_t>& indices, bool interlaced);
// An animated PNG: the first frame is the default image, the later ones follow in fdAT chunks.
void write_apng(const fs::path& file, const std::vector<Picture>& frames);

struct WebpInfo {
    Picture picture;
    bool lossless = false;
    bool has_alpha = false;
};
WebpInfo read_webp(const fs::path& file);

}  // namespace thumbs_test
