// Serving the embedded page files: lookup, fallbacks, decompression and the stored hashes.
#include <brotli/encode.h>
#include <glib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>

#include "config/page_assets.h"
#include "platform/asset_table.h"

namespace {

// Compresses at quality 5 into a buffer sized by the encoder's worst-case bound plus slack. The
// buffer is then trimmed to the length the encoder writes back through `size`. A failed encode
// fails the current test but still returns the buffer.
std::vector<std::uint8_t> compress(const std::string& text) {
    size_t size = BrotliEncoderMaxCompressedSize(text.size()) + 16;
    std::vector<std::uint8_t> out(size);
    EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                                      reinterpret_cast<const std::uint8_t*>(text.data()), &size, out.data()));
    out.resize(size);
    return out;
}

// A small table of its own: sorted keys, as the generator writes them.
struct Fixture {
    std::map<std::string, std::vector<std::uint8_t>> data;
    std::vector<platform::EmbeddedAsset> files;
    // Rebuilds `files` as pointers into the byte vectors of `data`, in the map's sorted key order.
    // Call it only after `data` is filled, and keep the fixture alive while the returned table is
    // in use, because its entries point into it.
    platform::AssetTable table() {
        files.clear();
        for (auto& [k, v] : data) files.push_back({k, v.data(), v.size()});
        return {files, {}};
    }
};

std::string text_of(const std::optional<platform::ServedPageFile>& f) {
    return f ? std::string(f->bytes.begin(), f->bytes.end()) : "<none>";
}

// The cases show "/docs" served as its own key even though "/docs/index.html" exists. "/about" and
// "/about/" reach "/about.html", and "%20" is decoded to a space. Any other path falls back to
// "/index.html", as does a key whose bytes fail to decompress.
TEST(PageFiles, LookupAndFallbacksInOrder) {
    Fixture fx;
    fx.data["/index.html"] = compress("index");
    fx.data["/about.html"] = compress("about");
    fx.data["/docs/index.html"] = compress("docs");
    fx.data["/docs"] = compress("docs-file");
    fx.data["/a b.js"] = compress("spaced");
    fx.data["/broken.js"] = {1, 2, 3, 4, 5};  // not Brotli
    auto table = fx.table();

    struct Case {
        const char* path;
        const char* served_key;
        const char* body;
    } cases[] = {
        {"/", "/index.html", "index"},
        {"", "/index.html", "index"},
        {"/about", "/about.html", "about"},
        {"/about/", "/about.html", "about"},  // one trailing slash dropped
        {"/docs", "/docs", "docs-file"},      // the path itself comes first
        {"/docs/", "/docs", "docs-file"},
        {"/nothing/here", "/index.html", "index"},
        {"/a%20b.js", "/a b.js", "spaced"},
        {"/broken.js", "/index.html", "index"},  // data that do not decompress count as missing
    };
    for (const Case& c : cases) {
        auto f = platform::serve_page_file(table, c.path);
        ASSERT_TRUE(f) << c.path;
        EXPECT_EQ(f->key, c.served_key) << c.path;
        EXPECT_EQ(text_of(f), c.body) << c.path;
    }
    // The content type follows the served key, not the request. "/docs" has no extension, while
    // "/x" falls back to the index page and is therefore text/html.
    EXPECT_EQ(platform::serve_page_file(table, "/docs")->content_type, "application/octet-stream");
    EXPECT_EQ(platform::serve_page_file(table, "/x")->content_type, "text/html");
}

// Without "/index.html" there is no fallback, so a missing path yields nothing from either the
// serving call or the raw lookup.
TEST(PageFiles, NothingWithoutIndex) {
    Fixture fx;
    fx.data["/app.js"] = compress("js");
    EXPECT_FALSE(platform::serve_page_file(fx.table(), "/missing"));
    EXPECT_FALSE(platform::lookup_asset(fx.table(), "/missing"));
}

