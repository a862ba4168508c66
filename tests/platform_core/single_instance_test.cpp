#include "platform/single_instance.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <thread>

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

}  // namespace
