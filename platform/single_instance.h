#pragma once
// One running copy per user and data folder. The running copy holds a lock file in the data
// folder (in the runtime folder where the data folder is read-only) for its whole life and takes
// requests from later launches on a socket in the user's private runtime folder, named after the
// data folder's real path; a later launch hands its request (one line of text) over and ends.
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace platform {

class InstanceLock {
public:
    // Answers one request of a later launch; false refuses it.
    using Handler = std::function<bool(const std::string& request)>;

    InstanceLock(int lock_fd, std::filesystem::path endpoint) : lock_fd_(lock_fd), endpoint_(std::move(endpoint)) {}
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // Takes requests on the default main loop from now on. Nothing on success, else why not.
    std::optional<std::string> listen(Handler on_request);

    // Requests read at once; later connections wait until one of these is done.
    static constexpr std::size_t kMaxConnections = 32;
    // A connection that has not sent its line by then is dropped.
    static constexpr unsigned kRequestSeconds = 5;

    struct Listener;

private:
    int lock_fd_;
    std::filesystem::path endpoint_;  // the socket file
    // Shared with the requests being read, which are dropped unanswered once the lock is gone.
    std::shared_ptr<Listener> listener_;
};

struct InstanceClaim {
    std::unique_ptr<InstanceLock> lock;  // set: this copy is the running one
    bool handed_over = false;            // the running copy took the request
    std::string error;                   // neither
};

// Makes the data folder (private to the user) and takes it for this copy, or hands `request` to
// the copy that holds it. A copy that holds the lock but does not answer yet (still starting, or
// ending) is waited for up to `patience`.
InstanceClaim claim_instance(const std::string& identifier, const std::filesystem::path& data_folder,
                             const std::string& request,
                             std::chrono::milliseconds patience = std::chrono::seconds(20));

}  // namespace platform
