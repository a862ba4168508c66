#include "platform/single_instance.h"

#include <fcntl.h>
#include <glib-unix.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <thread>

#include "platform/file_io.h"
#include "platform/glib_owner.h"

namespace platform {

namespace fs = std::filesystem;

namespace {

// Longer requests are no request of ours.
constexpr std::size_t kRequestLimit = 1024;
constexpr int kAnswerTimeoutSeconds = 10;

// Runs `use` with the address of the socket file `path`. A path too long for an address is
// reached through a descriptor of its folder instead.
template <typename Use>
int with_socket_address(const fs::path& path, Use&& use) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::string name = path.string();
    FileDescriptor folder;
    if (name.size() >= sizeof addr.sun_path) {
        folder = FileDescriptor(::open(path.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (!folder) return errno;
        name = "/proc/self/fd/" + std::to_string(folder.get()) + "/" + path.filename().string();
        if (name.size() >= sizeof addr.sun_path) return ENAMETOOLONG;
    }
    std::memcpy(addr.sun_path, name.data(), name.size());
    auto len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size() + 1);
    return use(reinterpret_cast<sockaddr*>(&addr), len) == 0 ? 0 : errno;
}

bool peer_is_this_user(int fd) {
    ucred cred{};
    socklen_t len = sizeof cred;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == ::getuid();
}

// The data folder's real path, hashed: the name of its socket and of its lock in the runtime folder.
std::string folder_key(const fs::path& data_folder) {
    std::error_code ec;
    fs::path real = fs::canonical(data_folder, ec);
    std::string folder = (ec ? data_folder.lexically_normal() : real).string();
    GCharOwner hash(g_compute_checksum_for_string(G_CHECKSUM_SHA256, folder.c_str(), -1));
    return std::string(hash.get()).substr(0, 32);
}

// The user's runtime folder for the program ($XDG_RUNTIME_DIR, else GLib's fallback in the
// user's cache folder), made private; refused unless it is a folder of this user's alone, so no
// one else can take a name in it first or reach what is there. Empty on failure, with `error`.
fs::path private_runtime_folder(const std::string& identifier, std::string& error) {
    fs::path folder = fs::path(g_get_user_runtime_dir()) / identifier;
    if (int err = ensure_private_folder(folder)) {
        error = "cannot make " + folder.string() + ": " + os_error_text(err);
        return {};
    }
    struct stat st{};
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid() ||
        (st.st_mode & 077) != 0) {
        error = folder.string() + " is not a private folder of this user";
        return {};
    }
    return folder;
}

enum class Handover { taken, refused, no_answer };

// Tells the running copy; `why` says what went wrong.
Handover hand_over(const fs::path& endpoint, const std::string& request, std::string& why) {
    FileDescriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!socket) {
        why = os_error_text(errno);
        return Handover::no_answer;
    }
    int fd = socket.get();
    if (int err = with_socket_address(endpoint, [fd](sockaddr* addr, socklen_t len) { return ::connect(fd, addr, len); })) {
        why = os_error_text(err);
        return Handover::no_answer;
    }
    if (!peer_is_this_user(fd)) {
        why = "the copy that answers belongs to another user";
        return Handover::refused;
    }
    timeval timeout{kAnswerTimeoutSeconds, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    std::string line = request + "\n";
    if (::send(fd, line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size())) {
        why = os_error_text(errno);
        return Handover::no_answer;
    }
    std::string answer;
    char buf[64];
    for (ssize_t n; answer.find('\n') == std::string::npos && answer.size() < sizeof buf;) {
        n = ::recv(fd, buf, sizeof buf, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        answer.append(buf, static_cast<std::size_t>(n));
    }
    if (answer == "ok\n") return Handover::taken;
    if (answer == "refused\n") {
        why = "the running copy refused the request";
        return Handover::refused;
    }
    why = "it may be ending";
    return Handover::no_answer;
}

// A request being read. It outlives neither its lock's handler (weak) nor its own socket.
struct Connection {
    std::weak_ptr<InstanceLock::Handler> handler;
    int fd;
    std::string bytes;
};

gboolean on_request_bytes(gint fd, GIOCondition, gpointer p) {
    auto* c = static_cast<Connection*>(p);
    char buf[256];
    ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return G_SOURCE_CONTINUE;
    if (n > 0) c->bytes.append(buf, static_cast<std::size_t>(n));
    auto end = c->bytes.find('\n');
    if (end == std::string::npos && n > 0 && c->bytes.size() <= kRequestLimit) return G_SOURCE_CONTINUE;
    auto handler = c->handler.lock();
    if (end != std::string::npos && handler) {
        bool taken = (*handler)(c->bytes.substr(0, end));
        const char* answer = taken ? "ok\n" : "refused\n";
        ::send(fd, answer, std::strlen(answer), MSG_NOSIGNAL | MSG_DONTWAIT);
    }
    ::close(fd);
    delete c;
    return G_SOURCE_REMOVE;
}

gboolean on_incoming(gint fd, GIOCondition, gpointer p) {
    int client = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (client < 0) return G_SOURCE_CONTINUE;
    if (!peer_is_this_user(client)) {
        ::close(client);
        return G_SOURCE_CONTINUE;
    }
    g_unix_fd_add(client, G_IO_IN, &on_request_bytes,
                  new Connection{*static_cast<std::shared_ptr<InstanceLock::Handler>*>(p), client, {}});
    return G_SOURCE_CONTINUE;
}

}  // namespace

InstanceLock::~InstanceLock() {
    if (listen_source_ != 0) g_source_remove(listen_source_);
    if (listen_fd_ >= 0) {
        ::close(listen_fd_);
        ::unlink(endpoint_.c_str());  // still under the lock: no later copy's socket yet
    }
    ::close(lock_fd_);
}

std::optional<std::string> InstanceLock::listen(Handler on_request) {
    on_request_ = std::make_shared<Handler>(std::move(on_request));
    listen_fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listen_fd_ < 0) return os_error_text(errno);
    // A socket file left by an ended copy (this one holds the lock now) would refuse the name.
    if (::unlink(endpoint_.c_str()) != 0 && errno != ENOENT) {
        int err = errno;
        ::close(listen_fd_);
        listen_fd_ = -1;
        return "cannot remove " + endpoint_.string() + ": " + os_error_text(err);
    }
    int fd = listen_fd_;
    int err = with_socket_address(endpoint_, [fd](sockaddr* addr, socklen_t len) { return ::bind(fd, addr, len); });
    if (err == 0 && ::listen(fd, 8) != 0) err = errno;
    if (err) {
        ::close(listen_fd_);
        listen_fd_ = -1;
        return os_error_text(err);
    }
    listen_source_ = g_unix_fd_add(listen_fd_, G_IO_IN, &on_incoming, &on_request_);
    return std::nullopt;
}

