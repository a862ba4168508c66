/*
 * Checks a path against a scope both before and after symbolic links are resolved. Reading
 * resolves the whole path. Writing resolves only the folder and a final link, as the file need not
 * exist yet.
 */
#include "platform/scope_resolve.h"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "platform/path_scope.h"

namespace platform {

namespace fs = std::filesystem;

std::optional<fs::path> real_path(const fs::path& path) {
    // A null buffer makes realpath allocate the result with malloc, which is freed once it has
    // been copied.
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved) return std::nullopt;
    fs::path out(resolved);
    std::free(resolved);
    return out;
}

namespace {

ResolvedPath failed(int error) { return {ResolvedPath::Outcome::failed, {}, error}; }
ResolvedPath forbidden() { return {}; }
ResolvedPath allowed(fs::path real) { return {ResolvedPath::Outcome::allowed, std::move(real), 0}; }

}  // namespace

ResolvedPath resolve_for_reading(const PathScope& scope, const std::string& path) {
    auto normal = PathScope::normalise(path);
    if (!normal || !scope.is_allowed(*normal)) return forbidden();
    auto real = real_path(*normal);
    if (!real) return failed(errno);
    // The lexical check keeps out names outside the scope; this one keeps out links that lead
    // outside it.
    return scope.is_allowed(*real) ? allowed(*real) : forbidden();
}

ResolvedPath resolve_for_writing(const PathScope& scope, const std::string& path) {
    auto normal = PathScope::normalise(path);
    if (!normal || !scope.is_allowed(*normal)) return forbidden();
    if (!normal->has_filename()) return failed(EISDIR);  // "/"
    auto folder = real_path(normal->parent_path());
    if (!folder) return failed(errno);
    fs::path target = *folder / normal->filename();
    if (!scope.is_allowed(target)) return forbidden();
    struct stat st {};
    // Only a link as the last name is followed; a file that is not there yet is written at target
    // as it stands.
    if (::lstat(target.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        auto real = real_path(target);
        if (!real) return failed(errno);
        if (!scope.is_allowed(*real)) return forbidden();
        target = *real;
    }
    return allowed(target);
}

}  // namespace platform
