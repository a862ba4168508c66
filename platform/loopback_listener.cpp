/*
 * Accepts the page server's loopback connections itself and hands each to libsoup, keeping a
 * record per connection in open_ (by connection object) and by_peer_ (by "address:port"). The
 * constructor binds and starts watching; on_incoming accepts in batches and admit filters, records
 * and hands over each socket. libsoup's request-started and request-read signals find a connection
 * through its peer address and mark when it waits for a request, which make_room and the
 * one-second sweep use to choose what to shut down. A weak reference on each connection drops its
 * record once libsoup lets go of it.
 */
#include "platform/loopback_listener.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "platform/peer_uid.h"

namespace platform {

namespace {

// Gives an empty key for an address that is not an internet socket address; admit then leaves the
// connection out of by_peer_, so find never matches it.
std::string peer_key(GSocketAddress* address) {
    if (!G_IS_INET_SOCKET_ADDRESS(address)) return {};
    auto* inet = G_INET_SOCKET_ADDRESS(address);
    GCharOwner host(g_inet_address_to_string(g_inet_socket_address_get_address(inet)));
    return std::string(host.get()) + ":" + std::to_string(g_inet_socket_address_get_port(inet));
}

// The four address bytes copied as they lie, in network order; 0 for an IPv6 address.
std::uint32_t ipv4_of(GInetSocketAddress* address) {
    GInetAddress* a = g_inet_socket_address_get_address(address);
    std::uint32_t raw = 0;
    if (g_inet_address_get_family(a) == G_SOCKET_FAMILY_IPV4)
        std::memcpy(&raw, g_inet_address_to_bytes(a), sizeof raw);
    return raw;
}

// Whether the kernel says the peer runs as another user (false when it does not say).
bool peer_of_another_user(GSocket* socket) {
    // Only the kernel's answer counts: either address missing or not internet, or no uid found,
    // lets the peer in.
    GObjectOwner<GSocketAddress> remote(g_socket_get_remote_address(socket, nullptr));
    GObjectOwner<GSocketAddress> local(g_socket_get_local_address(socket, nullptr));
    if (!G_IS_INET_SOCKET_ADDRESS(remote.get()) || !G_IS_INET_SOCKET_ADDRESS(local.get())) return false;
    auto* r = G_INET_SOCKET_ADDRESS(remote.get());
    auto* l = G_INET_SOCKET_ADDRESS(local.get());
    auto uid = loopback_peer_uid(ipv4_of(r), g_inet_socket_address_get_port(r), ipv4_of(l),
                                 g_inet_socket_address_get_port(l));
    return uid && *uid != ::geteuid();
}

}  // namespace

// Port 0 lets the kernel pick a free port, which is read back from the bound socket once
// listening.
LoopbackListener::LoopbackListener(SoupServer* server, ListenerLimits limits) : server_(server), limits_(limits) {
    GError* error = nullptr;
    socket_ = g_socket_new(G_SOCKET_FAMILY_IPV4, G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_TCP, &error);
    GObjectOwner<GInetAddress> loopback(g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4));
    GObjectOwner<GSocketAddress> address(g_inet_socket_address_new(loopback.get(), 0));
    if (socket_) g_socket_set_listen_backlog(socket_, 128);
    // Each step runs only if the one before succeeded, so `error` holds the first failure.
    bool ok = socket_ && g_socket_bind(socket_, address.get(), FALSE, &error) && g_socket_listen(socket_, &error);
    if (!ok) {
        std::string text = error ? error->message : "unknown error";
        g_clear_error(&error);
        if (socket_) g_object_unref(socket_);
        throw std::runtime_error("page server: " + text);
    }
    // Non-blocking, so that on_incoming's accept loop stops with WOULD_BLOCK once the queue is
    // empty instead of waiting.
    g_socket_set_blocking(socket_, FALSE);
    GObjectOwner<GSocketAddress> bound(g_socket_get_local_address(socket_, nullptr));
    port_ = bound ? g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(bound.get())) : 0;
    // These two signals move a connection's waiting_since, which drives both eviction and the
    // sweep.
    started_id_ = g_signal_connect(server_, "request-started", G_CALLBACK(&LoopbackListener::on_request_started), this);
    read_id_ = g_signal_connect(server_, "request-read", G_CALLBACK(&LoopbackListener::on_request_read), this);
    watch();
}

