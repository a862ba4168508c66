#include "thumbs/thumb_dir.h"

#include <sys/stat.h>

#include <cerrno>

#include "platform/path_resolver.h"
#include "thumbs/os_error.h"
#include "thumbs/thumb_names.h"

namespace thumbs {

namespace {

bool names_directory(const std::filesystem::path& p) {
    struct stat st;
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// mkdir, climbing to the first existing ancestor when a parent is missing; the folders made are
// the user's alone. Returns 0 or an errno.
int make_tree(const std::filesystem::path& dir) {
    if (::mkdir(dir.c_str(), 0700) == 0) return 0;
    int err = errno;
    if (err == EEXIST) return names_directory(dir) ? 0 : EEXIST;
    if (err != ENOENT) return err;
    const auto parent = dir.parent_path();
    if (parent.empty() || parent == dir) return err;
    if (int perr = make_tree(parent); perr != 0) return perr;
    if (::mkdir(dir.c_str(), 0700) == 0) return 0;
    err = errno;
    // Someone else may have made it in between.
    if (err == EEXIST && names_directory(dir)) return 0;
    return err;
}

}  // namespace

std::optional<std::string> create_directory_tree(const std::filesystem::path& dir) {
    if (int err = make_tree(dir.lexically_normal()); err != 0) return os_error_text(err);
    return std::nullopt;
}

Result<std::filesystem::path> ensure_thumb_dir(const std::filesystem::path& app_local_data) {
    if (app_local_data.empty()) return Result<std::filesystem::path>::fail("unknown path");
    auto dir = platform::thumb_dir_in(app_local_data);
    if (auto err = create_directory_tree(dir)) return Result<std::filesystem::path>::fail(*err);
    return dir;
}

platform::CommandAnswer thumb_dir(const std::filesystem::path& app_local_data) {
    auto dir = ensure_thumb_dir(app_local_data);
    if (!dir) return platform::CommandAnswer::failure(dir.error());
    return platform::CommandAnswer::success(path_text(dir.value()));
}

}  // namespace thumbs
