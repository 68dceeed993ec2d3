#include "core/provider/client.hpp"

#include <algorithm>
#include <cctype>

#include "core/base/record.hpp"
#include "core/base/text.hpp"
#include "core/net/url.hpp"
#include "core/provider/form_query.hpp"

namespace vornex {
namespace {

constexpr std::string_view kInvalidBase = "URL de gamme invalide.";
constexpr std::string_view kInvalidAddress = "Adresse serveur invalide.";
constexpr std::string_view kTooLarge = "Réponse trop volumineuse. Ouvrez un dossier plus précis.";
constexpr std::string_view kNotXtream = "Le serveur ne renvoie pas une réponse Xtream compatible.";
constexpr std::string_view kIncompatibleConfig = "Configuration de gamme incompatible. Vérifiez le panel.";
constexpr std::string_view kTooManyFallbacks = "Trop d’adresses de secours.";
constexpr std::string_view kInvalidAgent = "User-Agent invalide pour cette gamme.";

// Removes all of them: "/a//" becomes "/a" and "/" becomes empty. The result is a view into the
// caller's text.
std::string_view withoutTrailingSlashes(std::string_view text) {
    while (text.ends_with('/')) text.remove_suffix(1);
    return text;
}

// Bytes are compared as unsigned, since with a signed char the bytes of accented UTF-8 letters
// would be negative and pass for control characters.
bool hasControlCharacter(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](unsigned char c) { return c < 0x20 || c == 0x7f; });
}

// The path of an address: after the authority of an absolute one, the whole text of a relative one.
std::string_view pathOf(std::string_view address) {
    const std::size_t separator = address.find("://");
    if (separator == std::string_view::npos) return address;
    const std::size_t slash = address.find('/', separator + 3);
    return slash == std::string_view::npos ? std::string_view() : address.substr(slash);
}

std::string statusMessage(int status) {
    return "Le serveur répond HTTP " + std::to_string(status) + ". Réessayez ou consultez l’assistance.";
}

bool isSuccess(int status) {
    return status >= 200 && status <= 299;
}

// A line break inside the agent would end the header early and start another. A length of exactly
// 512 is accepted.
void checkAgent(const std::string& agent) {
    if (agent.size() > kMaxUserAgentLength || agent.find_first_of("\r\n") != std::string::npos) {
        throw Error(std::string(kInvalidAgent));
    }
}

// The answer must name the range that was asked for; a configuration for another server ID is
// refused like an unreadable one.
Config decodeConfig(const Value& answer, std::string_view serverID) {
    Config config;
    try {
        config = FromValue<Config>(answer);
    } catch (const RecordError&) {
        throw Error(std::string(kIncompatibleConfig));
    }
    // The maintenance state is read as an object; anything else is a panel fault.
    const bool maintenanceReadable = config.maintenance.isNull() || config.maintenance.isMap();
    if (!maintenanceReadable || config.serverID != serverID) throw Error(std::string(kIncompatibleConfig));
    return config;
}

// The body's length as announced, when it is the length of the text received: a decoded body is
// longer.
std::size_t announcedLength(const HttpHeaders& headers) {
    if (headers.Has("Content-Encoding")) return 0;
    return headers.ContentLength().value_or(0);
}