namespace {

// Where the lock of a data folder lives: in the folder itself, or, where the folder cannot hold a
// new file (read-only), in the user's runtime folder under a name made from the folder's real
// path, so that copies on that folder still exclude one another and the program still starts.
struct LockFile {
    int fd = -1;
    fs::path path;
    std::string error;
};

LockFile open_lock(const fs::path& data_folder, const fs::path& runtime, const std::string& key) {
    LockFile lock{-1, data_folder / "instance.lock", {}};
    lock.fd = ::open(lock.path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lock.fd >= 0) return lock;
    int err = errno;
    if (err != EROFS && err != EACCES && err != EPERM) {
        lock.error = "cannot open " + lock.path.string() + ": " + os_error_text(err);
        return lock;
    }
    // A lock file left by an earlier copy can still be locked read-only.
    lock.fd = ::open(lock.path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (lock.fd >= 0) return lock;
    lock.path = runtime / (key + ".lock");
    lock.fd = ::open(lock.path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lock.fd < 0) lock.error = "cannot open " + lock.path.string() + ": " + os_error_text(errno);
    return lock;
}

}  // namespace

InstanceClaim claim_instance(const std::string& identifier, const fs::path& data_folder,
                             const std::string& request, std::chrono::milliseconds patience) {
    InstanceClaim claim;
    int err = ensure_private_folder(data_folder);
    // A read-only folder can be made neither private nor different: it is used as it is, and
    // the saves into it fail (and are told) like those into any read-only folder.
    if (err == EROFS && fs::is_directory(data_folder)) err = 0;
    if (err) {
        claim.error = "cannot make the data folder " + data_folder.string() + ": " + os_error_text(err);
        return claim;
    }
    fs::path runtime = private_runtime_folder(identifier, claim.error);
    if (runtime.empty()) return claim;
    const std::string key = folder_key(data_folder);
    const fs::path endpoint = runtime / (key + ".sock");
    auto deadline = std::chrono::steady_clock::now() + patience;
    for (;;) {
        LockFile lock = open_lock(data_folder, runtime, key);
        if (lock.fd < 0) {
            claim.error = lock.error;
            return claim;
        }
        int fd = lock.fd;
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            claim.lock = std::make_unique<InstanceLock>(fd, endpoint);
            return claim;
        }
        int err = errno;
        ::close(fd);
        if (err != EWOULDBLOCK) {
            claim.error = "cannot lock " + lock.path.string() + ": " + os_error_text(err);
            return claim;
        }
        std::string why;
        switch (hand_over(endpoint, request, why)) {
            case Handover::taken:
                claim.handed_over = true;
                return claim;
            case Handover::refused:
                claim.error = why;
                return claim;
            case Handover::no_answer:
                break;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            claim.error = "another copy holds the data folder " + data_folder.string() + " but does not answer (" + why + ")";
            return claim;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

}  // namespace platform
