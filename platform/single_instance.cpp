#include "platform/single_instance.h"

#include <fcntl.h>
#include <glib-unix.h>
#include <sys/file.h>
#include <sys/socket.h>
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

// An abstract socket: nothing on disk to go stale, no limit from the folder's path length. Its
// name is public, so both ends check that the other is the same user.
socklen_t socket_address(const std::string& name, sockaddr_un& addr) {
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    std::size_t n = std::min(name.size(), sizeof addr.sun_path - 1);
    std::memcpy(addr.sun_path + 1, name.data(), n);
    return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + n);
}

bool peer_is_this_user(int fd) {
    ucred cred{};
    socklen_t len = sizeof cred;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == ::getuid();
}

std::string socket_name(const std::string& identifier, const fs::path& data_folder) {
    std::error_code ec;
    fs::path real = fs::canonical(data_folder, ec);
    std::string folder = (ec ? data_folder.lexically_normal() : real).string();
    GCharOwner hash(g_compute_checksum_for_string(G_CHECKSUM_SHA256, folder.c_str(), -1));
    return identifier + "/" + std::to_string(::getuid()) + "/" + std::string(hash.get()).substr(0, 32);
}

enum class Handover { taken, refused, no_answer };

// Tells the running copy; `why` says what went wrong.
Handover hand_over(const std::string& name, const std::string& request, std::string& why) {
    FileDescriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!socket) {
        why = os_error_text(errno);
        return Handover::no_answer;
    }
    int fd = socket.get();
    sockaddr_un addr;
    socklen_t len = socket_address(name, addr);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0) {
        why = os_error_text(errno);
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

struct Connection {
    InstanceLock::Handler* handler;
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
    if (end != std::string::npos) {
        bool taken = (*c->handler)(c->bytes.substr(0, end));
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
                  new Connection{static_cast<InstanceLock::Handler*>(p), client, {}});
    return G_SOURCE_CONTINUE;
}

}  // namespace

InstanceLock::~InstanceLock() {
    if (listen_fd_ >= 0) ::close(listen_fd_);
    ::close(lock_fd_);
}

std::optional<std::string> InstanceLock::listen(Handler on_request) {
    on_request_ = std::move(on_request);
    listen_fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listen_fd_ < 0) return os_error_text(errno);
    sockaddr_un addr;
    socklen_t len = socket_address(socket_name_, addr);
    if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(listen_fd_, 8) != 0) {
        int err = errno;
        ::close(listen_fd_);
        listen_fd_ = -1;
        return os_error_text(err);
    }
    g_unix_fd_add(listen_fd_, G_IO_IN, &on_incoming, &on_request_);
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

LockFile open_lock(const std::string& identifier, const fs::path& data_folder, const std::string& name) {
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
    fs::path runtime = fs::path(g_get_user_runtime_dir()) / identifier;
    if (int why = ensure_private_folder(runtime)) {
        lock.error = "cannot open " + lock.path.string() + ": " + os_error_text(err) + "; nor make " + runtime.string() +
                     ": " + os_error_text(why);
        return lock;
    }
    std::string file = name.substr(name.rfind('/') + 1) + ".lock";
    lock.path = runtime / file;
    lock.fd = ::open(lock.path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lock.fd < 0) lock.error = "cannot open " + lock.path.string() + ": " + os_error_text(errno);
    return lock;
}

}  // namespace

InstanceClaim claim_instance(const std::string& identifier, const fs::path& data_folder,
                             const std::string& request, std::chrono::milliseconds patience) {
    InstanceClaim claim;
    if (int err = ensure_private_folder(data_folder)) {
        claim.error = "cannot make the data folder " + data_folder.string() + ": " + os_error_text(err);
        return claim;
    }
    std::string name = socket_name(identifier, data_folder);
    auto deadline = std::chrono::steady_clock::now() + patience;
    for (;;) {
        LockFile lock = open_lock(identifier, data_folder, name);
        if (lock.fd < 0) {
            claim.error = lock.error;
            return claim;
        }
        int fd = lock.fd;
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            claim.lock = std::make_unique<InstanceLock>(fd, name);
            return claim;
        }
        int err = errno;
        ::close(fd);
        if (err != EWOULDBLOCK) {
            claim.error = "cannot lock " + lock.path.string() + ": " + os_error_text(err);
            return claim;
        }
        std::string why;
        switch (hand_over(name, request, why)) {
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
