#pragma once
// Public addresses and network operator of this computer, looked up through outside services (an
// IP echo answering {ip} and a prefix-overview directory). Lookups never fail: what cannot be
// learnt stays empty. Used by the presence reports and the network diagnostic.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>

#include "core/base/context.hpp"
#include "core/base/json.hpp"
#include "core/base/record.hpp"
#include "core/base/settings.hpp"
#include "core/net/http_client.hpp"

namespace vornex {

// Performs one request for the probe. The body is read up to `bodyLimit` + 1 bytes, so a longer
// one shows as such without being read whole; a status other than 200 may come without its body.
class HTTPDoer {
public:
    virtual ~HTTPDoer() = default;
    virtual HttpResponse Do(const Context& context, const HttpRequest& request, std::size_t bodyLimit) = 0;
};

// An HTTPDoer over the core's HTTP client.
class ClientDoer : public HTTPDoer {
public:
    explicit ClientDoer(HttpClient http) : http_(std::move(http)) {}
    HttpResponse Do(const Context& context, const HttpRequest& request, std::size_t bodyLimit) override;

private:
    HttpClient http_;
};

// The client of one lookup: IPv4 only, no kept connections, 5 s to connect, 5 s to the headers,
// 7 s in all.
HttpClient networkHTTP();

struct NetworkInfo {
    std::string IPv4;
    std::string IPv6;
    std::string ISP;   // the distinct non-empty ISP4 and ISP6, joined with " / "
    std::string ISP4;
    std::string ISP6;
    std::int64_t CheckedAt = 0;  // Unix seconds
};

template <>
struct Fields<NetworkInfo> {
    static constexpr auto list = std::tuple{
        Field{"ipv4", &NetworkInfo::IPv4},         Field{"ipv6", &NetworkInfo::IPv6},
        Field{"isp", &NetworkInfo::ISP},           Field{"isp_ipv4", &NetworkInfo::ISP4},
        Field{"isp_ipv6", &NetworkInfo::ISP6},     Field{"checked_at", &NetworkInfo::CheckedAt},
    };
};

struct NetworkProbe {
    std::shared_ptr<HTTPDoer> IPv4;
    std::shared_ptr<HTTPDoer> IPv6;  // none is configured: the IPv6 address stays empty
    std::shared_ptr<HTTPDoer> Directory;
    std::string IPv4URL;       // the echo's address with format=json
    std::string IPv6URL;
    std::string DirectoryURL;  // the prefix-overview data call

    // The public address of `family` (4 or 6), or "".
    std::string address(const Context& context, int family) const;
    // The operator names of `ip`, joined with " / ", or "".
    std::string networkOperator(const Context& context, std::string_view ip) const;
    // Both addresses, then both operators, each pair in parallel, within 15 s in all.
    NetworkInfo Inspect(const Context& context) const;
};

// The probe of the application, on the echo and directory addresses of `settings`.
std::shared_ptr<NetworkProbe> NewNetworkProbe(const Settings& settings);

// The JSON object answered at `url`. Throws "Service réseau indisponible." without a requester or
// for a status other than 200, "Réponse réseau invalide." for a body over 64 KiB or not an object;
// transport errors pass unchanged.
Value probeJSON(const Context& context, HTTPDoer* requester, const std::string& url);

// `text` as the canonical form of a public address of `family`, or "".
std::string publicIP(std::string_view text, int family);

}  // namespace vornex
