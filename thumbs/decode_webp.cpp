// WebP through libwebp; an animation gives its first frame on its canvas.
#include <webp/decode.h>
#include <webp/demux.h>

#include <memory>

#include "thumbs/decoders.h"

namespace thumbs::detail {

namespace {

std::string status_text(VP8StatusCode status) {
    switch (status) {
        case VP8_STATUS_OUT_OF_MEMORY: return "out of memory";
        case VP8_STATUS_INVALID_PARAM: return "invalid parameter";
        case VP8_STATUS_BITSTREAM_ERROR: return "the data is not a valid WebP bitstream";
        case VP8_STATUS_UNSUPPORTED_FEATURE: return "the file uses an unsupported feature";
        case VP8_STATUS_SUSPENDED: return "decoding was suspended";
        case VP8_STATUS_USER_ABORT: return "decoding was aborted";
        case VP8_STATUS_NOT_ENOUGH_DATA: return "the file is truncated";
        default: return "unknown error";
    }
}

Result<DecodedImage> fail(const std::string& why) {
    return Result<DecodedImage>::fail("WebP decoding failed: " + why);
}

// Decodes one bitstream into `rgba`, rows `stride` bytes apart.
VP8StatusCode decode_into(const std::uint8_t* data, std::size_t size, std::uint8_t* rgba, int width, int height,
                          int stride) {
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config)) return VP8_STATUS_INVALID_PARAM;
    config.output.colorspace = MODE_RGBA;
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = rgba;
    config.output.u.RGBA.stride = stride;
    config.output.u.RGBA.size = static_cast<std::size_t>(stride) * (height - 1) + static_cast<std::size_t>(width) * 4;
    const VP8StatusCode st = WebPDecode(data, size, &config);
    WebPFreeDecBuffer(&config.output);
    return st;
}

struct DemuxDeleter {
    void operator()(WebPDemuxer* d) const { WebPDemuxDelete(d); }
};

// The first frame of an animation is that frame drawn at its offset onto a transparent canvas
// (blending onto transparency leaves the frame's pixels as they are). Decoding it straight into
// the canvas needs one canvas, where libwebp's animation decoder keeps two more.
Result<DecodedImage> first_frame(const std::vector<std::uint8_t>& data) {
    const WebPData wd{data.data(), data.size()};
    std::unique_ptr<WebPDemuxer, DemuxDeleter> demux(WebPDemux(&wd));
    if (!demux) return fail("the animation could not be read");
    const auto cw = WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_WIDTH);
    const auto ch = WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_HEIGHT);
    WebPIterator frame;
    if (!WebPDemuxGetFrame(demux.get(), 1, &frame)) return fail("the animation has no frame");
    if (frame.x_offset < 0 || frame.y_offset < 0 || frame.width <= 0 || frame.height <= 0 ||
        static_cast<std::uint32_t>(frame.x_offset + frame.width) > cw ||
        static_cast<std::uint32_t>(frame.y_offset + frame.height) > ch) {
        WebPDemuxReleaseIterator(&frame);
        return fail("the first frame lies outside the canvas");
    }
    DecodedImage out = blank_image(cw, ch);
    std::uint8_t* at = out.image.pixels.data() + (std::size_t(frame.y_offset) * cw + frame.x_offset) * 4;
    const VP8StatusCode st = decode_into(frame.fragment.bytes, frame.fragment.size, at, frame.width, frame.height,
                                         static_cast<int>(cw * 4));
    WebPDemuxReleaseIterator(&frame);
    if (st != VP8_STATUS_OK) return fail(status_text(st));
    return out;
}

}  // namespace

Result<DecodedImage> decode_webp(const std::vector<std::uint8_t>& data) {
    WebPBitstreamFeatures features;
    if (auto st = WebPGetFeatures(data.data(), data.size(), &features); st != VP8_STATUS_OK) {
        return fail(status_text(st));
    }
    // For an animation the features give the canvas size, so the limit holds there too.
    if (auto e = decode_limit_error(static_cast<std::uint64_t>(features.width),
                                    static_cast<std::uint64_t>(features.height), 4)) {
        return Result<DecodedImage>::fail(*e);
    }
    if (features.has_animation) return first_frame(data);

    DecodedImage out = blank_image(static_cast<std::uint32_t>(features.width),
                                   static_cast<std::uint32_t>(features.height));
    const VP8StatusCode st = decode_into(data.data(), data.size(), out.image.pixels.data(), features.width,
                                         features.height, features.width * 4);
    if (st != VP8_STATUS_OK) return fail(status_text(st));
    return out;
}

}  // namespace thumbs::detail
