#pragma once
// Raw socket work of the forwarding proxy's CONNECT tunnels.

#include <string>
#include <string_view>

#include "core/base/context.hpp"

namespace vornex {

// A blocking TCP socket connected over IPv4 to `hostPort` (a name or an IPv4 address, IPv4-mapped
// IPv6 included), with TCP keep-alive. Throws Error when nothing answers within `timeout`, or the
// context's error when it ends first.
int DialIPv4(const Context& context, const std::string& hostPort, Clock::duration timeout,
             Clock::duration keepAlive);

// Copies both ways: `alreadyRead` (client bytes received with the CONNECT request) and then the
// client's stream go to the origin on a second thread, which half-closes the origin when the client
// is done; this thread copies the origin's stream to the client. When the origin side ends, both
// sockets are shut down and the second thread is awaited. The caller closes the descriptors.
void RunTunnel(int client, int origin, std::string_view alreadyRead);

// Every byte, unless the peer fails; never raises SIGPIPE.
bool SendAll(int socket, std::string_view bytes);

}  // namespace vornex
