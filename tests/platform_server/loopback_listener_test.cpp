/*
 * Tests LoopbackListener, which accepts connections for a SoupServer under limits, against a flood
 * of idle connections, a client that stalls mid-request and an accept that fails for want of
 * descriptors. It also tests loopback_peer_uid, which names the user owning the other end of a
 * loopback TCP connection. The fixture drives the default GLib main context by hand through
 * run_until, and it records each client socket so that TearDown closes it.
 */
#include "platform/loopback_listener.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "platform/peer_uid.h"

namespace {

// A server that answers "ok" to everything, behind a listener with small limits.
class LoopbackListenerTest : public testing::Test {
protected:
    void SetUp() override {
        server = soup_server_new("server-header", "", nullptr);
        soup_server_add_handler(
            server, nullptr,
            [](SoupServer*, SoupServerMessage* msg, const char*, GHashTable*, gpointer) {
                soup_server_message_set_response(msg, "text/plain", SOUP_MEMORY_STATIC, "ok", 2);
                soup_server_message_set_status(msg, SOUP_STATUS_OK, nullptr);
            },
            nullptr, nullptr);
        listener = new platform::LoopbackListener(server, platform::ListenerLimits{4, 2, 5, 50});
    }
    void TearDown() override {
        // Teardown order: client sockets close first, then the server disconnects, and the
        // listener is deleted before the last server reference is dropped.
        for (int fd : clients) ::close(fd);
        soup_server_disconnect(server);
        delete listener;
        g_object_unref(server);
    }

    int connect_client() {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(listener->port());
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The kernel completes a loopback connect into the listen backlog, so it succeeds before
        // the main loop has run any accept.
        EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
        ::fcntl(fd, F_SETFL, O_NONBLOCK);
        clients.push_back(fd);
        return fd;
    }

    // Runs the main loop until done() or the time is up.
    bool run_until(const std::function<bool()>& done, int ms = 10000) {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            if (done()) return true;
            // Each non-blocking iteration runs only the sources that are ready, and the short
            // sleep keeps the loop from spinning.
            g_main_context_iteration(nullptr, FALSE);
            g_usleep(2000);
        }
        return done();
    }

    // What the server sent on fd so far; "closed" once it ended the connection.
    static std::string received(int fd, bool& closed) {
        std::string out;
        char buf[4096];
        for (;;) {
            ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n > 0) {
                out.append(buf, static_cast<std::size_t>(n));
                continue;
            }
            // n == 0 is an orderly close and ECONNRESET an abortive one. Any other failure, such
            // as EAGAIN on an empty non-blocking socket, means no more data yet and a connection
            // still open.
            closed = n == 0 || (n < 0 && errno == ECONNRESET);
            return out;
        }
    }

    bool answered(int fd) {
        const char request[] = "GET /x HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        // MSG_NOSIGNAL turns a send on a connection the server already dropped into an error
        // instead of SIGPIPE, and sizeof minus one leaves out the terminating NUL.
        if (::send(fd, request, sizeof request - 1, MSG_NOSIGNAL) != sizeof request - 1) return false;
        std::string got;
        return run_until([&] {
            bool closed = false;
            got += received(fd, closed);
            // Waiting ends at the body after the blank line, or when the server closes, and only a
            // 200 status line counts as served.
            return got.find("\r\n\r\nok") != std::string::npos || closed;
        }) && got.starts_with("HTTP/1.1 200");
    }

    SoupServer* server = nullptr;
    platform::LoopbackListener* listener = nullptr;
    std::vector<int> clients;
};

TEST_F(LoopbackListenerTest, AFloodOfIdleConnectionsStaysUnderTheCapAndANewRequestIsServed) {
    for (int i = 0; i < 20; ++i) {
        connect_client();
        run_until([&] { return false; }, 20);  // accepted before the queue fills
    }
    run_until([&] { return false; }, 300);
    EXPECT_LE(listener->open_connections(), 8u);  // the cap, and those being let go
    EXPECT_TRUE(answered(connect_client()));
}

TEST_F(LoopbackListenerTest, AClientThatNeverFinishesItsRequestIsLetGo) {
    int idle = connect_client();
    int slow = connect_client();
    // These 17 bytes are a request line with no headers and no terminating blank line, so the
    // request never completes.
    ASSERT_GT(::send(slow, "GET /x HTTP/1.1\r\n", 17, MSG_NOSIGNAL), 0);
    bool idle_closed = false, slow_closed = false;
    EXPECT_TRUE(run_until([&] {
        received(idle, idle_closed);
        received(slow, slow_closed);
        return idle_closed && slow_closed;
    }));
    EXPECT_TRUE(run_until([&] { return listener->open_connections() == 0; }));
}

TEST_F(LoopbackListenerTest, ListeningGoesOnAfterAcceptFailsForWantOfDescriptors) {
    int waiting = connect_client();
    // No descriptor left: the accept fails.
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    int highest = 0;
    // Probing with F_GETFD, which fails on unused numbers, finds the highest descriptor now open.
    for (int fd = 0; fd < 4096; ++fd)
        if (::fcntl(fd, F_GETFD) >= 0) highest = fd;
    rlimit tight = saved;
    // The soft limit admits only the numbers up to highest, and dup then fills every free lower
    // number until none is left.
    tight.rlim_cur = static_cast<rlim_t>(highest + 1);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
    std::vector<int> filler;
    for (int fd; (fd = ::dup(0)) >= 0;) filler.push_back(fd);
    // During this run the listener's accept of the waiting connection fails, and it must not count
    // that connection.
    run_until([&] { return false; }, 300);
    EXPECT_EQ(listener->open_connections(), 0u);
    for (int fd : filler) ::close(fd);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);

    // Once descriptors are free again, the same listener must still accept the connection left in
    // the backlog and answer it.
    EXPECT_TRUE(answered(waiting));
}

TEST(LoopbackPeerUid, TheKernelNamesTheOwnerOfALoopbackPeer) {
    int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof at;
    ASSERT_EQ(::bind(server, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
    ASSERT_EQ(::listen(server, 1), 0);
    // sin_port was zero, so bind let the kernel choose a port, and getsockname reads it back for
    // the client to use.
    ASSERT_EQ(::getsockname(server, reinterpret_cast<sockaddr*>(&at), &len), 0);
    int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
    sockaddr_in mine{};
    len = sizeof mine;
    ASSERT_EQ(::getsockname(client, reinterpret_cast<sockaddr*>(&mine), &len), 0);

    // Pass the client's local address and port and then the server's, with addresses in network
    // order and ports in host order.
    auto uid = platform::loopback_peer_uid(mine.sin_addr.s_addr, ntohs(mine.sin_port), at.sin_addr.s_addr,
                                           ntohs(at.sin_port));
    ASSERT_TRUE(uid.has_value());
    // Both ends belong to this process, so the owner is its effective uid.
    EXPECT_EQ(*uid, ::geteuid());
    // A connection that does not exist has no owner to tell.
    EXPECT_FALSE(platform::loopback_peer_uid(mine.sin_addr.s_addr, ntohs(mine.sin_port) ^ 1, at.sin_addr.s_addr,
                                             ntohs(at.sin_port)));
    ::close(client);
    ::close(server);
}

}  // namespace
