#include "platform/single_instance.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "temp_dir.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

const std::string kId = "test.single.instance";

// A later launch, run on a thread of its own while this thread runs the running copy's loop.
platform::InstanceClaim later_launch(const fs::path& folder, const std::string& request,
                                     std::chrono::milliseconds patience = 10s, const std::string& id = kId) {
    std::atomic<bool> done = false;
    platform::InstanceClaim claim;
    std::thread launch([&] {
        claim = platform::claim_instance(id, folder, request, patience);
        done = true;
    });
    while (!done) {
        g_main_context_iteration(nullptr, FALSE);
        std::this_thread::sleep_for(1ms);
    }
    launch.join();
    return claim;
}

TEST(SingleInstance, OneCopyPerDataFolderAndLaterLaunchesHandTheirRequestOver) {
    TempDir tmp;
    const fs::path folder = tmp / "data/app";
    auto first = platform::claim_instance(kId, folder, "");
    ASSERT_TRUE(first.lock) << first.error;
    EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_EQ(fs::status(folder / "instance.lock").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);

    // Holding the lock without listening yet: a later launch waits, then says why it gave up.
    auto unanswered = later_launch(folder, "", 300ms);
    EXPECT_FALSE(unanswered.lock);
    EXPECT_FALSE(unanswered.handed_over);
    EXPECT_TRUE(unanswered.error.starts_with("another copy holds the data folder")) << unanswered.error;

    std::vector<std::string> heard;
    ASSERT_EQ(first.lock->listen([&](const std::string& r) {
        heard.push_back(r);
        return r != "refuse me";
    }),
              std::nullopt);
    for (std::string request : {"", "new_text"}) {
        auto handed = later_launch(folder, request);
        EXPECT_TRUE(handed.handed_over) << handed.error;
        EXPECT_FALSE(handed.lock);
    }
    auto refused = later_launch(folder, "refuse me");
    EXPECT_FALSE(refused.handed_over);
    EXPECT_EQ(refused.error, "the running copy refused the request");
    EXPECT_EQ(heard, (std::vector<std::string>{"", "new_text", "refuse me"}));

    // Another data folder has a copy of its own; once the running copy ends, the next one runs.
    EXPECT_TRUE(platform::claim_instance(kId, tmp / "other", "").lock);
    first.lock.reset();
    EXPECT_TRUE(platform::claim_instance(kId, folder, "", 1s).lock);
}

TEST(SingleInstance, TheEndpointIsASocketInTheUsersPrivateRuntimeFolderAndOutlivesAnEndedCopy) {
    TempDir tmp;
    const fs::path folder = tmp / "data/app";
    // A runtime folder of this test's own: the other tests' sockets may be there meanwhile.
    const std::string id = kId + ".endpoint";
    const fs::path runtime = fs::path(g_get_user_runtime_dir()) / id;
    auto sockets = [&] {
        std::vector<fs::path> found;
        for (const auto& e : fs::directory_iterator(runtime))
            if (e.is_socket()) found.push_back(e.path());
        return found;
    };
    fs::path endpoint;
    {
        auto first = platform::claim_instance(id, folder, "");
        ASSERT_TRUE(first.lock) << first.error;
        ASSERT_EQ(first.lock->listen([](const std::string&) { return true; }), std::nullopt);
        EXPECT_EQ(fs::status(runtime).permissions() & fs::perms::all, fs::perms::owner_all);
        ASSERT_EQ(sockets().size(), 1u);
        endpoint = sockets()[0];
    }
    EXPECT_TRUE(sockets().empty());
    // A copy that ends without tidying up (killed) leaves its socket file behind.
    int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, endpoint.c_str(), sizeof addr.sun_path - 1);
    ASSERT_EQ(::bind(stale, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::close(stale);
    auto next = platform::claim_instance(id, folder, "");
    ASSERT_TRUE(next.lock) << next.error;
    ASSERT_EQ(next.lock->listen([](const std::string&) { return true; }), std::nullopt);
    EXPECT_TRUE(later_launch(folder, "new_text", 10s, id).handed_over);
}

// The running copy of a data folder, taking every request and writing it down.
struct RunningCopy {
    platform::InstanceClaim claim;
    std::vector<std::string> heard;
    RunningCopy(const std::string& id, const fs::path& folder) : claim(platform::claim_instance(id, folder, "")) {
        if (claim.lock && claim.lock->listen([this](const std::string& r) {
                heard.push_back(r);
                return true;
            }))
            claim.lock.reset();
    }
};

// The socket of the only copy running under the identifier `id`.
fs::path endpoint_of(const std::string& id) {
    for (const auto& e : fs::directory_iterator(fs::path(g_get_user_runtime_dir()) / id))
        if (e.is_socket()) return e.path();
    return {};
}

// A connection to `endpoint` that sends nothing; -1 when it cannot be made at once.
int silent_connection(const fs::path& endpoint) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, endpoint.c_str(), sizeof addr.sun_path - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

std::size_t open_descriptors() {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator{}));
}

