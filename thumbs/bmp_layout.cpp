#include "thumbs/bmp_layout.h"

#include <algorithm>
#include <cstddef>

namespace thumbs::detail {

namespace {

constexpr std::size_t kFileHeader = 14;
constexpr std::uint32_t kBitfields = 3, kAlphaBitfields = 6;

std::uint32_t u32le(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}
std::uint16_t u16le(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
void put_u32le(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

}  // namespace

void place_bmp_pixels_after_palette(std::vector<std::uint8_t>& data) {
    if (data.size() < kFileHeader + 16) return;
    const std::uint32_t header_size = u32le(&data[14]);
    // Both OS/2 1.x and 2.x short headers leave the palette's length unsaid: 2^bits entries.
    const bool core = header_size == 12;
    const bool has_colours_used = header_size >= 40;
    const std::size_t bits_at = kFileHeader + (core ? 10 : 14);
    const std::size_t header_end = kFileHeader + header_size;
    if (header_end > data.size()) return;
    const unsigned bits = u16le(&data[bits_at]);
    const std::uint32_t compression = header_size >= 20 ? u32le(&data[kFileHeader + 16]) : 0;
    // A Windows 3 header keeps its bit masks after itself; the later ones hold them inside.
    std::size_t palette_start = header_end;
    if (header_size == 40 && compression == kBitfields) palette_start += 12;
    if (header_size == 40 && compression == kAlphaBitfields) palette_start += 16;
    const std::size_t offset = u32le(&data[10]);
    const std::size_t entry = core ? 3 : 4;
    const std::size_t entries = bits >= 1 && bits <= 8 ? std::size_t{1} << bits : 0;  // what the loader reads
    const std::size_t wanted_offset = palette_start + entries * entry;
    std::size_t declared = entries;
    if (has_colours_used) {
        const std::uint32_t used = u32le(&data[kFileHeader + 32]);
        if (used != 0) declared = std::min<std::size_t>(used, entries);
    }
    // The loader reserves the palette the header claims before it reads a byte of it, however
    // long: it gets the length it will be handed.
    if (has_colours_used) put_u32le(&data[kFileHeader + 32], static_cast<std::uint32_t>(entries));
    if (offset < palette_start || offset > data.size()) {
        // No place for pixels: point at where the loader reads them anyway.
        put_u32le(&data[10], static_cast<std::uint32_t>(wanted_offset));
        return;
    }
    const std::size_t present = std::min(declared, (offset - palette_start) / entry);  // before the pixels
    if (offset == wanted_offset && present == entries) return;

    std::vector<std::uint8_t> palette(entries * entry, 0);  // entries the file lacks are black
    std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(palette_start), present * entry, palette.begin());
    data.erase(data.begin() + static_cast<std::ptrdiff_t>(palette_start),
               data.begin() + static_cast<std::ptrdiff_t>(offset));
    data.insert(data.begin() + static_cast<std::ptrdiff_t>(palette_start), palette.begin(), palette.end());
    put_u32le(&data[10], static_cast<std::uint32_t>(wanted_offset));
    put_u32le(&data[2], static_cast<std::uint32_t>(data.size()));
}

}  // namespace thumbs::detail
