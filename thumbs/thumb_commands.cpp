/*
 * Implements the thumbnail commands. Each command first checks the id (and any ext) with
 * is_plain_file_name, then gets the directory through ensure_thumb_dir and turns each errno into
 * text with os_error_text. Files are written through write_file_atomically with mode 0600, and the
 * answer carries the path as UTF-8 text. An image thumbnail takes two steps: stage_image_thumb
 * writes the encoded bytes under a hidden, unique name in the directory, and place_image_thumb
 * then renames that file to "<id>.webp". So the final name only ever holds a complete file.
 */
#include "thumbs/thumb_commands.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string_view>

#include "platform/file_io.h"
#include "thumbs/image_thumb.h"
#include "thumbs/os_error.h"
#include "thumbs/thumb_dir.h"
#include "thumbs/thumb_names.h"

namespace thumbs {

using platform::CommandAnswer;

namespace {

// stat follows symbolic links, so a link to an existing target counts and a dangling link does
// not.
bool stat_succeeds(const std::filesystem::path& p) {
    struct stat st;
    return ::stat(p.c_str(), &st) == 0;
}

// Callers have already checked that file_name is a plain name, so the joined path stays directly
// inside the thumbnail directory.
CommandAnswer write_thumb(const std::filesystem::path& app_local_data, const std::string& file_name,
                          const std::vector<std::uint8_t>& bytes) {
    auto dir = ensure_thumb_dir(app_local_data);
    if (!dir) return CommandAnswer::failure(dir.error());
    const auto file = dir.value() / file_name;
    // Thumbnails show the user's media: readable by the user alone.
    std::string_view data(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (int err = platform::write_file_atomically(file, data, 0600)) return CommandAnswer::failure(os_error_text(err));
    return CommandAnswer::success(path_text(file));
}

}  // namespace

bool path_exists(const std::string& path) {
    // c_str() would cut the path at an embedded NUL, and stat would then test a shorter, different
    // path, so such a path counts as absent.
    if (path.find('\0') != std::string::npos) return false;
    return stat_succeeds(path);
}

CommandAnswer delete_thumb(const std::filesystem::path& app_local_data, const std::string& id) {
    if (!is_plain_file_name(id)) return CommandAnswer::failure(name_rule_error("id"));
    auto dir = ensure_thumb_dir(app_local_data);
    if (!dir) return CommandAnswer::failure(dir.error());
    // Every file is tried; one that is there and cannot go is told (the first such). A folder of
    // such a name is no thumbnail and stays.
    int failed = 0;
    // Each extension in thumb_file_extensions is tried, so "n1" covers "n1.webp", "n1.png" and
    // "n1.jpg".
    for (const char* ext : thumb_file_extensions) {
        const auto file = dir.value() / (id + "." + ext);
        struct stat st;
        // An entry that stat cannot read is taken as absent and skipped quietly. A directory is
        // skipped as well, since unlink cannot remove it.
        if (::stat(file.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
        // ENOENT means the file went away after the stat, which counts as removed. Only the first
        // other errno is kept: EACCES on "n1.png" and then EPERM on "n1.jpg" answers the EACCES
        // text.
        if (::unlink(file.c_str()) != 0 && errno != ENOENT && failed == 0) failed = errno;
    }
    if (failed != 0) return CommandAnswer::failure(os_error_text(failed));
    return CommandAnswer::success(nullptr);
}

CommandAnswer save_thumb_bytes(const std::filesystem::path& app_local_data, const std::string& id,
                               const std::vector<std::uint8_t>& bytes, const std::optional<std::string>& ext) {
    if (!is_plain_file_name(id)) return CommandAnswer::failure(name_rule_error("id"));
    if (ext && !is_plain_file_name(*ext)) return CommandAnswer::failure(name_rule_error("ext"));
    // With id "n1" and no ext this writes "n1.webp"; with ext "png" it writes "n1.png".
    return write_thumb(app_local_data, id + "." + ext.value_or("webp"), bytes);
}

Result<std::filesystem::path> stage_image_thumb(const std::filesystem::path& app_local_data, const std::string& id,
                                                const Result<std::vector<std::uint8_t>>& encoded) {
    using R = Result<std::filesystem::path>;
    // A failed encode is passed on before ensure_thumb_dir runs, so a failed encode creates no
    // directory and no file.
    if (!encoded) return R::fail(encoded.error());
    auto dir = ensure_thumb_dir(app_local_data);
    if (!dir) return R::fail(dir.error());
    // The counter is shared by all threads, and together with the pid it keeps concurrent stagings
    // apart, e.g. ".n1.webp.new-4242-0" and then ".n1.webp.new-4242-1". The extension of such a
    // name is "new-…", so is_thumb_file_name never takes it for a thumbnail.
    static std::atomic<unsigned> counter{0};
    const auto staged = dir.value() / ("." + id + ".webp.new-" + std::to_string(::getpid()) + "-" +
                                       std::to_string(counter++));
    const auto& bytes = encoded.value();
    std::string_view data(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (int err = platform::write_file_atomically(staged, data, 0600)) return R::fail(os_error_text(err));
    return staged;
}

CommandAnswer place_image_thumb(const std::filesystem::path& staged, const std::string& id) {
    const auto file = staged.parent_path() / (id + ".webp");
    // Both paths are in the same directory, so the POSIX rename replaces any existing "<id>.webp"
    // in one step.
    if (::rename(staged.c_str(), file.c_str()) != 0) {
        const int err = errno;
        ::unlink(staged.c_str());
        return CommandAnswer::failure(os_error_text(err));
    }
    return CommandAnswer::success(path_text(file));
}

CommandAnswer generate_image_thumb(const std::filesystem::path& app_local_data, const std::string& id,
                                   const std::string& src_path) {
    if (!is_plain_file_name(id)) return CommandAnswer::failure(name_rule_error("id"));
    // make_image_thumb is evaluated as the argument, so the encode has finished before
    // stage_image_thumb makes the directory.
    auto staged = stage_image_thumb(app_local_data, id, make_image_thumb(src_path));
    if (!staged) return CommandAnswer::failure(staged.error());
    return place_image_thumb(staged.value(), id);
}

}  // namespace thumbs
