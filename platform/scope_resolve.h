#pragma once
// A path checked against a scope both as given and as the file it really is: a symbolic link
// inside the scope must not reach a file outside it (a hidden folder included).
#include <filesystem>
#include <optional>
#include <string>

namespace platform {

class PathScope;

struct ResolvedPath {
    enum class Outcome { allowed, forbidden, failed } outcome = Outcome::forbidden;
    std::filesystem::path real;  // without symbolic links, for allowed
    int error = 0;               // errno, for failed
};

// For reading: the path and its real path must both be in the scope; the file must exist.
ResolvedPath resolve_for_reading(const PathScope& scope, const std::string& path);

// For writing: the path, and the real path of its folder joined with its name, must be in the
// scope; where the name is a symbolic link, the file it leads to must be in the scope too and
// is the one written.
ResolvedPath resolve_for_writing(const PathScope& scope, const std::string& path);

// The real path, or nothing (errno set) when some part of it does not exist.
std::optional<std::filesystem::path> real_path(const std::filesystem::path& path);

}  // namespace platform
