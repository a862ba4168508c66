// GIF through giflib, record by record: only the first frame is read, drawn onto a transparent
// canvas of the logical screen's size.
#include <gif_lib.h>

#include <cstdio>
#include <memory>

#include "thumbs/decoders.h"

namespace thumbs::detail {

namespace {

// giflib's input callback, reading from the FILE stored in UserData. A short count at end of file
// lets giflib report the error itself.
int read_from_file(GifFileType* gif, GifByteType* buf, int len) {
    auto* f = static_cast<std::FILE*>(gif->UserData);
    return static_cast<int>(std::fread(buf, 1, static_cast<std::size_t>(len), f));
}

// Closes the handle on every return path. The close status is ignored.
struct GifCloser {
    void operator()(GifFileType* g) const {
        int err = 0;
        DGifCloseFile(g, &err);
    }
};

// GifErrorString may return null for an unknown code.
std::string gif_error(int code) {
    const char* text = GifErrorString(code);
    return std::string("GIF decoding failed: ") + (text ? text : "unknown error");
}

}  // namespace

// Reads records until the first image descriptor and decodes only that frame. Extensions before it
// are read, and other record types are skipped.
Result<DecodedImage> decode_gif(std::FILE* file) {
    using R = Result<DecodedImage>;
    int err = 0;
    std::unique_ptr<GifFileType, GifCloser> gif(DGifOpen(file, read_from_file, &err));
    if (!gif) return R::fail(gif_error(err));

    // Each later graphics control extension overrides an earlier one. A block without the
    // transparency flag clears the index.
    int transparent = -1;  // from the graphic control block that precedes the frame
    for (;;) {
        GifRecordType type;
        if (DGifGetRecordType(gif.get(), &type) == GIF_ERROR) return R::fail(gif_error(gif->Error));
        if (type == TERMINATE_RECORD_TYPE) return R::fail("GIF decoding failed: the file holds no image");

        if (type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* block = nullptr;
            if (DGifGetExtension(gif.get(), &code, &block) == GIF_ERROR) return R::fail(gif_error(gif->Error));
            // block[0] is the block's length. Bit 0 of byte 1 flags transparency, and byte 4 holds
            // the transparent index.
            if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4) {
                transparent = (block[1] & 1) ? block[4] : -1;
            }
            // The remaining sub-blocks must be consumed so that the next record type is read at
            // the right place.
            while (block) {
                if (DGifGetExtensionNext(gif.get(), &block) == GIF_ERROR) return R::fail(gif_error(gif->Error));
            }
            continue;
        }
        if (type != IMAGE_DESC_RECORD_TYPE) continue;

        if (DGifGetImageDesc(gif.get()) == GIF_ERROR) return R::fail(gif_error(gif->Error));
        const GifImageDesc& desc = gif->Image;
        // A frame's local colour table takes precedence over the global one.
        const ColorMapObject* map = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
        if (!map) return R::fail("GIF decoding failed: the frame has no colour table");

        // A screen of 0 by 0 is taken to mean "as large as the frame".
        const long frame_right = long{desc.Left} + desc.Width, frame_bottom = long{desc.Top} + desc.Height;
        // For example, a 0-by-0 screen with a frame at Left 10 and Width 20 gives a canvas 30
        // wide.
        const long cw = gif->SWidth > 0 ? gif->SWidth : frame_right;
        const long ch = gif->SHeight > 0 ? gif->SHeight : frame_bottom;
        if (cw <= 0 || ch <= 0 || desc.Width <= 0 || desc.Height <= 0) {
            return R::fail("GIF decoding failed: the image has no pixels");
        }
        // The limit is checked before the canvas is allocated.
        if (auto e = decode_limit_error(static_cast<std::uint64_t>(cw), static_cast<std::uint64_t>(ch), 4)) {
            return R::fail(*e);
        }
        DecodedImage out = blank_image(static_cast<std::uint32_t>(cw), static_cast<std::uint32_t>(ch));
        std::vector<GifPixelType> line(static_cast<std::size_t>(desc.Width));

        // Clips rows and columns that fall outside the canvas. Transparent indices leave the
        // canvas pixel as blank_image set it. An index past the table's end becomes opaque black.
        const auto put_row = [&](long row) {
            const long y = desc.Top + row;
            if (y < 0 || y >= ch) return;
            std::uint8_t* dst = out.image.pixels.data() + static_cast<std::size_t>(y) * cw * 4;
            for (long i = 0; i < desc.Width; ++i) {
                const long x = desc.Left + i;
                if (x < 0 || x >= cw) continue;
                const int idx = line[static_cast<std::size_t>(i)];
                if (idx == transparent) continue;
                std::uint8_t* p = dst + x * 4;
                if (idx < map->ColorCount) {
                    p[0] = map->Colors[idx].Red;
                    p[1] = map->Colors[idx].Green;
                    p[2] = map->Colors[idx].Blue;
                } else {
                    p[0] = p[1] = p[2] = 0;
                }
                p[3] = 255;
            }
        };

        if (desc.Interlace) {
            // The four interlace passes start at rows 0, 4, 2 and 1 with steps of 8, 8, 4 and 2. A
            // frame 5 rows tall is read in the order 0, 4, 2, 1, 3.
            static constexpr int start[] = {0, 4, 2, 1}, step[] = {8, 8, 4, 2};
            for (int pass = 0; pass < 4; ++pass) {
                for (long row = start[pass]; row < desc.Height; row += step[pass]) {
                    if (DGifGetLine(gif.get(), line.data(), desc.Width) == GIF_ERROR) return R::fail(gif_error(gif->Error));
                    put_row(row);
                }
            }
        } else {
            for (long row = 0; row < desc.Height; ++row) {
                if (DGifGetLine(gif.get(), line.data(), desc.Width) == GIF_ERROR) return R::fail(gif_error(gif->Error));
                put_row(row);
            }
        }
        // Returns once the first frame is drawn, and the rest of the file is never read.
        return out;
    }
}

}  // namespace thumbs::detail