// 200000 varied letters check that decompression returns the whole output rather than a truncated
// prefix.
TEST(PageFiles, LargeFileDecompressesWhole) {
    std::string big;
    for (int i = 0; i < 200000; ++i) big += static_cast<char>('a' + (i * 7919) % 26);
    Fixture fx;
    fx.data["/index.html"] = compress(big);
    auto bytes = platform::lookup_asset(fx.table(), "/index.html");
    ASSERT_TRUE(bytes);
    EXPECT_EQ(std::string(bytes->begin(), bytes->end()), big);
}

TEST(EmbeddedPage, RootWithQueryAndFavicon) {
    auto table = config::embedded_page_files();
    auto root = platform::serve_page_file(table, "/");
    ASSERT_TRUE(root);
    EXPECT_EQ(root->key, "/index.html");
    EXPECT_EQ(root->content_type, "text/html");

    // The served favicon must equal the file in the page's public folder byte for byte and carry
    // an image/png type.
    std::ifstream in(std::string(PINORA_SOURCE_DIR) + "/page/public/favicon.png", std::ios::binary);
    std::vector<std::uint8_t> favicon{std::istreambuf_iterator<char>(in), {}};
    auto served = platform::serve_page_file(table, "/favicon.png");
    ASSERT_TRUE(served);
    EXPECT_EQ(served->bytes, favicon);
    EXPECT_EQ(served->content_type, "image/png");
}

// Recomputes each script's SHA-256 with GLib, base64-encodes it and wraps it as 'sha256-…'. The
// stored hashes must match in the order the scripts appear in the table. Each is 53 characters: 8
// for the "'sha256-" prefix, 44 for the base64 of 32 bytes and 1 for the closing quote.
TEST(EmbeddedPage, EveryScriptHashMatchesItsFile) {
    auto table = config::embedded_page_files();
    std::vector<std::string> expected;
    for (const auto& f : table.files) {
        if (!f.key.ends_with(".js")) continue;
        auto bytes = platform::lookup_asset(table, f.key);
        ASSERT_TRUE(bytes);
        gsize len = 32;
        guint8 digest[32];
        GChecksum* sum = g_checksum_new(G_CHECKSUM_SHA256);
        g_checksum_update(sum, bytes->data(), bytes->size());
        g_checksum_get_digest(sum, digest, &len);
        g_checksum_free(sum);
        gchar* b64 = g_base64_encode(digest, len);
        expected.push_back(std::string("'sha256-") + b64 + "'");
        g_free(b64);
    }
    ASSERT_FALSE(expected.empty());
    ASSERT_EQ(table.script_hashes.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(table.script_hashes[i], expected[i]);
        EXPECT_EQ(table.script_hashes[i].size(), 53u);
    }
}

// Each window compiles the scripts anew: a script with any character beyond ASCII is kept as
// 16-bit text, and a module graph is resolved again in every window.
TEST(EmbeddedPage, OneClassicAsciiScript) {
    auto table = config::embedded_page_files();
    int scripts = 0;
    for (const auto& f : table.files) {
        if (!f.key.ends_with(".js")) continue;
        ++scripts;
        auto bytes = platform::lookup_asset(table, f.key);
        ASSERT_TRUE(bytes);
        // Any byte above 0x7f fails the check, and the message reports its offset within the file.
        auto wide = std::find_if(bytes->begin(), bytes->end(), [](std::uint8_t b) { return b > 0x7f; });
        EXPECT_EQ(wide, bytes->end()) << f.key << " has a byte beyond ASCII at " << (wide - bytes->begin());
    }
    EXPECT_GT(scripts, 0);
    auto index = platform::lookup_asset(table, "/index.html");
    ASSERT_TRUE(index);
    std::string html(index->begin(), index->end());
    // The index page must load no module in any of these forms, and exactly one script file may be
    // embedded.
    EXPECT_EQ(html.find("modulepreload"), std::string::npos);
    EXPECT_EQ(html.find("type=\"module\""), std::string::npos);
    EXPECT_EQ(html.find("import("), std::string::npos);
    EXPECT_EQ(scripts, 1);
}

}  // namespace
