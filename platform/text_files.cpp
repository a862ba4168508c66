/*
 * Reads and writes text files for the page, limited to paths a PathScope admits. A read opens
 * without blocking and checks the open file's type and size. It then reads in chunks, enforcing
 * the size limit as it goes, and converts the bytes to valid UTF-8 without a byte-order mark. A
 * write refuses existing non-regular files, then goes through write_file_atomically. That writes a
 * fresh temporary file beside the target, syncs and closes it, renames it over the target, and
 * syncs the folder.
 */
#include "platform/text_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <system_error>

#include "platform/json.h"
#include "platform/path_scope.h"

namespace platform {

namespace fs = std::filesystem;

namespace {

std::string os_error(int err) { return std::system_category().message(err); }

std::string forbidden(const std::string& path) { return "forbidden path: " + path; }

// Why a file that exists is not one we read or replace, or nothing when it is a regular file.
std::optional<std::string> not_regular(const struct stat& st, const std::string& path) {
    // A directory reports the OS's own EISDIR text; any other non-regular type gets a fixed
    // message with the path.
    if (S_ISREG(st.st_mode)) return std::nullopt;
    if (S_ISDIR(st.st_mode)) return os_error(EISDIR);
    return "not a regular file: " + path;
}

// Syncing the folder records the rename's new name entry on disk as well as the file's data.
void sync_folder(const fs::path& dir) {
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);  // best effort: the data itself is already on disk
    ::close(fd);
}

}  // namespace

std::optional<std::string> write_file_atomically(const fs::path& path, std::string_view bytes,
                                                 std::optional<unsigned> mode) {
    fs::path dir = path.parent_path();
    // A bare file name has an empty parent, so the temporary file goes in the current folder
    // beside it.
    if (dir.empty()) dir = ".";
    // Kept short of NAME_MAX whatever the target's name.
    std::string stem = path.filename().string().substr(0, 200);

    // The shared atomic counter, the process id and a clock tick make each name distinct. O_EXCL
    // refuses an existing file, so up to 100 names are tried on EEXIST. Any other open error ends
    // the write at once.
    static std::atomic<unsigned> counter{0};
    fs::path temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        auto tick = std::chrono::steady_clock::now().time_since_epoch().count();
        temp = dir / ("." + stem + ".tmp-" + std::to_string(::getpid()) + "-" +
                      std::to_string(counter++) + "-" + std::to_string(tick % 1000000));
        // 0666 so that the umask decides, as for any new file; a private file is never wider.
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode ? *mode & 0777 : 0666);
        if (fd < 0 && errno != EEXIST) return os_error(errno);
    }
    if (fd < 0) return os_error(EEXIST);

    // Closes the descriptor if still open and deletes the temporary file, so a failed write leaves
    // the target untouched.
    auto fail = [&](int err) -> std::optional<std::string> {
        if (fd >= 0) ::close(fd);
        ::unlink(temp.c_str());
        return os_error(err);
    };

    struct stat old{};
    // open's mode is narrowed by the umask, so an explicit mode is set again here. Otherwise an
    // existing regular target passes on its mode, and a new file keeps the umask result.
    if (mode)
        ::fchmod(fd, *mode & 07777);
    else if (::stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode))
        ::fchmod(fd, old.st_mode & 07777);

    // write may write fewer bytes than asked or be interrupted, so it loops until all are written.
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(errno);
        }
        done += static_cast<std::size_t>(n);
    }
    // Data reaches the disk before the name points at it, so a crash leaves the old file or the
    // complete new one.
    if (::fsync(fd) != 0) return fail(errno);
    int closed = ::close(fd);
    // Cleared before checking, so fail does not close the descriptor a second time.
    fd = -1;
    if (closed != 0) return fail(errno);
    // The temporary file lies in the target's folder, so the rename stays on one file system.
    if (::rename(temp.c_str(), path.c_str()) != 0) return fail(errno);
    sync_folder(dir);
    return std::nullopt;
}

std::optional<std::string> ensure_private_folder(const fs::path& dir) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return ec.message();
    // Applied even when the folder already exists, so an existing folder is narrowed to its owner.
    // Parents created on the way keep their default mode.
    if (::chmod(dir.c_str(), 0700) != 0) return os_error(errno);
    return std::nullopt;
}

TextFileRead read_text_file(const PathScope& scope, const std::string& path) {
    if (!scope.is_allowed(path)) return {false, {}, forbidden(path)};
    fs::path target = *PathScope::normalise(path);

    // O_NONBLOCK: opening a FIFO must not hang the caller.
    int fd = ::open(target.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return {false, {}, os_error(errno)};
    // Closes the descriptor on every return below.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};

    struct stat st{};
    // fstat on the open descriptor checks the very file that will be read, not whatever the path
    // names later.
    if (::fstat(fd, &st) != 0) return {false, {}, os_error(errno)};
    if (auto why = not_regular(st, path)) return {false, {}, *why};
    auto too_large = [&] { return TextFileRead{false, {}, "file is larger than 64 MiB: " + path}; };
    if (static_cast<std::uintmax_t>(st.st_size) > kTextFileReadLimit) return too_large();

    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(st.st_size));
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            return {false, {}, os_error(errno)};
        }
        if (n == 0) break;
        bytes.append(buf, static_cast<std::size_t>(n));
        // The file may have grown since fstat.
        if (bytes.size() > kTextFileReadLimit) return too_large();
    }
    std::string text = to_valid_utf8(bytes);
    // A byte-order mark is no part of the text (some editors write one in front of UTF-8).
    if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
    return {true, std::move(text), {}};
}

std::optional<std::string> write_text_file(const PathScope& scope, const std::string& path,
                                           std::string_view contents) {
    if (!scope.is_allowed(path)) return forbidden(path);
    fs::path target = *PathScope::normalise(path);
    struct stat st{};
    // A missing target is fine and gets created. Any other stat failure is reported, and a
    // directory or special file is refused before anything is written.
    if (::stat(target.c_str(), &st) == 0) {
        if (auto why = not_regular(st, path)) return why;
    } else if (errno != ENOENT) {
        return os_error(errno);
    }
    return write_file_atomically(target, contents);
}

}  // namespace platform