// Runs what the main loop has ready until it is idle; false when it never is (a source that spins).
bool settle_loop() {
    for (int i = 0; i < 10000; ++i)
        if (!g_main_context_iteration(nullptr, FALSE)) return true;
    return false;
}

TEST(SingleInstance, ALinkPlantedForTheRuntimeFolderIsRefusedAndItsTargetLeftAsItWas) {
    TempDir tmp;
    const std::string id = kId + ".planted";
    const fs::path runtime = fs::path(g_get_user_runtime_dir()) / id;
    fs::create_directories(tmp / "victim");
    ASSERT_EQ(::chmod((tmp / "victim").c_str(), 0755), 0);
    std::error_code ec;
    fs::remove_all(runtime, ec);
    fs::create_directory_symlink(tmp / "victim", runtime);
    auto claim = platform::claim_instance(id, tmp / "data", "");
    fs::remove(runtime);
    EXPECT_FALSE(claim.lock);
    EXPECT_EQ(claim.error, "cannot make " + runtime.string() + ": Too many levels of symbolic links");
    struct stat st{};
    ASSERT_EQ(::stat((tmp / "victim").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    EXPECT_TRUE(fs::is_empty(tmp / "victim"));
}

TEST(SingleInstance, SilentConnectionsAreBoundedInNumberAndTimeAndALaterLaunchStillGetsThrough) {
    TempDir tmp;
    const std::string id = kId + ".silent";
    const fs::path folder = tmp / "data";
    RunningCopy first(id, folder);
    ASSERT_TRUE(first.claim.lock) << first.claim.error;
    const fs::path endpoint = endpoint_of(id);
    const std::size_t before = open_descriptors();
    std::vector<int> silent;
    for (int i = 0; i < 60; ++i) {
        if (int fd = silent_connection(endpoint); fd >= 0) silent.push_back(fd);
        ASSERT_TRUE(settle_loop());
    }
    ASSERT_GT(silent.size(), platform::InstanceLock::kMaxConnections);
    // The running copy holds at most its bound of them; the others wait to be taken.
    EXPECT_LE(open_descriptors() - before - silent.size(), platform::InstanceLock::kMaxConnections);

    // Each is dropped once its time is up, and a later launch behind them all is taken.
    auto handed = later_launch(folder, "new_text", 60s, id);
    EXPECT_TRUE(handed.handed_over) << handed.error;
    EXPECT_EQ(first.heard, (std::vector<std::string>{"new_text"}));
    char byte;
    EXPECT_EQ(::recv(silent.front(), &byte, 1, 0), 0);  // closed by the running copy, unanswered
    for (int fd : silent) ::close(fd);
}

TEST(SingleInstance, NoDescriptorLeftToTakeAConnectionDoesNotSpinTheLoop) {
    TempDir tmp;
    const std::string id = kId + ".no-descriptor";
    RunningCopy first(id, tmp / "data");
    ASSERT_TRUE(first.claim.lock) << first.claim.error;
    ASSERT_TRUE(settle_loop());
    int client = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, endpoint_of(id).c_str(), sizeof addr.sun_path - 1);
    // Every descriptor below a narrowed limit taken: the running copy's accept fails.
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &old), 0);
    rlimit narrow = old;
    narrow.rlim_cur = static_cast<rlim_t>(open_descriptors() + 16);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &narrow), 0);
    std::vector<int> taken;
    for (int fd; (fd = ::dup(0)) >= 0;) taken.push_back(fd);
    bool connected = ::connect(client, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    bool idle = settle_loop();
    for (int fd : taken) ::close(fd);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &old), 0);
    ASSERT_TRUE(connected);
    EXPECT_TRUE(idle) << "the loop never went idle";

    // Once descriptors are free again the waiting connection is taken.
    ASSERT_EQ(::send(client, "new_text\n", 9, 0), 9);
    auto deadline = std::chrono::steady_clock::now() + 20s;
    while (first.heard.empty() && std::chrono::steady_clock::now() < deadline) g_main_context_iteration(nullptr, TRUE);
    EXPECT_EQ(first.heard, (std::vector<std::string>{"new_text"}));
    ::close(client);
}

}  // namespace
