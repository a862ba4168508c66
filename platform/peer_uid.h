#pragma once
// Which user owns the other end of a loopback TCP connection, as the kernel's socket table says.
#include <sys/types.h>

#include <cstdint>
#include <optional>

namespace platform {

// The owner of the socket at peer_address:peer_port connected to local_address:local_port
// (IPv4, network byte order addresses, host order ports). Nothing when the system does not tell.
std::optional<uid_t> loopback_peer_uid(std::uint32_t peer_address, std::uint16_t peer_port,
                                       std::uint32_t local_address, std::uint16_t local_port);

}  // namespace platform
