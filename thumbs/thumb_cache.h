#pragma once
// Measures of the thumbnail directory for the manager's cache clean-up. Both read the one-level
// listing only and open no file.
#include <cstdint>
#include <filesystem>

#include "platform/command.h"

namespace thumbs {

// A JSON list of the ids that the directory's entries are named by (each name without its last
// extension), in listing order, repeats kept; entries of every kind count. An id that is not
// valid UTF-8 is left out.
platform::CommandAnswer list_thumb_ids(const std::filesystem::path& app_local_data);

// A JSON list of the directory's entries, in listing order, for the clean-up to offer exactly
// what deleting a thumbnail removes: {"name", "id" (as list_thumb_ids gives it), "kind" ("file",
// "folder", "link" or "other"), "thumb" (a file that deleting its id's thumbnail removes)}. An
// entry whose name is not valid UTF-8 is left out.
platform::CommandAnswer list_thumb_entries(const std::filesystem::path& app_local_data);

// A JSON number: the sum of the sizes of the directory's entries that are neither directories nor
// symbolic links, saturating at 2^64 - 1.
platform::CommandAnswer thumb_dir_size(const std::filesystem::path& app_local_data);

// a + b, or 2^64 - 1 when that would not fit.
std::uint64_t add_saturating(std::uint64_t a, std::uint64_t b);

}  // namespace thumbs