// The body read straight into `answer`, sized once from the announced length: growing a large
// body step by step copies it and faults its memory in again at every step. More than `limit`
// bytes throws BodyTooLarge.
void receiveBody(HttpStream& stream, std::size_t limit, LargeText& answer,
                 const Client::ArrivalWatch& arrived) {
    constexpr std::size_t kStep = 64 * 1024;
    const std::size_t announced = announcedLength(stream.Headers());
    const std::size_t expected = announced <= limit ? announced : 0;
    if (announced > 0) answer.reserve(std::min(announced, limit));
    for (;;) {
        const std::size_t room = answer.capacity() - answer.size();
        // A full text grows no further to learn whether the body ends there: a text that a reader
        // takes while it arrives never moves, and one at the limit would be copied for nothing.
        if (answer.size() == limit || (expected > 0 && room == 0)) {
            char beyond;
            if (stream.Read(&beyond, 1) == 0) return;
            stream.Close();
            if (answer.size() == limit) throw BodyTooLarge();
            throw BodyReadError("body longer than announced");
        }
        const std::size_t wanted = std::min(room == 0 ? kStep : room, limit - answer.size());
        const std::size_t received = stream.Read(answer.room(wanted), wanted);
        if (received == 0) return;
        answer.extend(received);
        if (arrived) arrived(expected);
    }
}

}  // namespace

BaseURL ValidBase(std::string_view text) {
    const auto invalid = [] { return Error(std::string(kInvalidBase)); };
    if (hasControlCharacter(text) || text.find_first_of("?#") != std::string_view::npos) throw invalid();
    const std::size_t separator = text.find("://");
    if (separator == std::string_view::npos) throw invalid();
    BaseURL url;
    url.scheme = LowerASCII(text.substr(0, separator));
    if (url.scheme != "http" && url.scheme != "https") throw invalid();
    const std::string_view rest = text.substr(separator + 3);
    const std::size_t slash = rest.find('/');
    url.authority = rest.substr(0, slash);
    if (url.authority.empty() || url.authority.find('@') != std::string::npos) throw invalid();
    const auto parsed = ParseUrl(text);
    if (!parsed || parsed->host.empty() || parsed->hasUserInfo) throw invalid();
    // A lone "/" becomes an empty path, so text starting with a slash can be appended without
    // doubling it.
    if (slash != std::string_view::npos) url.path = withoutTrailingSlashes(rest.substr(slash));
    return url;
}

// Without trailing slashes, Endpoint can append a route that begins with "/". A query or fragment
// in the panel address is kept for Endpoint to take apart.
Client::Client(std::string panel, HttpClient http)
    : Panel(withoutTrailingSlashes(panel)), HTTP(std::move(http)) {}

std::shared_ptr<Client> NewClient(std::string_view panel) {
    return std::make_shared<Client>(std::string(panel), HttpClient(NewIPv4Transport()));
}

std::string Client::Endpoint(std::string_view path) const {
    std::string_view base = Panel;
    std::string_view fragment;
    // The fragment is cut off first, because a "?" after "#" belongs to it and does not start a
    // query. It goes back on at the very end.
    if (const std::size_t hash = base.find('#'); hash != std::string_view::npos) {
        fragment = base.substr(hash);
        base = base.substr(0, hash);
    }
    const std::size_t question = base.find('?');
    const std::string_view prefix = base.substr(0, question);
    // The suffix is compared in lower case, so "INDEX.PHP" counts as a script too.
    if (!LowerASCII(pathOf(prefix)).ends_with(".php")) return Panel + std::string(path);

    QueryValues values;
    // Unreadable pairs of the base query are dropped and the others kept, whereas the route's own
    // query below is merged only if all of it could be read.
    if (question != std::string_view::npos) ParseQuery(base.substr(question + 1), values);
    const std::size_t split = path.find('?');
    // Assignment, not addition: an "r" already in the panel address gives way to the route.
    values["r"] = {std::string(path.substr(0, split))};
    if (split != std::string_view::npos) {
        QueryValues extra;
        if (ParseQuery(path.substr(split + 1), extra)) {
            for (auto& [name, list] : extra) {
                // A name present in both queries keeps the base's values first, followed by the
                // route's.
                auto& existing = values[name];
                existing.insert(existing.end(), list.begin(), list.end());
            }
        }
    }
    return std::string(prefix) + "?" + EncodeQuery(values) + std::string(fragment);
}

