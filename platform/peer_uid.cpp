/*
 * Finds the uid owning the peer end of a loopback IPv4 TCP connection. It first sends one targeted
 * netlink sock_diag request and, when that yields nothing, scans /proc/net/tcp. Both lookups take
 * the peer's view of the connection: the peer address and port are the source, and the local end
 * is the destination.
 */
#include "platform/peer_uid.h"

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace platform {

namespace {

// One exact lookup through sock_diag: no walk over every socket of the system.
std::optional<uid_t> ask_sock_diag(std::uint32_t peer_address, std::uint16_t peer_port, std::uint32_t local_address,
                                   std::uint16_t local_port) {
    int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (fd < 0) return std::nullopt;
    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } ask{};
    ask.header.nlmsg_len = sizeof ask;
    ask.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    ask.header.nlmsg_flags = NLM_F_REQUEST;
    ask.request.sdiag_family = AF_INET;
    ask.request.sdiag_protocol = IPPROTO_TCP;
    // All state bits set, so a socket in any TCP state qualifies.
    ask.request.idiag_states = ~0u;
    // The peer's socket: its own end is the connection's source.
    ask.request.id.idiag_sport = htons(peer_port);
    ask.request.id.idiag_dport = htons(local_port);
    ask.request.id.idiag_src[0] = peer_address;
    ask.request.id.idiag_dst[0] = local_address;
    // With no cookie, the kernel matches the socket by its addresses and ports alone.
    ask.request.id.idiag_cookie[0] = ask.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    std::optional<uid_t> uid;
    if (::sendto(fd, &ask, sizeof ask, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) == sizeof ask) {
        alignas(nlmsghdr) char buffer[8192];
        ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        auto* h = reinterpret_cast<nlmsghdr*>(buffer);
        // An error reply or a message too short for inet_diag_msg fails these checks, leaving uid
        // empty.
        if (n > 0 && NLMSG_OK(h, static_cast<unsigned>(n)) && h->nlmsg_type == SOCK_DIAG_BY_FAMILY &&
            h->nlmsg_len >= NLMSG_LENGTH(sizeof(inet_diag_msg)))
            uid = static_cast<inet_diag_msg*>(NLMSG_DATA(h))->idiag_uid;
    }
    ::close(fd);
    return uid;
}

// The same from /proc/net/tcp, where sock_diag is missing.
std::optional<uid_t> ask_proc(std::uint32_t peer_address, std::uint16_t peer_port, std::uint32_t local_address,
                              std::uint16_t local_port) {
    std::FILE* f = std::fopen("/proc/net/tcp", "re");
    if (!f) return std::nullopt;
    char line[512];
    std::optional<uid_t> uid;
    // The first line is the column heading and is skipped.
    std::fgets(line, sizeof line, f);  // the heading
    while (!uid && std::fgets(line, sizeof line, f)) {
        unsigned src, sport, dst, dport, state, owner;
        // "sl: src:port dst:port st tx:rx tr:when retrnsmt uid"
        if (std::sscanf(line, " %*d: %8X:%4X %8X:%4X %2X %*X:%*X %*X:%*X %*X %u", &src, &sport, &dst, &dport, &state,
                        &owner) == 6 &&
            src == peer_address && sport == peer_port && dst == local_address && dport == local_port)
            uid = owner;
    }
    std::fclose(f);
    return uid;
}

}  // namespace

std::optional<uid_t> loopback_peer_uid(std::uint32_t peer_address, std::uint16_t peer_port,
                                       std::uint32_t local_address, std::uint16_t local_port) {
    // /proc is read only when sock_diag fails or finds no matching socket.
    if (auto uid = ask_sock_diag(peer_address, peer_port, local_address, local_port)) return uid;
    return ask_proc(peer_address, peer_port, local_address, local_port);
}

}  // namespace platform
