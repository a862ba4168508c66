#pragma once
// The thumbnail directory: "thumb" inside the local application data directory, made (with any
// missing parents) at every use and never removed.
#include <filesystem>
#include <optional>
#include <string>

#include "platform/command.h"
#include "thumbs/result.h"

namespace thumbs {

// Creates `dir` and its missing parents; an existing directory is fine. Nothing, or the error text.
std::optional<std::string> create_directory_tree(const std::filesystem::path& dir);

// The thumbnail directory after making sure it exists, or the error text to answer.
Result<std::filesystem::path> ensure_thumb_dir(const std::filesystem::path& app_local_data);

// The same as a command answer: the directory's path as text.
platform::CommandAnswer thumb_dir(const std::filesystem::path& app_local_data);

}  // namespace thumbs
