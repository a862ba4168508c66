#pragma once
// The file operations every part shares: a descriptor owner, reading a file whole within a
// limit, replacing a file atomically, a private folder, and the system's text for an error.
// Errors are errno values (0: none); callers word their own messages around os_error_text.
#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The system's message for an error number ("No such file or directory").
std::string os_error_text(int err);

// Owns one open file descriptor and closes it when it goes.
class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() { reset(); }
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.release()) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    int release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void reset(int fd = -1);

private:
    int fd_ = -1;
};

// Reads `fd` from where it stands to its end into `bytes`. EFBIG once more than `limit` bytes
// came (the file may grow while it is read), else errno of a failed read.
int read_to_end(int fd, std::string& bytes, std::uint64_t limit = std::numeric_limits<std::uint64_t>::max());
int read_to_end(int fd, std::vector<std::uint8_t>& bytes,
                std::uint64_t limit = std::numeric_limits<std::uint64_t>::max());

// Writes bytes to a temporary file beside path, syncs it, renames it over path and syncs the
// folder, so that a reader sees the old file or the new one, never a part, also after a crash.
// The new file has `mode` when given, else an existing file's mode is kept. The folder must exist.
int write_file_atomically(const std::filesystem::path& path, std::string_view bytes,
                          std::optional<unsigned> mode = std::nullopt);

// How the temporary files of write_file_atomically for `path` begin; the process's id follows,
// then "-" (so that the files of a process that ended can be told apart and removed).
std::string temporary_file_prefix(const std::filesystem::path& path);

// Makes a folder (and its parents) and leaves it to its owner alone (0700), also when it exists.
// Refused, nothing changed: a link in the folder's place (ELOOP), a folder of another user (EPERM).
int ensure_private_folder(const std::filesystem::path& dir);

}  // namespace platform
