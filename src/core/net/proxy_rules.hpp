#pragma once
// The forwarding proxy's decisions that need no socket: where a request may go and which headers
// stop at the proxy.

#include <string>
#include <string_view>

#include "core/net/http_message.hpp"

namespace vornex {

// Why a destination was refused; these texts never leave the proxy.
class DestinationRefused : public Error {
public:
    using Error::Error;
};

struct HostPort {
    std::string host;  // without brackets
    std::string port;
};

// Splits "host:port" or "[v6]:port"; nothing when it does not have that form (the port may be empty).
std::optional<HostPort> SplitHostPort(std::string_view target);

// The normalised "host:port" to dial for `target`, or DestinationRefused: "Invalid target",
// "IPv4 required" (an IP literal of another family; IPv4-mapped IPv6 counts as IPv4) or
// "Proxy loop" (the proxy's own listening address).
std::string destination(std::string_view target, std::string_view proxyAddress);

// A CONNECT authority with port 443 added when it names none.
std::string tunnelTarget(std::string_view authority);

// Removes the headers named in Connection, then the hop-by-hop headers themselves.
void stripProxyHeaders(HttpHeaders& headers);

}  // namespace vornex
