#include "platform/text_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file_io.h"
#include "platform/json.h"
#include "platform/path_scope.h"
#include "platform/scope_resolve.h"

namespace platform {

namespace fs = std::filesystem;

namespace {

std::string forbidden(const std::string& path) { return "forbidden path: " + path; }

// Why a file that exists is not one we read or replace, or nothing when it is a regular file.
std::optional<std::string> not_regular(const struct stat& st, const std::string& path) {
    if (S_ISREG(st.st_mode)) return std::nullopt;
    if (S_ISDIR(st.st_mode)) return os_error_text(EISDIR);
    return "not a regular file: " + path;
}

}  // namespace

TextFileRead read_text_file(const PathScope& scope, const std::string& path) {
    ResolvedPath resolved = resolve_for_reading(scope, path);
    if (resolved.outcome == ResolvedPath::Outcome::forbidden) return {false, {}, forbidden(path)};
    if (resolved.outcome == ResolvedPath::Outcome::failed) return {false, {}, os_error_text(resolved.error)};

    // O_NONBLOCK: opening a FIFO must not hang the caller. O_NOFOLLOW: a link put in the real
    // path's place since the check is not followed.
    FileDescriptor fd(::open(resolved.real.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW));
    if (!fd) return {false, {}, os_error_text(errno)};

    struct stat st{};
    if (::fstat(fd.get(), &st) != 0) return {false, {}, os_error_text(errno)};
    if (auto why = not_regular(st, path)) return {false, {}, *why};
    auto too_large = [&] { return TextFileRead{false, {}, "file is larger than 64 MiB: " + path}; };
    if (static_cast<std::uintmax_t>(st.st_size) > kTextFileReadLimit) return too_large();

    std::string bytes;
    // The limit again: the file may have grown since fstat.
    if (int err = read_to_end(fd.get(), bytes, kTextFileReadLimit))
        return err == EFBIG ? too_large() : TextFileRead{false, {}, os_error_text(err)};
    std::string text = to_valid_utf8(bytes);
    // A byte-order mark is no part of the text (some editors write one in front of UTF-8).
    if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
    return {true, std::move(text), {}};
}

std::optional<std::string> write_text_file(const PathScope& scope, const std::string& path,
                                           std::string_view contents) {
    ResolvedPath resolved = resolve_for_writing(scope, path);
    if (resolved.outcome == ResolvedPath::Outcome::forbidden) return forbidden(path);
    if (resolved.outcome == ResolvedPath::Outcome::failed) return os_error_text(resolved.error);
    const fs::path& target = resolved.real;
    struct stat st{};
    if (::stat(target.c_str(), &st) == 0) {
        if (auto why = not_regular(st, path)) return why;
    } else if (errno != ENOENT) {
        return os_error_text(errno);
    }
    if (int err = write_file_atomically(target, contents)) return os_error_text(err);
    return std::nullopt;
}

}  // namespace platform
