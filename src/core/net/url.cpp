#include "core/net/url.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <memory>

#include "core/base/text.hpp"
#include "core/platform/socket.hpp"

namespace vornex {

namespace {

struct UrlHandleFree {
    void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
};

std::optional<std::string> part(CURLU* handle, CURLUPart which) {
    char* text = nullptr;
    // With no flags, libcurl reports a missing port as an error rather than supplying the scheme's
    // default, which is why UrlParts can hold an empty port.
    if (curl_url_get(handle, which, &text, 0) != CURLUE_OK || text == nullptr) return std::nullopt;
    std::string value(text);
    // libcurl allocates the text for the caller, so it is copied first and then released with
    // curl_free.
    curl_free(text);
    return value;
}

std::string withoutBrackets(std::string host) {
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') return host.substr(1, host.size() - 2);
    return host;
}

// The host curl reads in `scheme://host/`, as ParseUrl gives it.
std::optional<std::string> hostReadAgain(const std::string& scheme, const std::string& host) {
    std::unique_ptr<CURLU, UrlHandleFree> handle(curl_url());
    const bool literal = host.find(':') != std::string::npos;
    const std::string text = scheme + "://" + (literal ? "[" + host + "]" : host) + "/";
    if (!handle ||
        curl_url_set(handle.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
        return std::nullopt;
    auto again = part(handle.get(), CURLUPART_HOST);
    if (again) *again = withoutBrackets(std::move(*again));
    return again;
}

}  // namespace

std::optional<UrlParts> ParseUrl(std::string_view text) {
    std::unique_ptr<CURLU, UrlHandleFree> handle(curl_url());
    if (!handle) return std::nullopt;
    const std::string terminated(text);
    if (curl_url_set(handle.get(), CURLUPART_URL, terminated.c_str(), CURLU_NON_SUPPORT_SCHEME) !=
        CURLUE_OK) {
        return std::nullopt;
    }
    UrlParts url;
    url.scheme = LowerASCII(part(handle.get(), CURLUPART_SCHEME).value_or(""));
    url.host = withoutBrackets(part(handle.get(), CURLUPART_HOST).value_or(""));
    url.port = part(handle.get(), CURLUPART_PORT).value_or("");
    url.hasUserInfo =
        part(handle.get(), CURLUPART_USER).has_value() || part(handle.get(), CURLUPART_PASSWORD).has_value();
    if (url.scheme.empty() || url.host.empty()) return std::nullopt;
    // curl decodes a host's escapes, then normalises what they spelled ("66%2e6" reads "66.6", which
    // reads "66.0.0.6" next time): a host that does not read the same again is no host.
    if (hostReadAgain(url.scheme, url.host) != url.host) return std::nullopt;
    return url;
}

std::string ServerKey(const UrlParts& url) {
    std::string port = url.port;
    if (port.empty()) port = url.scheme == "https" ? "443" : "80";
    return url.scheme + "://" + JoinHostPort(url.host, port);
}

std::string OriginOf(std::string_view url) {
    const auto parts = ParseUrl(url);
    return parts ? LowerASCII(ServerKey(*parts)) : std::string();
}

std::optional<std::string> MappedIPv4(const std::string& host) {
    std::string text = platform::MappedIPv4Text(host);
    if (text.empty()) return std::nullopt;
    return text;
}

std::string JoinHostPort(std::string_view host, std::string_view port) {
    std::string joined;
    if (host.find(':') != std::string_view::npos) {
        joined.append("[").append(host).append("]");
    } else {
        joined.append(host);
    }
    return joined.append(":").append(port);
}

}  // namespace vornex
