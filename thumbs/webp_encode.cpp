/*
 * Encodes an RGBA image as lossless WebP in memory through libwebp's advanced API. The steps are:
 * set up the config, import the pixels into a WebPPicture, encode through a WebPMemoryWriter, then
 * copy the bytes out. The picture is freed on every path after WebPPictureInit succeeds, and the
 * writer is cleared after encoding whether it succeeds or fails. Each failure becomes "WebP
 * encoding failed: " followed by a text from the library's error code.
 */
#include "thumbs/webp_encode.h"

#include <webp/encode.h>

namespace thumbs {

namespace {

const char* encode_error_text(WebPEncodingError e) {
    switch (e) {
        case VP8_ENC_ERROR_OUT_OF_MEMORY: return "out of memory";
        case VP8_ENC_ERROR_BITSTREAM_OUT_OF_MEMORY: return "out of memory for the bitstream";
        case VP8_ENC_ERROR_NULL_PARAMETER: return "missing parameter";
        case VP8_ENC_ERROR_INVALID_CONFIGURATION: return "invalid configuration";
        case VP8_ENC_ERROR_BAD_DIMENSION: return "the picture is too large or empty";
        // The two partition overflow codes share one text.
        case VP8_ENC_ERROR_PARTITION0_OVERFLOW:
        case VP8_ENC_ERROR_PARTITION_OVERFLOW: return "partition overflow";
        case VP8_ENC_ERROR_BAD_WRITE: return "the output could not be written";
        case VP8_ENC_ERROR_FILE_TOO_BIG: return "the output is too big";
        case VP8_ENC_ERROR_USER_ABORT: return "aborted";
        default: return "unknown error";
    }
}

Result<std::vector<std::uint8_t>> fail(const char* why) {
    return Result<std::vector<std::uint8_t>>::fail(std::string("WebP encoding failed: ") + why);
}

}  // namespace

Result<std::vector<std::uint8_t>> encode_webp_lossless(const RgbaImage& image) {
    WebPConfig config;
    // Preset 1 of 0..9: the encode holds up the event loop. On a 480x318 photo it took 18 ms
    // against 64 ms for preset 4, for a file 2.5 % larger.
    if (!WebPConfigInit(&config) || !WebPConfigLosslessPreset(&config, 1)) return fail("library version mismatch");
    config.exact = 1;
    if (!WebPValidateConfig(&config)) return fail("invalid configuration");

    WebPPicture picture;
    // The init calls return false when the linked libwebp does not match the header's ABI version,
    // hence that text.
    if (!WebPPictureInit(&picture)) return fail("library version mismatch");
    picture.use_argb = 1;
    picture.width = static_cast<int>(image.width);
    picture.height = static_cast<int>(image.height);
    // The stride is width × 4 bytes, so rows must be packed with no padding and pixels must hold
    // at least width × height × 4 bytes.
    if (!WebPPictureImportRGBA(&picture, image.pixels.data(), static_cast<int>(image.width * 4))) {
        const auto err = picture.error_code;
        WebPPictureFree(&picture);
        return fail(encode_error_text(err));
    }

    WebPMemoryWriter writer;
    WebPMemoryWriterInit(&writer);
    picture.writer = WebPMemoryWrite;
    picture.custom_ptr = &writer;
    const int ok = WebPEncode(&config, &picture);
    // The error code is read before WebPPictureFree so that it comes from the picture as the
    // encode left it.
    const auto err = picture.error_code;
    WebPPictureFree(&picture);
    if (!ok) {
        WebPMemoryWriterClear(&writer);
        return fail(encode_error_text(err));
    }
    // The bytes are copied out because WebPMemoryWriterClear releases the writer's buffer.
    std::vector<std::uint8_t> bytes(writer.mem, writer.mem + writer.size);
    WebPMemoryWriterClear(&writer);
    return bytes;
}

}  // namespace thumbs
