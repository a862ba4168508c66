/*
 * Grants a media file, then its folder, to a path scope. The path is normalised, and a path that
 * cannot be made absolute is refused. stat, which follows links, must find a regular file. A
 * failure to grant the file is returned as an error. The folder grant is best effort, and its
 * exceptions are swallowed.
 */
#include "thumbs/asset_grant.h"

#include <sys/stat.h>

#include <cerrno>
#include <exception>

#include "platform/path_scope.h"
#include "thumbs/os_error.h"

namespace thumbs {

using platform::CommandAnswer;

CommandAnswer allow_asset_path(platform::PathScope& local_file_scope, const std::string& path) {
    const auto normal = platform::PathScope::normalise(path);
    if (!normal) return CommandAnswer::failure("cannot grant \"" + path + "\": not an absolute path");
    struct stat st;
    if (::stat(normal->c_str(), &st) != 0) return CommandAnswer::failure(os_error_text(errno));
    if (!S_ISREG(st.st_mode)) return CommandAnswer::failure("cannot grant \"" + path + "\": not a regular file");

    try {
        local_file_scope.allow_file(*normal);
    } catch (const std::exception& e) {
        return CommandAnswer::failure(std::string("cannot grant the file: ") + e.what());
    }
    // The folder is a convenience (a video's neighbouring files); the file's grant stands alone.
    try {
        const auto folder = normal->parent_path();
        // Skips an empty parent and the case where the parent equals the path itself, as at the
        // root. The false argument grants only the entries directly in the folder.
        if (!folder.empty() && folder != *normal) local_file_scope.allow_directory(folder, false);
    } catch (const std::exception&) {
    }
    return CommandAnswer::success(nullptr);
}

}  // namespace thumbs
