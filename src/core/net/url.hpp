#pragma once
// Absolute URL parsing shared by the HTTP client and the forwarding proxy.

#include <optional>
#include <string>
#include <string_view>

namespace vornex {

struct UrlParts {
    std::string scheme;  // lower case
    std::string host;    // an IPv6 literal without its brackets
    std::string port;    // as written; empty when the URL names none
    bool hasUserInfo = false;
};

// Nothing when `text` is not an absolute URL with a host.
std::optional<UrlParts> ParseUrl(std::string_view text);

// "scheme://host:port" with the scheme's default port filled in; IPv6 literals in brackets. Names
// the server a connection goes to, so that idle connections are kept per server.
std::string ServerKey(const UrlParts& url);

// The origin of an absolute URL as ServerKey writes it, in lower case; empty when `url` is not one.
std::string OriginOf(std::string_view url);

// The IPv4 address carried by an IPv4-mapped IPv6 literal ("::ffff:127.0.0.1" gives "127.0.0.1").
std::optional<std::string> MappedIPv4(const std::string& host);

// `host` followed by ":" and `port`, with brackets around a host that contains ":".
std::string JoinHostPort(std::string_view host, std::string_view port);

}  // namespace vornex
