#include "platform/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <system_error>

namespace platform {

namespace fs = std::filesystem;

std::string os_error_text(int err) {
    // strerror_r, not std::system_category(): the sanitizers' check of that virtual call needs a
    // free descriptor, and this text is wanted exactly when none is left.
    char buf[256];
    // GNU strerror_r may return a static string instead of filling buf.
    return strerror_r(err, buf, sizeof buf);
}

void FileDescriptor::reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
}

namespace {

template <class Bytes>
int read_into(int fd, Bytes& bytes, std::uint64_t limit) {
    struct stat st{};
    if (::fstat(fd, &st) == 0 && st.st_size > 0)
        bytes.reserve(bytes.size() + static_cast<std::size_t>(std::min<std::uint64_t>(st.st_size, limit)));
    char buf[65536];
    std::uint64_t got = 0;
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return 0;
        got += static_cast<std::uint64_t>(n);
        if (got > limit) return EFBIG;
        bytes.insert(bytes.end(), buf, buf + n);
    }
}

void sync_folder(const fs::path& dir) {
    FileDescriptor fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd) ::fsync(fd.get());  // best effort: the data itself is already on disk
}

}  // namespace

int read_to_end(int fd, std::string& bytes, std::uint64_t limit) { return read_into(fd, bytes, limit); }

int read_to_end(int fd, std::vector<std::uint8_t>& bytes, std::uint64_t limit) {
    return read_into(fd, bytes, limit);
}

std::string temporary_file_prefix(const fs::path& path) {
    // Kept short of NAME_MAX whatever the target's name.
    return "." + path.filename().string().substr(0, 200) + ".tmp-";
}

int write_file_atomically(const fs::path& path, std::string_view bytes, std::optional<unsigned> mode) {
    fs::path dir = path.parent_path();
    if (dir.empty()) dir = ".";
    const std::string prefix = temporary_file_prefix(path) + std::to_string(::getpid()) + "-";

    static std::atomic<unsigned> counter{0};
    fs::path temp;
    FileDescriptor fd;
    for (int attempt = 0; attempt < 100 && !fd; ++attempt) {
        auto tick = std::chrono::steady_clock::now().time_since_epoch().count();
        temp = dir / (prefix + std::to_string(counter++) + "-" + std::to_string(tick % 1000000));
        // 0666 so that the umask decides, as for any new file; a private file is never wider.
        fd.reset(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode ? *mode & 0777 : 0666));
        if (!fd && errno != EEXIST) return errno;
    }
    if (!fd) return EEXIST;

    auto fail = [&](int err) {
        fd.reset();
        ::unlink(temp.c_str());
        return err;
    };

    struct stat old{};
    if (mode)
        ::fchmod(fd.get(), *mode & 07777);
    else if (::stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode))
        ::fchmod(fd.get(), old.st_mode & 07777);

    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(errno);
        }
        done += static_cast<std::size_t>(n);
    }
    if (::fsync(fd.get()) != 0) return fail(errno);
    if (::close(fd.release()) != 0) return fail(errno);
    if (::rename(temp.c_str(), path.c_str()) != 0) return fail(errno);
    sync_folder(dir);
    return 0;
}

int ensure_private_folder(const fs::path& dir) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return ec.value();
    // Looked at and changed through one descriptor, never through a link: a link planted where
    // the folder should be (by another user, in a folder others can write) would hand its
    // target's mode to us.
    FileDescriptor fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) {
        int err = errno;
        struct stat link{};
        return err == ENOTDIR && ::lstat(dir.c_str(), &link) == 0 && S_ISLNK(link.st_mode) ? ELOOP : err;
    }
    struct stat st{};
    if (::fstat(fd.get(), &st) != 0) return errno;
    if (st.st_uid != ::getuid()) return EPERM;
    // Already private: nothing to change, which also lets a read-only folder pass.
    if ((st.st_mode & 07777) == 0700) return 0;
    if (::fchmod(fd.get(), 0700) != 0) return errno;
    return 0;
}

}  // namespace platform
