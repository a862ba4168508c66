/*
 * Opens an image file, picks the decoder from its file name's extension alone, and hands that
 * decoder either the open stdio stream (PNG, JPEG, GIF) or the whole file read into memory (WebP,
 * BMP). decode_limit_error is the shared size check applied to header dimensions, and the
 * in-memory formats are also bounded by the file's size before it is read. Every failure comes
 * back as display text in a Result.
 */
#include "thumbs/image_decode.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <memory>

#include "platform/file_io.h"
#include "thumbs/decoders.h"
#include "thumbs/os_error.h"
#include "thumbs/thumb_names.h"

namespace thumbs {

std::optional<ImageFormat> format_for_extension(std::string_view extension) {
    std::string e(extension);
    // Only ASCII A to Z are folded, so "JPG" matches while any other byte, such as part of a UTF-8
    // sequence, passes through unchanged.
    std::transform(e.begin(), e.end(), e.begin(), [](unsigned char c) {
        return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : static_cast<char>(c);
    });
    if (e == "png" || e == "apng") return ImageFormat::png;
    if (e == "jpg" || e == "jpeg" || e == "jfif") return ImageFormat::jpeg;
    if (e == "gif") return ImageFormat::gif;
    if (e == "webp") return ImageFormat::webp;
    if (e == "bmp") return ImageFormat::bmp;
    return std::nullopt;
}

std::optional<std::string> decode_limit_error(std::uint64_t width, std::uint64_t height,
                                              std::uint64_t bytes_per_pixel) {
    // A zero side is refused first, since its product of 0 would otherwise pass as fitting.
    if (width == 0 || height == 0) return std::string("The image has no pixels (width or height is 0)");
    // Our decoders always fill an RGBA buffer of 4 bytes per pixel, so that bounds memory too.
    const unsigned __int128 bytes = static_cast<unsigned __int128>(width) * height *
                                    std::max<std::uint64_t>(bytes_per_pixel, 4);
    // The product is taken in 128 bits, so no pair of 64-bit sides can wrap it, and fewer than 4
    // bytes per pixel count as 4. For example, 16384 x 8192 x 4 is exactly 536870912 and passes,
    // while one more row fails.
    if (bytes > max_decoded_bytes) {
        return "Image too large: " + std::to_string(width) + "x" + std::to_string(height) +
               " pixels would need more than the limit of " + std::to_string(max_decoded_bytes) +
               " bytes of decoded pixel data";
    }
    return std::nullopt;
}

namespace {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

Result<std::vector<std::uint8_t>> read_whole(int fd, std::uint64_t size) {
    using R = Result<std::vector<std::uint8_t>>;
    // Compressed data larger than the decoded limit cannot make a picture that fits it.
    auto too_large = [] {
        return R::fail("Image too large: the file holds more than the limit of " +
                       std::to_string(max_decoded_bytes) + " bytes");
    };
    if (size > max_decoded_bytes) return too_large();
    // A file that shrank meanwhile: what is there is decoded.
    std::vector<std::uint8_t> data;
    // The fstat size may be stale, so the read is capped at the same limit, and an EFBIG from it
    // gets the same too-large text.
    if (int err = platform::read_to_end(fd, data, max_decoded_bytes))
        return err == EFBIG ? too_large() : R::fail(os_error_text(err));
    return data;
}

}  // namespace

Result<DecodedImage> decode_image_file(const std::string& path, const DecodeOptions& options) {
    using R = Result<DecodedImage>;
    // c_str() would end the path at an embedded NUL and open a different file, so such a path is
    // refused.
    if (path.find('\0') != std::string::npos) return R::fail("the path holds a NUL character");

    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return R::fail(os_error_text(errno));
    // The FILE takes ownership of fd, so from here on FilePtr's fclose closes it. Only when fdopen
    // fails is fd closed by hand, with errno saved first because close may change it.
    FilePtr file(::fdopen(fd, "rb"));
    if (!file) {
        const int err = errno;
        ::close(fd);
        return R::fail(os_error_text(err));
    }
    struct stat st;
    // fstat on the open descriptor checks the very file being read. A directory can be opened
    // read-only, hence the explicit EISDIR.
    if (::fstat(fd, &st) != 0) return R::fail(os_error_text(errno));
    if (S_ISDIR(st.st_mode)) return R::fail(os_error_text(EISDIR));

    const auto name = std::filesystem::path(path).filename().string();
    const auto ext = extension_of(name);
    if (!ext) return R::fail("The image format could not be determined: the file name has no extension");
    const auto format = format_for_extension(*ext);
    if (!format) {
        return R::fail("The file extension \"" + valid_utf8(*ext) +
                       "\" does not name a supported image format");
    }

    switch (*format) {
        case ImageFormat::png: return detail::decode_png(file.get());
        case ImageFormat::jpeg: return detail::decode_jpeg(file.get(), options);
        case ImageFormat::gif: return detail::decode_gif(file.get());
        case ImageFormat::webp:
        case ImageFormat::bmp: {
            // A negative st_size counts as 0; read_whole reads the same descriptor that the FILE
            // wraps.
            auto data = read_whole(fd, static_cast<std::uint64_t>(std::max<off_t>(st.st_size, 0)));
            if (!data) return R::fail(data.error());
            if (*format == ImageFormat::webp) return detail::decode_webp(data.value());
            return detail::decode_bmp(std::move(data.value()));
        }
    }
    return R::fail("unsupported image format");
}

}  // namespace thumbs
