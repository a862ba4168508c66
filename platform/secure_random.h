#pragma once
// Secrets (view tokens, the local-file prefix) from the system's secure random source.
#include <cstddef>
#include <string>

namespace platform {

// `bytes` random bytes from getrandom(2), in lower-case hex.
std::string secure_random_hex(std::size_t bytes);

}  // namespace platform
