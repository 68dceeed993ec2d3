#pragma once
// The core's one outgoing client: panel addresses, the single request-and-decode operation used
// for the panel and the provider's player API, and the checks of a range's connection
// configuration. Shared by every task; it keeps no state besides the HTTP client's connections
// and cookies.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/context.hpp"
#include "core/base/errors.hpp"  // HTTPError carries the status of a refused call
#include "core/base/json.hpp"
#include "core/base/patterns.hpp"  // CheckID
#include "core/net/http_client.hpp"
#include "core/store/records.hpp"

namespace vornex {

inline constexpr std::string_view kDefaultUserAgent = "VLC/3.0.22-rc1 LibVLC/3.0.22-rc1";
inline constexpr std::size_t kNormalAnswerLimit = 8 * 1024 * 1024;
inline constexpr std::size_t kLargeAnswerLimit = 256 * 1024 * 1024;
inline constexpr std::size_t kMaxFallbackURLs = 5;
inline constexpr std::size_t kMaxUserAgentLength = 512;
// Failures that other outgoing calls report in the same words.
inline constexpr std::string_view kUnreachableText =
    "Le serveur est inaccessible depuis cet ordinateur. Vérifiez la connexion ou réessayez.";
inline constexpr std::string_view kInterruptedText = "Le transfert a été interrompu.";

// A provider or panel base address that passed ValidBase: http or https, a host, no user
// information, query or fragment; the path has no trailing "/".
struct BaseURL {
    std::string scheme;     // lower case
    std::string authority;  // host and port as written
    std::string path;       // as written, possibly empty
    std::string String() const { return scheme + "://" + authority + path; }
};

// Throws Error("URL de gamme invalide.") unless `text` is an acceptable base address.
BaseURL ValidBase(std::string_view text);

class Client {
public:
    Client(std::string panel, HttpClient http);

    std::string Panel;  // without trailing "/"
    HttpClient HTTP;

    // The address of a panel route: the route goes into the query parameter "r" when the panel
    // base is a .php script, otherwise it is appended to the base.
    std::string Endpoint(std::string_view path) const;

    // One request, its answer decoded as JSON with numbers kept as written. An empty `agent`
    // sends the default agent; a non-empty `token` adds the token headers; `large` raises the
    // answer limit from 8 MiB to 256 MiB. Throws HTTPError for a status outside 200–299, the
    // context's own error when the context ended, otherwise an Error with the user's text.
    Value Read(const Context& context, std::string_view method, std::string_view address,
               std::string_view agent, std::string_view token, const std::optional<Value>& body,
               bool large) const;
    // The same request and checks, answering the body's text for callers that decode it themselves.
    LargeText ReadText(const Context& context, std::string_view method, std::string_view address,
                       std::string_view agent, std::string_view token, const std::optional<Value>& body,
                       bool large) const;
    // The same, received straight into `answer` (emptied first): `arrived` runs after each piece
    // with the answer's announced length when `answer` was reserved for it and never moves
    // (0 otherwise), for readers that take the answer while it arrives.
    using ArrivalWatch = std::function<void(std::size_t expected)>;
    void ReceiveText(const Context& context, std::string_view method, std::string_view address,
                     std::string_view agent, std::string_view token, const std::optional<Value>& body,
                     bool large, LargeText& answer, const ArrivalWatch& arrived) const;
    // Decodes a text answered by ReadText as Read does.
    static Value DecodeAnswer(std::string_view text);

    // A POST of the JSON object `body` to a panel route.
    Value PanelCall(const Context& context, std::string_view path, const Value& body,
                    std::string_view token = {}) const;

    // The validated connection configuration of one server range; an empty user agent becomes
    // the default one.
    vornex::Config Configuration(const Context& context, std::string_view serverID) const;
};

// The client of the application: IPv4 only, 180 s per request, cookies kept for the process.
std::shared_ptr<Client> NewClient(std::string_view panel);

}  // namespace vornex
