/*
 * Decides from text alone where the proxy may connect and which headers it passes on.
 * SplitHostPort is the common parser: tunnelTarget uses it to see whether a port is present, and
 * destination to validate and rejoin the target. No name is resolved here, so a host with only
 * IPv6 addresses passes and fails later, when dialled.
 */
#include "core/net/proxy_rules.hpp"

#include <array>

#include "core/base/text.hpp"
#include "core/net/url.hpp"
#include "core/platform/socket.hpp"

namespace vornex {

namespace {

bool isIPv4Literal(const std::string& host) {
    return platform::IsIPv4Text(host);
}

// An IPv6 literal that is not IPv4-mapped.
bool isIPv6OnlyLiteral(const std::string& host) {
    return platform::IsPlainIPv6Text(host);
}

}  // namespace

std::optional<HostPort> SplitHostPort(std::string_view target) {
    HostPort split;
    if (target.starts_with('[')) {
        const auto close = target.find(']');
        // A bracketed host must be followed by a colon, so "[::1]" alone gives nothing.
        if (close == std::string_view::npos || close + 1 >= target.size() || target[close + 1] != ':') {
            return std::nullopt;
        }
        // For "[::1]:443" the bracket closes at index 4: the host is the 3 characters from 1,
        // "::1", and the port starts at 6.
        split.host = target.substr(1, close - 1);
        split.port = target.substr(close + 2);
    } else {
        const auto colon = target.rfind(':');
        if (colon == std::string_view::npos) return std::nullopt;
        split.host = target.substr(0, colon);
        split.port = target.substr(colon + 1);
        // A colon left in the host means an unbracketed IPv6 address, as in "::1:443", where the
        // port cannot be told apart.
        if (split.host.find(':') != std::string::npos) return std::nullopt;
    }
    if (split.host.find_first_of("[]") != std::string::npos ||
        split.port.find_first_of("[]") != std::string::npos) {
        return std::nullopt;
    }
    return split;
}

std::string destination(std::string_view target, std::string_view proxyAddress) {
    const auto split = SplitHostPort(target);
    if (!split || split->host.empty() || split->port.empty()) throw DestinationRefused("Invalid target");
    if (!isIPv4Literal(split->host) && isIPv6OnlyLiteral(split->host))
        throw DestinationRefused("IPv4 required");
    if (target == proxyAddress) throw DestinationRefused("Proxy loop");
    return JoinHostPort(split->host, split->port);
}

// "example.com" becomes "example.com:443". "example.com:" already splits, with an empty port, so
// it is returned as is and destination refuses it.
std::string tunnelTarget(std::string_view authority) {
    if (SplitHostPort(authority)) return std::string(authority);
    std::string host(authority);
    std::erase(host, '[');
    std::erase(host, ']');
    return JoinHostPort(host, "443");
}

void stripProxyHeaders(HttpHeaders& headers) {
    // Connection must be read before the fixed list below removes it, or the headers it names
    // would be forwarded. "close, X-Foo" removes X-Foo; empty items between commas are skipped.
    for (const auto& value : headers.Values("Connection")) {
        std::string_view rest = value;
        while (!rest.empty()) {
            const auto comma = rest.find(',');
            const auto name = TrimSpaces(rest.substr(0, comma));
            if (!name.empty()) headers.Remove(name);
            rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        }
    }
    static constexpr std::array hopByHop = {"Connection",
                                            "Proxy-Connection",
                                            "Proxy-Authorization",
                                            "Proxy-Authenticate",
                                            "Keep-Alive",
                                            "TE",
                                            "Trailer",
                                            "Transfer-Encoding",
                                            "Upgrade"};
    for (const char* name : hopByHop) headers.Remove(name);
}

}  // namespace vornex