Value Client::Read(const Context& context, std::string_view method, std::string_view address,
                   std::string_view agent, std::string_view token, const std::optional<Value>& body,
                   bool large) const {
    // The temporary text lives until the end of this statement, so the view stays valid while it
    // is decoded.
    return DecodeAnswer(ReadText(context, method, address, agent, token, body, large).view());
}

// Static, so that the catalogue's lenient reading can use it on text it already holds and refuse a
// bad answer in the same words.
Value Client::DecodeAnswer(std::string_view text) {
    try {
        return ParseFirstJSON(text, Numbers::KeepLiteral);
    } catch (const Error&) {
        throw Error(std::string(kNotXtream));
    }
}

LargeText Client::ReadText(const Context& context, std::string_view method, std::string_view address,
                           std::string_view agent, std::string_view token, const std::optional<Value>& body,
                           bool large) const {
    LargeText answer;
    ReceiveText(context, method, address, agent, token, body, large, answer, {});
    return answer;
}

void Client::ReceiveText(const Context& context, std::string_view method, std::string_view address,
                         std::string_view agent, std::string_view token, const std::optional<Value>& body,
                         bool large, LargeText& answer, const ArrivalWatch& arrived) const {
    HttpRequest request;
    request.method = std::string(method);
    request.url = std::string(address);
    request.headers.Set("User-Agent", std::string(agent.empty() ? kDefaultUserAgent : agent));
    if (body) {
        request.body = EncodeJSON(*body);
        request.headers.Set("Content-Type", "application/json");
    }
    if (!token.empty()) {
        request.headers.Set("Authorization", "Bearer " + std::string(token));
        request.headers.Set("X-VORNEX-Session", std::string(token));
    }
    // The token and the body are for this server alone: a redirect elsewhere is refused.
    request.redirectsStayOnOrigin = !token.empty() || body.has_value();

    std::unique_ptr<HttpStream> stream;
    try {
        stream = HTTP.Open(context, std::move(request));
    } catch (const InvalidRequest&) {
        throw Error(std::string(kInvalidAddress));
    } catch (const Error&) {
        if (context.Done()) context.Throw();
        throw Error(std::string(kUnreachableText));
    }
    if (!isSuccess(stream->Status())) throw HTTPError(stream->Status(), statusMessage(stream->Status()));

    answer = LargeText{};
    try {
        receiveBody(*stream, large ? kLargeAnswerLimit : kNormalAnswerLimit, answer, arrived);
    } catch (const BodyTooLarge&) {
        throw Error(std::string(kTooLarge));
    } catch (const Error&) {
        // An abandoned request reports its own end rather than a broken transfer.
        if (context.Done()) context.Throw();
        throw Error(std::string(kInterruptedText));
    }
}

// A null body is sent as an empty object, so the panel route receives an object in that case too.
// The answer is held to the normal 8 MiB limit.
Value Client::PanelCall(const Context& context, std::string_view path, const Value& body,
                        std::string_view token) const {
    return Read(context, "POST", Endpoint(path), kDefaultUserAgent, token,
                body.isNull() ? Value::EmptyMap() : body, false);
}

Config Client::Configuration(const Context& context, std::string_view serverID) const {
    const Value answer =
        PanelCall(context, "/api/client/connection", Value{{"server_id", std::string(serverID)}});
    Config config = decodeConfig(answer, serverID);
    // ValidBase is called only for its exception; the configuration keeps the address as the panel
    // wrote it, including trailing slashes. One bad fallback refuses the whole configuration.
    ValidBase(config.url);
    if (config.fallbackURLs.size() > kMaxFallbackURLs) throw Error(std::string(kTooManyFallbacks));
    for (const auto& fallback : config.fallbackURLs) ValidBase(fallback);
    // Filled in before the check, so the agent that is returned has passed checkAgent in either
    // case.
    if (config.userAgent.empty()) config.userAgent = kDefaultUserAgent;
    checkAgent(config.userAgent);
    return config;
}

}  // namespace vornex