// incoming_ is null while a retry is pending, since on_incoming already gave up that source.
LoopbackListener::~LoopbackListener() {
    if (incoming_) {
        g_source_destroy(incoming_);
        g_source_unref(incoming_);
    }
    retry_.reset();
    sweep_.reset();
    g_signal_handler_disconnect(server_, started_id_);
    g_signal_handler_disconnect(server_, read_id_);
    // Without dropping the weak references, a connection that libsoup frees later would call
    // on_gone on a destroyed listener.
    for (auto& [connection, c] : open_) g_object_weak_unref(connection, &LoopbackListener::on_gone, this);
    g_socket_close(socket_, nullptr);
    g_object_unref(socket_);
}

void LoopbackListener::watch() {
    incoming_ = g_socket_create_source(socket_, G_IO_IN, nullptr);
    g_source_set_callback(incoming_, G_SOURCE_FUNC(+[](GSocket* s, GIOCondition c, gpointer self) {
                              return on_incoming(s, c, self);
                          }),
                          this, nullptr);
    g_source_attach(incoming_, nullptr);
}

gboolean LoopbackListener::on_incoming(GSocket*, GIOCondition, gpointer self_ptr) {
    auto* self = static_cast<LoopbackListener*>(self_ptr);
    // At most 64 accepts per wake-up, so a flood cannot hold the main loop; the source stays and
    // fires again while connections are queued.
    for (int i = 0; i < 64; ++i) {
        GError* error = nullptr;
        GSocket* accepted = g_socket_accept(self->socket_, nullptr, &error);
        if (accepted) {
            // Ends a streak of failures, so the next failed accept is reported again.
            self->accept_failing_ = false;
            self->admit(accepted);
            continue;
        }
        bool again = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_WOULD_BLOCK);
        if (!again) {
            // Out of descriptors, most likely: the waiting connection stays queued, so listening
            // on at once would only spin. Try again a little later.
            if (!self->accept_failing_) std::fprintf(stderr, "page server: accept failed: %s\n", error->message);
            self->accept_failing_ = true;
            // Returning G_SOURCE_REMOVE destroys the attached source; this drops our own
            // reference, and the timer's watch() makes a new one.
            g_source_unref(self->incoming_);
            self->incoming_ = nullptr;
            self->retry_.reset(g_timeout_add(self->limits_.retry_ms, [](gpointer p) -> gboolean {
                auto* listener = static_cast<LoopbackListener*>(p);
                // Marks the timer as ended before watch(), since returning G_SOURCE_REMOVE removes
                // it.
                listener->retry_.ended();
                listener->watch();
                return G_SOURCE_REMOVE;
            }, self));
            g_error_free(error);
            return G_SOURCE_REMOVE;
        }
        g_error_free(error);
        break;
    }
    return G_SOURCE_CONTINUE;
}

void LoopbackListener::admit(GSocket* socket) {
    // A refused socket is closed and released here and never enters open_.
    if (peer_of_another_user(socket) || !make_room()) {
        g_socket_close(socket, nullptr);
        g_object_unref(socket);
        return;
    }
    // The stall timeout limits each read or write; waiting for a whole request is limited
    // separately by the sweep.
    g_socket_set_timeout(socket, limits_.stall_seconds);
    GSocketConnection* connection = g_socket_connection_factory_create_connection(socket);
    GSocketAddress* local = g_socket_get_local_address(socket, nullptr);
    GSocketAddress* remote = g_socket_get_remote_address(socket, nullptr);
    GObject* key = G_OBJECT(connection);
    // waiting_since starts at admission, so a connection that never sends a request counts as
    // waiting and can be evicted or swept.
    open_[key] = Connection{socket, g_get_monotonic_time()};
    std::string peer = remote ? peer_key(remote) : std::string();
    if (!peer.empty()) by_peer_[peer] = key;
    g_object_weak_ref(key, &LoopbackListener::on_gone, this);
    g_object_unref(socket);  // the connection holds it
    GError* error = nullptr;
    // When libsoup does not take the stream, the socket is closed; the unref below then frees the
    // connection and on_gone removes its record.
    if (!local || !remote ||
        !soup_server_accept_iostream(server_, G_IO_STREAM(connection), local, remote, &error)) {
        g_clear_error(&error);
        g_socket_close(socket, nullptr);
    }
    if (local) g_object_unref(local);
    if (remote) g_object_unref(remote);
    g_object_unref(connection);  // libsoup holds it while it serves it
    // The sweep runs only while some connection is open; on_sweep stops it once open_ is empty.
    if (!sweep_ && !open_.empty()) sweep_.reset(g_timeout_add_seconds(1, &LoopbackListener::on_sweep, this));
}

