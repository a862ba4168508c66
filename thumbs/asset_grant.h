#pragma once
#include <string>

#include "platform/command.h"

namespace platform {
class PathScope;
}

namespace thumbs {

// Opens one media file, and the entries directly in its folder (not below), to the local-file
// scope for the rest of the run. Only an absolute path of an existing regular file (links
// followed) is granted, in its normalised form. Answers null.
platform::CommandAnswer allow_asset_path(platform::PathScope& local_file_scope, const std::string& path);

}  // namespace thumbs
