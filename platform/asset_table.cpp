/*
 * Serves embedded, Brotli-compressed files by key. Lookups rely on the table's files being sorted
 * by key. serve_page_file turns a request path into a key, trying a short list of candidates and
 * ending with the root index.html. lookup_asset finds and decompresses each candidate, and
 * content_type_for labels the bytes by extension, then by their first bytes.
 */
#include "platform/asset_table.h"

#include <brotli/decode.h>

#include <algorithm>
#include <array>

namespace platform {

std::optional<std::vector<std::uint8_t>> lookup_asset(const AssetTable& table, std::string_view key) {
    // A binary search, so it finds keys only when table.files is sorted ascending by key.
    auto it = std::lower_bound(table.files.begin(), table.files.end(), key,
                               [](const EmbeddedAsset& a, std::string_view k) { return a.key < k; });
    if (it == table.files.end() || it->key != key) return std::nullopt;

    BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
    if (!state) return std::nullopt;
    // Starts at the compressed size and doubles as needed.
    std::vector<std::uint8_t> out(std::max<std::size_t>(it->size, 64));
    std::size_t avail_in = it->size;
    const std::uint8_t* next_in = it->data;
    std::size_t written = 0;
    BrotliDecoderResult r;
    for (;;) {
        std::size_t avail_out = out.size() - written;
        std::uint8_t* next_out = out.data() + written;
        r = BrotliDecoderDecompressStream(state, &avail_in, &next_in, &avail_out, &next_out, nullptr);
        written = out.size() - avail_out;
        if (r != BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) break;
        // Example: 100 compressed bytes that expand to 350 grow the buffer 100, 200, 400, and the
        // final resize trims it to 350.
        out.resize(out.size() * 2);
    }
    BrotliDecoderDestroyInstance(state);
    // Fails on a decode error, on a stream cut short, or when input bytes remain after the
    // stream's end.
    if (r != BROTLI_DECODER_RESULT_SUCCESS || avail_in != 0) return std::nullopt;
    out.resize(written);
    return out;
}

namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string percent_decode(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        // A "%" needs two hex digits after it to be decoded; otherwise it, and any digits, are
        // kept literally.
        if (s[i] == '%' && i + 2 < s.size()) {
            int hi = hex_value(s[i + 1]), lo = hex_value(s[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out.push_back(static_cast<char>(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        out.push_back(s[i]);
    }
    return out;
}

bool ends_with(std::string_view s, std::string_view tail) {
    return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

}  // namespace

std::optional<ServedPageFile> serve_page_file(const AssetTable& table, std::string_view request_path) {
    std::string_view p = request_path;
    // Only one trailing slash is dropped, before decoding, so "/about/" becomes "about" below.
    if (!p.empty() && p.back() == '/') p.remove_suffix(1);
    std::string path = percent_decode(p);
    if (path.empty()) {
        path = "index.html";
    } else if (path.front() == '/') {
        path.erase(0, 1);
    }
    // For "about" the keys tried are "/about", "/about.html", "/about/index.html", then
    // "/index.html". The last one makes any unknown path serve the root page, so nothing is
    // returned only when that page is missing too.
    const std::array<std::string, 4> candidates = {path, path + ".html", path + "/index.html",
                                                   std::string("index.html")};
    for (const std::string& candidate : candidates) {
        std::string key = "/" + candidate;
        if (auto bytes = lookup_asset(table, key)) {
            std::string type = content_type_for(key, *bytes);
            return ServedPageFile{std::move(key), std::move(*bytes), std::move(type)};
        }
    }
    return std::nullopt;
}

std::string content_type_for(std::string_view key, std::span<const std::uint8_t> bytes) {
    struct Ext {
        std::string_view ext, type;
    };
    static constexpr Ext table[] = {
        {".html", "text/html"},          {".js", "text/javascript"},   {".mjs", "text/javascript"},
        {".css", "text/css"},            {".json", "application/json"}, {".png", "image/png"},
        {".svg", "image/svg+xml"},       {".ico", "image/vnd.microsoft.icon"}, {".webp", "image/webp"},
        {".jpg", "image/jpeg"},          {".jpeg", "image/jpeg"},      {".gif", "image/gif"},
        {".wasm", "application/wasm"},   {".woff2", "font/woff2"},     {".txt", "text/plain"},
    };
    // Extensions compare case-sensitively, so ".PNG" is not in the table and falls through to the
    // byte checks.
    for (const Ext& e : table)
        if (ends_with(key, e.ext)) return std::string(e.type);
    static constexpr std::uint8_t png_magic[] = {0x89, 'P', 'N', 'G'};
    // Bytes starting with these four values are labelled image/png whatever the key's extension.
    if (bytes.size() >= 4 && std::equal(png_magic, png_magic + 4, bytes.begin())) return "image/png";
    if (!bytes.empty() && bytes[0] == '<') return "text/html";
    return "application/octet-stream";
}

}  // namespace platform
