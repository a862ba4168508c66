#pragma once
// The page server's listening socket, accepted by us rather than by libsoup, so that a flood of
// connections cannot use up the program's descriptors: at most a cap of connections are open,
// one that waits too long for its request (idle or sending slowly) is closed, one stalled
// mid-transfer times out, a peer of another user is refused, and an accept that fails (out of
// descriptors) is tried again shortly instead of ending the listener.
#include <libsoup/soup.h>

#include <cstdint>
#include <map>
#include <string>

#include "platform/glib_owner.h"

namespace platform {

struct ListenerLimits {
    std::size_t max_connections = 128;
    unsigned wait_seconds = 15;   // for a request to arrive whole
    unsigned stall_seconds = 60;  // for one read or write to make progress
    unsigned retry_ms = 250;      // after a failed accept
};

class LoopbackListener {
public:
    // Listens on 127.0.0.1 at a free port for server. Throws std::runtime_error when it cannot.
    explicit LoopbackListener(SoupServer* server, ListenerLimits limits = {});
    ~LoopbackListener();
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;

    std::uint16_t port() const { return port_; }
    std::size_t open_connections() const { return open_.size(); }

private:
    struct Connection {
        GSocket* socket;  // owned by the connection
        gint64 waiting_since = 0;  // monotonic µs while a request is awaited, else 0
        bool closing = false;
    };
    static gboolean on_incoming(GSocket*, GIOCondition, gpointer self);
    static void on_gone(gpointer self, GObject* connection);
    static void on_request_started(SoupServer*, SoupServerMessage*, gpointer self);
    static void on_request_read(SoupServer*, SoupServerMessage*, gpointer self);
    static gboolean on_sweep(gpointer self);
    void watch();
    void admit(GSocket* socket);
    bool make_room();
    void close(Connection& c);
    Connection* find(SoupServerMessage* msg);

    SoupServer* server_;
    ListenerLimits limits_;
    GSocket* socket_ = nullptr;
    std::uint16_t port_ = 0;
    GSource* incoming_ = nullptr;
    SourceOwner retry_, sweep_;
    bool accept_failing_ = false;  // said once per streak of failures
    gulong started_id_ = 0, read_id_ = 0;
    std::map<GObject*, Connection> open_;      // by GSocketConnection
    std::map<std::string, GObject*> by_peer_;  // "address:port" of the peer
};

}  // namespace platform
