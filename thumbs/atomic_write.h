#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace thumbs {

// Writes the bytes to a temporary file beside `file`, syncs it and renames it over `file`, so
// readers see the old content or the new one and never half a file. Nothing, or the error text.
std::optional<std::string> write_file_atomically(const std::filesystem::path& file,
                                                 const std::uint8_t* data, std::size_t size);

}  // namespace thumbs
