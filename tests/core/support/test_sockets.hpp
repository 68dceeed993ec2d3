#pragma once
// The BSD socket calls the tests' own clients and origins make (socket, bind, connect, …), from
// the header of each system; the rest goes through the core's platform calls.

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#endif

#include "core/platform/socket.hpp"

namespace vornex::testing {

#ifdef _WIN32
using SocketLength = int;
#else
using SocketLength = socklen_t;
#endif

// A receive that waits longer fails instead of hanging the test.
inline void SetReceiveTimeout(platform::Socket socket, int seconds) {
#ifdef _WIN32
    const DWORD timeout = static_cast<DWORD>(seconds) * 1000;
#else
    const timeval timeout{.tv_sec = seconds, .tv_usec = 0};
#endif
    ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout), sizeof timeout);
}

// Whether the peer has closed or reset the connection, without waiting or consuming anything.
inline bool PeerClosedNow(platform::Socket socket) {
    if (platform::WaitReadable(socket, 0) <= 0) return false;
    char byte = 0;
    return ::recv(socket, &byte, 1, MSG_PEEK) <= 0;
}

}  // namespace vornex::testing
