#pragma once
// The listening socket of the program's own servers: IPv4 loopback, a port the system picks.

#include <string>

namespace vornex {

struct LoopbackSocket {
    int socket = -1;      // non-blocking, close-on-exec; the caller owns it
    std::string address;  // "127.0.0.1:<port>"
};

// Throws Error naming the step that failed.
LoopbackSocket ListenOnLoopback();

}  // namespace vornex
