/*
 * Opens a listening TCP socket on the loopback address and reports the port that the system
 * assigned to it.
 */
#include "core/net/loopback_socket.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/base/errors.hpp"

namespace vornex {

LoopbackSocket ListenOnLoopback() {
    const auto fail = [](const char* step) {
        return Error(std::string("listen tcp4 127.0.0.1:0: ") + step + ": " + std::strerror(errno));
    };
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listener < 0) throw fail("socket");
    // Zeroing leaves sin_port at 0, which asks the system for a free port; getsockname below
    // replaces it with the real one.
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof local;
    if (bind(listener, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        listen(listener, SOMAXCONN) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&local), &length) != 0) {
        // The message is built before the close, which could overwrite errno.
        const Error error = fail("bind");
        ::close(listener);
        throw error;
    }
    return {listener, "127.0.0.1:" + std::to_string(ntohs(local.sin_port))};
}

}  // namespace vornex
