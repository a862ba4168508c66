/*
 * Table tests for the name and text helpers: which file names are plain, how an id drops its last
 * extension, which extensions map to an ImageFormat, and how invalid UTF-8 is found and replaced.
 */
#include <gtest/gtest.h>

#include "thumbs/image_decode.h"
#include "thumbs/thumb_names.h"

using namespace thumbs;
using namespace std::string_literals;

TEST(ThumbNameRule, PlainFileNamesPassAndEverythingElseIsRefused) {
    const struct {
        std::string name;
        bool plain;
    } cases[] = {
        {"5f0c2e1a-9b7d-4c3e-8f21-0a1b2c3d4e5f" "lq3x9k2", true},
        {"..a", true},
        {".hidden", true},
        {"a b", true},
        {"日本語", true},
        {"", false},
        {".", false},
        {"..", false},
        {"a/b", false},
        {"../../etc/passwd", false},
        {"..\\..\\x", false},
        {"C:evil", false},
        {"note:stream", false},
        {"a\0b"s, false},
        {"a\nb", false},
        {"tab\t", false},
        {"del\x7f", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_plain_file_name(c.name), c.plain) << c.name;
}

TEST(ThumbIds, NameWithoutItsLastExtension) {
    const struct {
        const char* name;
        const char* id;
    } cases[] = {
        {"a.webp", "a"}, {"a.b.webp", "a.b"}, {"x.", "x"}, {".webp", ".webp"}, {"plain", "plain"}, {"..x", "."},
    };
    for (const auto& c : cases) EXPECT_EQ(name_without_extension(c.name), c.id) << c.name;
}

TEST(ThumbImageFormat, ChosenByTheExtensionAloneIgnoringAsciiCase) {
    const struct {
        const char* file_name;
        std::optional<ImageFormat> format;
    } cases[] = {
        {"a.png", ImageFormat::png},   {"a.APNG", ImageFormat::png},  {"a.JPG", ImageFormat::jpeg},
        {"a.jpeg", ImageFormat::jpeg}, {"a.JfIf", ImageFormat::jpeg}, {"a.gif", ImageFormat::gif},
        {"a.WebP", ImageFormat::webp}, {"a.bmp", ImageFormat::bmp},   {"a.tar.png", ImageFormat::png},
        {"a.tiff", std::nullopt},      {"a.png.txt", std::nullopt},   {"png", std::nullopt},
        {".png", std::nullopt},        {"a.png.", std::nullopt},      {"a.jpg ", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto ext = extension_of(c.file_name);
        EXPECT_EQ(ext ? format_for_extension(*ext) : std::nullopt, c.format) << c.file_name;
    }
}

TEST(ThumbUtf8, InvalidSequencesAreFoundAndReplaced) {
    const struct {
        std::string text;
        bool valid;
        std::string replaced;
    } cases[] = {
        {"abc", true, "abc"},
        {"日本", true, "日本"},
        {"\xf0\x9f\x98\x80", true, "\xf0\x9f\x98\x80"},
        {"a\xffz", false, "a\xef\xbf\xbdz"},
        {"\xc0\xaf", false, "\xef\xbf\xbd\xef\xbf\xbd"},    // overlong "/"
        {"\xed\xa0\x80", false, "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},  // a surrogate
        {"\xe6\x97", false, "\xef\xbf\xbd\xef\xbf\xbd"},    // cut short
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_valid_utf8(c.text), c.valid) << c.text;
        EXPECT_EQ(valid_utf8(c.text), c.replaced) << c.text;
    }
}
