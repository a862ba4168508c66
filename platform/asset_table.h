#pragma once
// Page files compiled into the executable, Brotli-compressed, and the way they are served.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct EmbeddedAsset {
    std::string_view key;  // path from the page root with a leading "/"
    const std::uint8_t* data;
    std::size_t size;
};

// `files` is sorted by key byte for byte, so a lookup is a binary search over constants.
struct AssetTable {
    std::span<const EmbeddedAsset> files;
    std::span<const std::string_view> script_hashes;  // "'sha256-...'", ascending by key
};

// The decompressed bytes of the file with this key; nothing when there is none or its data do
// not decompress. Decompresses afresh on every call.
std::optional<std::vector<std::uint8_t>> lookup_asset(const AssetTable& table, std::string_view key);

struct ServedPageFile {
    std::string key;  // the file actually served
    std::vector<std::uint8_t> bytes;
    std::string content_type;
};

// Serves one request path (query and fragment already removed): one trailing "/" dropped,
// percent escapes decoded, then the path, path + ".html", path + "/index.html" and "index.html".
std::optional<ServedPageFile> serve_page_file(const AssetTable& table, std::string_view request_path);

// A content type from a file's name, and from its first bytes where the name says nothing.
std::string content_type_for(std::string_view key, std::span<const std::uint8_t> bytes);

}  // namespace platform
