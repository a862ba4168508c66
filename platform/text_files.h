#pragma once
// Text file reading and writing for the page's file-system operations, within a PathScope.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

class PathScope;

// Larger files are refused rather than read: the whole text travels to the page at once.
inline constexpr std::uintmax_t kTextFileReadLimit = 64ull * 1024 * 1024;

// A read's text, or the error text shown to the page as it stands.
struct TextFileRead {
    bool ok = false;
    std::string text;
    std::string error;
};

// Reads a regular file that the scope admits; invalid UTF-8 becomes U+FFFD and a leading
// byte-order mark is dropped. Errors:
// "forbidden path: " + path (as given) outside the scope, the OS's text otherwise.
TextFileRead read_text_file(const PathScope& scope, const std::string& path);

// Replaces (or creates) a file that the scope admits with contents, atomically. Nothing on
// success, else the error text.
std::optional<std::string> write_text_file(const PathScope& scope, const std::string& path,
                                           std::string_view contents);

// Writes bytes to a temporary file beside path, syncs it and renames it over path, so that a
// reader sees the old file or the new one, never a part. The new file has `mode` when given,
// else an existing file's mode is kept. The folder must exist. Nothing on success, else the OS's
// error text.
std::optional<std::string> write_file_atomically(const std::filesystem::path& path,
                                                 std::string_view bytes,
                                                 std::optional<unsigned> mode = std::nullopt);

// Makes a folder (and its parents) and leaves it to its owner alone (0700), also when it exists.
// Nothing on success, else the OS's error text.
std::optional<std::string> ensure_private_folder(const std::filesystem::path& dir);

}  // namespace platform
