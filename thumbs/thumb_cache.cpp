/*
 * Lists the thumbnail directory one level deep and derives three answers from that listing: the
 * ids, a description of each entry, and a total size. list_thumb_dir makes sure the directory
 * exists, reads it with readdir and passes each name, together with the directory fd, to a
 * callback. Each command supplies only that callback and wraps what it collected as a command
 * answer.
 */
#include "thumbs/thumb_cache.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>

#include "thumbs/os_error.h"
#include "thumbs/thumb_dir.h"
#include "thumbs/thumb_names.h"

namespace thumbs {

using platform::CommandAnswer;

namespace {

// Reading the next entry may fail; it is passed over, but a directory that keeps failing ends
// the listing rather than holding up the event loop.
constexpr int max_failed_reads_in_a_row = 8;

struct DirCloser {
    void operator()(DIR* d) const { ::closedir(d); }
};

enum class Listing { listed, gone };

// Calls `on_entry`(directory fd, name) for every entry but "." and "..". Nothing listed when the
// directory's information cannot be read; the error text when it cannot be opened.
Result<Listing> list_thumb_dir(const std::filesystem::path& app_local_data,
                               const std::function<void(int, const char*)>& on_entry) {
    auto dir = ensure_thumb_dir(app_local_data);
    if (!dir) return Result<Listing>::fail(dir.error());
    struct stat st;
    // If the directory cannot be stat'ed after ensure_thumb_dir, it counts as gone. Callers then
    // answer an empty result, not an error.
    if (::stat(dir.value().c_str(), &st) != 0) return Listing::gone;

    std::unique_ptr<DIR, DirCloser> d(::opendir(dir.value().c_str()));
    if (!d) return Result<Listing>::fail(os_error_text(errno));
    const int fd = ::dirfd(d.get());
    // failures counts failed reads in a row and resets on each success, so eight errors in a row
    // end the loop. errno is cleared before each call because a null from readdir with errno still
    // 0 is the normal end.
    for (int failures = 0; failures < max_failed_reads_in_a_row;) {
        errno = 0;
        const dirent* e = ::readdir(d.get());
        if (!e) {
            if (errno == 0) break;
            ++failures;
            continue;
        }
        failures = 0;
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        // The fd lets callbacks use fstatat relative to the open directory instead of building
        // paths.
        on_entry(fd, e->d_name);
    }
    return Listing::listed;
}

}  // namespace

std::uint64_t add_saturating(std::uint64_t a, std::uint64_t b) {
    // Compares b with the room left above a, so the sum never wraps: 2^64 - 2 plus 5 gives 2^64 -
    // 1.
    return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

CommandAnswer list_thumb_ids(const std::filesystem::path& app_local_data) {
    platform::Json ids = platform::Json::array();
    auto listed = list_thumb_dir(app_local_data, [&](int, const char* name) {
        std::string id = name_without_extension(name);
        if (is_valid_utf8(id)) ids.push_back(std::move(id));
    });
    if (!listed) return CommandAnswer::failure(listed.error());
    return CommandAnswer::success(std::move(ids));
}

namespace {

const char* entry_kind(int dir_fd, const char* name) {
    struct stat st;
    // AT_SYMLINK_NOFOLLOW describes a link itself, not its target. An entry that has vanished
    // since it was listed reads as "other".
    if (::fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return "other";
    if (S_ISREG(st.st_mode)) return "file";
    if (S_ISDIR(st.st_mode)) return "folder";
    if (S_ISLNK(st.st_mode)) return "link";
    return "other";
}

}  // namespace

CommandAnswer list_thumb_entries(const std::filesystem::path& app_local_data) {
    platform::Json entries = platform::Json::array();
    auto listed = list_thumb_dir(app_local_data, [&](int dir_fd, const char* name) {
        if (!is_valid_utf8(name)) return;
        const std::string kind = entry_kind(dir_fd, name);
        entries.push_back({{"name", name},
                           {"id", name_without_extension(name)},
                           {"kind", kind},
                           {"thumb", kind == "file" && is_thumb_file_name(name)}});
    });
    if (!listed) return CommandAnswer::failure(listed.error());
    return CommandAnswer::success(std::move(entries));
}

CommandAnswer thumb_dir_size(const std::filesystem::path& app_local_data) {
    std::uint64_t total = 0;
    auto listed = list_thumb_dir(app_local_data, [&](int dir_fd, const char* name) {
        struct stat st;
        // Entries that fstatat cannot read, such as ones removed after listing, are skipped
        // without failing the total.
        if (::fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return;  // entry unreadable
        if (S_ISDIR(st.st_mode) || S_ISLNK(st.st_mode)) return;
        total = add_saturating(total, static_cast<std::uint64_t>(st.st_size));
    });
    if (!listed) return CommandAnswer::failure(listed.error());
    return CommandAnswer::success(total);
}

}  // namespace thumbs
