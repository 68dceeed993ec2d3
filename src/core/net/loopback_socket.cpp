/*
 * Turns the platform's loopback listener into a socket and its printable address; on failure, the
 * step it reports and the system's message form the Error's text.
 */
#include "core/net/loopback_socket.hpp"

#include <system_error>

#include "core/base/errors.hpp"
#include "core/platform/socket.hpp"

namespace vornex {

LoopbackSocket ListenOnLoopback() {
    std::uint16_t port = 0;
    const char* step = nullptr;
    const platform::Socket listener = platform::ListenOnLoopback(port, step);
    if (listener == platform::kNoSocket)
        throw Error(std::string("listen tcp4 127.0.0.1:0: ") + step + ": " +
                    std::system_category().message(platform::LastSocketError()));
    return {listener, "127.0.0.1:" + std::to_string(port)};
}

}  // namespace vornex
