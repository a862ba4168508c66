/*
 * Writes new content beside the target and then renames it over the target. A fresh hidden file is
 * created with O_EXCL, filled, fsynced, closed and renamed. On any failure the temporary file is
 * unlinked and the errno text is returned.
 */
#include "thumbs/atomic_write.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>

#include "thumbs/os_error.h"

namespace thumbs {

namespace {

std::string random_suffix() {
    // thread_local gives each thread its own generator, seeded once from random_device.
    thread_local std::mt19937_64 gen{std::random_device{}()};
    char buf[17];
    // Always 16 hex digits, zero-padded, so temporary names have a fixed length.
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(gen()));
    return buf;
}

int write_all(int fd, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            // An interrupted write is retried. Any other errno stops the loop and is returned.
            if (errno == EINTR) continue;
            return errno;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return 0;
}

}  // namespace

std::optional<std::string> write_file_atomically(const std::filesystem::path& file,
                                                 const std::uint8_t* data, std::size_t size) {
    // A hidden name of fixed length: it never clashes with a thumbnail and never makes a long
    // name too long.
    const auto dir = file.parent_path();
    std::filesystem::path tmp;
    int fd = -1;
    // At most 16 names are tried. Only a name clash (EEXIST) leads to another try, and every other
    // open error returns at once.
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        tmp = dir / (".write-" + random_suffix() + ".tmp");
        // Thumbnails show the user's media: readable by the user alone.
        fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST) return os_error_text(errno);
    }
    // All 16 names clashed.
    if (fd < 0) return os_error_text(EEXIST);

    int err = write_all(fd, data, size);
    if (err == 0 && ::fsync(fd) != 0) err = errno;
    // close always runs, but its error is reported only if nothing failed before it.
    if (::close(fd) != 0 && err == 0) err = errno;
    // The rename happens only after writing, syncing and closing have all succeeded.
    if (err == 0 && ::rename(tmp.c_str(), file.c_str()) != 0) err = errno;
    if (err != 0) {
        ::unlink(tmp.c_str());
        return os_error_text(err);
    }
    return std::nullopt;
}

}  // namespace thumbs