bool LoopbackListener::make_room() {
    // Those being closed still hold a descriptor until libsoup sees the end of their stream.
    if (open_.size() >= 2 * limits_.max_connections) return false;
    std::size_t live = 0;
    Connection* oldest = nullptr;
    for (auto& [key, c] : open_) {
        if (c.closing) continue;
        ++live;
        // A waiting_since of 0 means a request has been read and is being served, so such a
        // connection is never chosen.
        if (c.waiting_since && (!oldest || c.waiting_since < oldest->waiting_since)) oldest = &c;
    }
    // Closing connections are not counted against the cap, only against the doubled one above.
    if (live < limits_.max_connections) return true;
    // The one that has waited longest for a request gives way; one busy with a request never does.
    if (!oldest) return false;
    // The newcomer is admitted at once; the evicted record stays in open_, marked closing, until
    // libsoup lets go.
    close(*oldest);
    return true;
}

void LoopbackListener::close(Connection& c) {
    c.closing = true;
    // Shut down, not closed: libsoup's pending read sees the end of the stream and lets go.
    g_socket_shutdown(c.socket, TRUE, TRUE, nullptr);
}

void LoopbackListener::on_gone(gpointer self_ptr, GObject* connection) {
    auto* self = static_cast<LoopbackListener*>(self_ptr);
    self->open_.erase(connection);
    // At most one peer entry points at a connection, so the scan stops at the first match.
    for (auto it = self->by_peer_.begin(); it != self->by_peer_.end(); ++it) {
        if (it->second == connection) {
            self->by_peer_.erase(it);
            break;
        }
    }
}

LoopbackListener::Connection* LoopbackListener::find(SoupServerMessage* msg) {
    // The message's remote address gives the same "address:port" text that admit stored for the
    // connection.
    auto it = by_peer_.find(peer_key(soup_server_message_get_remote_address(msg)));
    if (it == by_peer_.end()) return nullptr;
    auto c = open_.find(it->second);
    return c == open_.end() ? nullptr : &c->second;
}

void LoopbackListener::on_request_started(SoupServer*, SoupServerMessage* msg, gpointer self) {
    // A new request on a kept-alive connection starts its wait again.
    if (Connection* c = static_cast<LoopbackListener*>(self)->find(msg)) c->waiting_since = g_get_monotonic_time();
}

void LoopbackListener::on_request_read(SoupServer*, SoupServerMessage* msg, gpointer self) {
    // Once the request has arrived whole it is no longer subject to eviction or the sweep.
    if (Connection* c = static_cast<LoopbackListener*>(self)->find(msg)) c->waiting_since = 0;
}

gboolean LoopbackListener::on_sweep(gpointer self_ptr) {
    auto* self = static_cast<LoopbackListener*>(self_ptr);
    // With wait_seconds 15, a connection waiting since before now minus 15 000 000 µs is shut
    // down.
    const gint64 too_old = g_get_monotonic_time() - gint64{self->limits_.wait_seconds} * G_USEC_PER_SEC;
    for (auto& [key, c] : self->open_)
        if (!c.closing && c.waiting_since && c.waiting_since < too_old) self->close(c);
    if (!self->open_.empty()) return G_SOURCE_CONTINUE;
    // admit restarts the sweep when a connection arrives again.
    self->sweep_.ended();
    return G_SOURCE_REMOVE;
}

}  // namespace platform
