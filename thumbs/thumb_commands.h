#pragma once
// The page's commands on media files and thumbnail files. Each answers the JSON value the page
// expects or the error text it is rejected with; none sends events or reads notes.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/command.h"
#include "thumbs/result.h"

namespace thumbs {

// Whether the path's metadata can be read, following links (a directory counts). Never fails.
bool path_exists(const std::string& path);

// Removes the id's ".webp", ".png" and ".jpg" files where present; a failed removal is ignored.
// Answers null.
platform::CommandAnswer delete_thumb(const std::filesystem::path& app_local_data, const std::string& id);

// Writes the bytes as they are to "<id>.<ext>" (ext "webp" when absent) in the thumbnail
// directory and answers the file's path.
platform::CommandAnswer save_thumb_bytes(const std::filesystem::path& app_local_data, const std::string& id,
                                         const std::vector<std::uint8_t>& bytes,
                                         const std::optional<std::string>& ext);

// generate_image_thumb in steps, for a thumbnail made away from the main loop (make_image_thumb):
// the encoded thumbnail, or the failure of making it, is written whole beside its place (any
// thread), then put in its place as "<id>.webp" (main thread), which answers its path.
Result<std::filesystem::path> stage_image_thumb(const std::filesystem::path& app_local_data, const std::string& id,
                                                const Result<std::vector<std::uint8_t>>& encoded);
platform::CommandAnswer place_image_thumb(const std::filesystem::path& staged, const std::string& id);

// Makes "<id>.webp" from an image file and answers its path. Nothing on the file system, the
// thumbnail directory included, is touched until the new thumbnail is encoded whole.
platform::CommandAnswer generate_image_thumb(const std::filesystem::path& app_local_data,
                                             const std::string& id, const std::string& src_path);

}  // namespace thumbs
