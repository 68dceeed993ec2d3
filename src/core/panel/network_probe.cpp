#include "core/panel/network_probe.hpp"

#include <boost/asio/ip/address.hpp>

#include <algorithm>
#include <future>
#include <vector>

#include "core/base/crypto.hpp"
#include "core/base/text.hpp"
#include "core/platform/socket.hpp"
#include "core/provider/form_query.hpp"

namespace vornex {
namespace {

constexpr std::string_view kUnavailable = "Service réseau indisponible.";
constexpr std::string_view kInvalidAnswer = "Réponse réseau invalide.";
constexpr std::size_t kAnswerLimit = 64 * 1024;
constexpr std::string_view kDirectoryPath = "/data/prefix-overview/data.json";
constexpr auto kInspectBound = std::chrono::seconds(15);

// `base` with `name`=`value` in its query, the existing query re-encoded.
std::string withQuery(std::string_view url, std::string_view name, std::string_view value) {
    // The fragment is set aside first so that the new parameter lands before it. Setting format to
    // json turns "/ip?format=text#top" into "/ip?format=json#top": a value already present under
    // the name is replaced, not repeated.
    std::string_view fragment;
    if (const auto hash = url.find('#'); hash != std::string_view::npos) {
        fragment = url.substr(hash);
        url = url.substr(0, hash);
    }
    QueryValues values;
    const auto question = url.find('?');
    if (question != std::string_view::npos) ParseQuery(url.substr(question + 1), values);
    values[std::string(name)] = {std::string(value)};
    // Without a question mark the position is npos, and substr then keeps the whole address.
    return std::string(url.substr(0, question)) + "?" + EncodeQuery(values) + std::string(fragment);
}

// kDirectoryPath starts with a slash, so a configured address ending in one or more would
// otherwise give a doubled slash.
std::string withoutTrailingSlashes(std::string text) {
    while (text.ends_with('/')) text.pop_back();
    return text;
}

bool privateV4(const boost::asio::ip::address_v4& ip) {
    const auto b = ip.to_bytes();
    // The mask keeps the high four bits of the second byte, which covers 172.16 to 172.31: 31 &
    // 0xF0 is 16 and matches, 32 & 0xF0 is 32 and does not.
    return b[0] == 10 || (b[0] == 172 && (b[1] & 0xF0) == 16) || (b[0] == 192 && b[1] == 168);
}

bool globalUnicastV4(const boost::asio::ip::address_v4& ip) {
    const auto b = ip.to_bytes();
    const bool linkLocal = b[0] == 169 && b[1] == 254;
    return !ip.is_unspecified() && !ip.is_loopback() && !ip.is_multicast() && !linkLocal &&
           ip != boost::asio::ip::address_v4::broadcast();
}

bool publicV6(const boost::asio::ip::address_v6& ip) {
    // Clearing the lowest bit lets one comparison match both 0xFC and 0xFD.
    const bool uniqueLocal = (ip.to_bytes()[0] & 0xFE) == 0xFC;  // fc00::/7
    return !ip.is_unspecified() && !ip.is_loopback() && !ip.is_multicast() && !ip.is_link_local() &&
           !ip.is_v4_mapped() && !uniqueLocal;
}

// Keeps the first occurrence of each name in its original order and drops empty ones: "A", "",
// "B", "A" gives "A / B".
std::string joinDistinct(const std::vector<std::string>& names) {
    std::vector<std::string> kept;
    for (const auto& name : names)
        if (!name.empty() && std::find(kept.begin(), kept.end(), name) == kept.end()) kept.push_back(name);
    std::string joined;
    for (const auto& name : kept) joined += (joined.empty() ? "" : " / ") + name;
    return joined;
}

}  // namespace

HttpResponse ClientDoer::Do(const Context& context, const HttpRequest& request, std::size_t bodyLimit) {
    auto stream = http_.Open(context, request);
    HttpResponse response{stream->Status(), stream->Headers(), {}};
    if (response.status != 200) {
        stream->Close();
        return response;
    }
    char buffer[16 * 1024];
    while (response.body.size() <= bodyLimit) {
        // Asking for one byte past the limit is what lets the caller tell a body of exactly the
        // limit from a longer one. With a limit of 65536 the body stops at 65537 at most, and the
        // loop condition keeps the requested size at 1 or more, so a read of 0 means the end of
        // the stream.
        const std::size_t read = stream->Read(buffer, std::min(sizeof buffer, bodyLimit + 1 - response.body.size()));
        if (read == 0) break;
        response.body.append(buffer, read);
    }
    stream->Close();
    return response;
}

HttpClient networkHTTP() {
    TransportSettings transport;
    transport.network = TransportSettings::Network::IPv4;
    transport.connectTimeout = std::chrono::seconds(5);
    transport.responseHeaderTimeout = std::chrono::seconds(5);
    transport.keepAlives = false;
    ClientSettings client;
    client.timeout = std::chrono::seconds(7);
    return HttpClient(NewIPv4Transport(transport), client);
}

std::shared_ptr<NetworkProbe> NewNetworkProbe(const Settings& settings) {
    auto probe = std::make_shared<NetworkProbe>();
    probe->IPv4 = std::make_shared<ClientDoer>(networkHTTP());
    probe->Directory = std::make_shared<ClientDoer>(networkHTTP());
    probe->IPv4URL = withQuery(settings.ipEchoURL, "format", "json");
    probe->DirectoryURL = withoutTrailingSlashes(settings.directoryURL) + std::string(kDirectoryPath);
    return probe;
}

Value probeJSON(const Context& context, HTTPDoer* requester, const std::string& url) {
    if (!requester) throw Error(std::string(kUnavailable));
    HttpRequest request;
    request.url = url;
    request.headers.Set("Accept", "application/json");
    request.headers.Set("Cache-Control", "no-cache");
    request.headers.Set("User-Agent", "VORNEX/1.0.0 (Windows)");
    HttpResponse response;
    try {
        response = requester->Do(context, request, kAnswerLimit);
    } catch (const BodyReadError&) {
        throw Error(std::string(kInvalidAnswer));
    }
    if (response.status != 200) throw Error(std::string(kUnavailable));
    // Do stops just past the limit without an error, so the oversized body has to be refused here,
    // before a truncated text reaches the parser.
    if (response.body.size() > kAnswerLimit) throw Error(std::string(kInvalidAnswer));
    Value answer;
    try {
        answer = ParseJSON(response.body, Numbers::KeepLiteral);
    } catch (const Error&) {
        throw Error(std::string(kInvalidAnswer));
    }
    if (!answer.isMap()) throw Error(std::string(kInvalidAnswer));
    return answer;
}

std::string publicIP(std::string_view text, int family) {
    const std::string trimmed(TrimSpaces(text, " \t\r\n\v\f"));
    if (trimmed.find('%') != std::string::npos) return {};  // a zone
    boost::system::error_code failed;
    const auto ip = boost::asio::ip::make_address(trimmed, failed);
    // Asio's Windows parser takes the old short forms ("203.0.113" as 203.0.0.113) too.
    if (failed || (ip.is_v4() && !platform::IsIPv4Text(trimmed))) return {};
    if (ip.is_v4()) return family == 4 && globalUnicastV4(ip.to_v4()) && !privateV4(ip.to_v4()) ? ip.to_string() : "";
    return family == 6 && publicV6(ip.to_v6()) ? ip.to_string() : "";
}

std::string NetworkProbe::address(const Context& context, int family) const {
    try {
        // The requester may be null, as IPv6 is in the probe built by NewNetworkProbe; probeJSON
        // then throws before any request and the result is empty.
        const Value reply = family == 4 ? probeJSON(context, IPv4.get(), IPv4URL)
                                        : probeJSON(context, IPv6.get(), IPv6URL);
        return publicIP(Text(reply["ip"]), family);
    } catch (const Error&) {
        return {};
    }
}

std::string NetworkProbe::networkOperator(const Context& context, std::string_view ip) const {
    // An address that could not be learnt costs no directory request.
    if (ip.empty()) return {};
    Value reply;
    try {
        reply = probeJSON(context, Directory.get(), withQuery(DirectoryURL, "resource", ip));
    } catch (const Error&) {
        return {};
    }
    std::vector<std::string> names;
    const Value& asns = Object(reply["data"])["asns"];
    if (!asns.isList()) return {};
    for (const Value& entry : asns.list()) {
        std::string name(TrimSpaces(Text(entry["holder"]), " \t\r\n\v\f"));
        if (name.empty()) {
            // An entry without a holder name falls back to its number, 64500 becoming "AS64500";
            // with no positive number either it is skipped.
            if (Num(entry["asn"]) <= 0) continue;
            name = "AS" + Text(entry["asn"]);
        }
        names.push_back(std::move(name));
    }
    return joinDistinct(names);
}

NetworkInfo NetworkProbe::Inspect(const Context& context) const {
    // One deadline is shared by all four lookups, so a slow address phase leaves less time for the
    // operators.
    const Context bounded = context.WithTimeout(kInspectBound);
    NetworkInfo info;
    // The task borrows locals by reference. The future of std::async waits in its destructor, so
    // they outlive the task even if the call below throws.
    auto v6 = std::async(std::launch::async, [&] { return address(bounded, 6); });
    info.IPv4 = address(bounded, 4);
    info.IPv6 = v6.get();
    // Started only now because it reads info.IPv6, set just above. Meanwhile this thread writes
    // info.ISP4, a different member, so the two don't race.
    auto isp6 = std::async(std::launch::async, [&] { return networkOperator(bounded, info.IPv6); });
    info.ISP4 = networkOperator(bounded, info.IPv4);
    info.ISP6 = isp6.get();
    info.ISP = joinDistinct({info.ISP4, info.ISP6});
    info.CheckedAt = Now();
    return info;
}

}  // namespace vornex
