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

// How long the socket is not watched after taking a connection failed (no descriptor left): the
// waiting connection keeps it readable, and trying again at once would spin.
constexpr unsigned kAcceptPauseMs = 1000;

}  // namespace

// The listening socket and the count of the requests being read from it. Its sources are
// declared after the socket they watch, so that they go first.
struct InstanceLock::Listener : std::enable_shared_from_this<Listener> {
    Handler handler;
    FileDescriptor socket;
    SourceOwner watch;   // set while connections are taken
    SourceOwner resume;  // set while paused after a failed accept
    std::size_t open = 0;

    void take_connections();
    void connection_ended();
};

namespace {

// A request being read. It outlives neither its listener (weak) nor its deadline; its sources
// go before its socket.
struct Connection {
    std::weak_ptr<InstanceLock::Listener> listener;
    FileDescriptor socket;
    std::string bytes;
    SourceOwner reading;
    SourceOwner deadline;
};

void finish(Connection* c) {
    if (auto listener = c->listener.lock()) listener->connection_ended();
    delete c;  // its sources go, then its socket
}

gboolean on_request_bytes(gint fd, GIOCondition, gpointer p) {
    auto* c = static_cast<Connection*>(p);
    char buf[256];
    ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return G_SOURCE_CONTINUE;
    if (n > 0) c->bytes.append(buf, static_cast<std::size_t>(n));
    auto end = c->bytes.find('\n');
    if (end == std::string::npos && n > 0 && c->bytes.size() <= kRequestLimit) return G_SOURCE_CONTINUE;
    auto listener = c->listener.lock();
    if (end != std::string::npos && listener) {
        bool taken = listener->handler(c->bytes.substr(0, end));
        const char* answer = taken ? "ok\n" : "refused\n";
        ::send(fd, answer, std::strlen(answer), MSG_NOSIGNAL | MSG_DONTWAIT);
    }
    c->reading.ended();
    finish(c);
    return G_SOURCE_REMOVE;
}

gboolean on_request_late(gpointer p) {
    auto* c = static_cast<Connection*>(p);
    c->deadline.ended();
    finish(c);
    return G_SOURCE_REMOVE;
}

gboolean on_incoming(gint fd, GIOCondition, gpointer p) {
    auto* listener = static_cast<InstanceLock::Listener*>(p);
    int client = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (client < 0) {
        if (errno == EAGAIN || errno == EINTR || errno == ECONNABORTED) return G_SOURCE_CONTINUE;
        listener->watch.ended();
        listener->resume.reset(g_timeout_add(
            kAcceptPauseMs,
            [](gpointer l) {
                auto* paused = static_cast<InstanceLock::Listener*>(l);
                paused->resume.ended();
                paused->take_connections();
                return G_SOURCE_REMOVE;
            },
            listener));
        return G_SOURCE_REMOVE;
    }
    if (!peer_is_this_user(client)) {
        ::close(client);
        return G_SOURCE_CONTINUE;
    }
    auto* c = new Connection{listener->weak_from_this(), FileDescriptor(client), {}, {}, {}};
    c->reading.reset(g_unix_fd_add(client, G_IO_IN, &on_request_bytes, c));
    c->deadline.reset(g_timeout_add_seconds(InstanceLock::kRequestSeconds, &on_request_late, c));
    if (++listener->open < InstanceLock::kMaxConnections) return G_SOURCE_CONTINUE;
    listener->watch.ended();  // taken again when one of these is done
    return G_SOURCE_REMOVE;
}

}  // namespace

void InstanceLock::Listener::take_connections() {
    if (!watch && !resume) watch.reset(g_unix_fd_add(socket.get(), G_IO_IN, &on_incoming, this));
}

void InstanceLock::Listener::connection_ended() {
    --open;
    take_connections();
}

InstanceLock::~InstanceLock() {
    if (listener_) {
        listener_.reset();
        ::unlink(endpoint_.c_str());  // still under the lock: no later copy's socket yet
    }
    ::close(lock_fd_);
}

std::optional<std::string> InstanceLock::listen(Handler on_request) {
    auto listener = std::make_shared<Listener>();
    listener->handler = std::move(on_request);
    listener->socket.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!listener->socket) return os_error_text(errno);
    // A socket file left by an ended copy (this one holds the lock now) would refuse the name.
    if (::unlink(endpoint_.c_str()) != 0 && errno != ENOENT) {
        int unlink_err = errno;
        return "cannot remove " + endpoint_.string() + ": " + os_error_text(unlink_err);
    }
    int fd = listener->socket.get();
    int err = with_socket_address(endpoint_, [fd](sockaddr* addr, socklen_t len) { return ::bind(fd, addr, len); });
    if (err == 0 && ::listen(fd, 8) != 0) err = errno;
    if (err) return os_error_text(err);
    listener->take_connections();
    listener_ = std::move(listener);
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
