/*
 * Answers a panel request by looking up its `r` parameter in one registry that PanelRoute
 * constructors fill during static initialisation and handlePanel then only reads. The checks run
 * in a fixed order, and the first to fail sends the answer: unknown route 404, wrong method 405,
 * POST body 415 or 400, token 401. The handler then gets a PanelCall of references to
 * handlePanel's own locals, so it must not keep them after it returns.
 */
#include "panel/panel_routes.hpp"

#include <map>

namespace vornex::fake {

namespace {

struct Entry {
    Token token;
    PanelHandler handler;
    std::string method;
};

// Built on the first call, so a route in another source file can register before this file's own
// statics exist.
std::map<std::string, Entry>& registry() {
    static std::map<std::string, Entry> routes;
    return routes;
}

// Both token headers must carry the same token, and it must be one a range issued.
std::optional<json::object> tokenRange(const Request& request, World& world) {
    auto authorization = request.header("Authorization");
    auto session = request.header("X-VORNEX-Session");
    if (!authorization || !session || !authorization->starts_with("Bearer ")) return std::nullopt;
    std::string token = authorization->substr(7);
    if (token.empty() || token != *session) return std::nullopt;
    return world.rangeByToken(token);
}

// Drops parameters and the spaces before them: "Application/JSON ; charset=utf-8" is cut at the
// semicolon, trimmed, then matched without regard to case.
bool jsonContentType(const Request& request) {
    auto type = request.header("Content-Type");
    if (!type) return false;
    std::string media = type->substr(0, type->find(';'));
    while (!media.empty() && media.back() == ' ') media.pop_back();
    return equalsIgnoreCase(media, "application/json");
}

}  // namespace

PanelRoute::PanelRoute(std::string route, Token token, PanelHandler handler, std::string method) {
    // A second registration of the same path replaces the first.
    registry()[std::move(route)] = Entry{token, std::move(handler), std::move(method)};
}

bool isPanelRoute(const std::string& route) {
    return registry().count(route) > 0;
}

Response jsonAnswer(const json::value& value) {
    return Response::json(200, toJson(value));
}

Response jsonError(int status, const std::string& message) {
    return Response::json(status, toJson(json::object{{"error", message}}));
}

void handlePanel(const Request& request, Exchange& exchange, World& world) {
    std::string route = request.paramOr("r");
    auto found = registry().find(route);
    if (found == registry().end()) return exchange.send(jsonError(404, "Route inconnue."));
    const Entry& entry = found->second;
    if (request.method != entry.method) return exchange.send(jsonError(405, "Méthode non prise en charge."));

    json::object body;
    if (entry.method == "POST") {
        if (!jsonContentType(request)) return exchange.send(jsonError(415, "Corps JSON attendu."));
        try {
            json::value parsed = parseJson(request.body);
            if (!parsed.is_object()) return exchange.send(jsonError(400, "Objet JSON attendu."));
            body = std::move(parsed.as_object());
        } catch (const std::exception&) {
            return exchange.send(jsonError(400, "JSON invalide."));
        }
    }
    // Looked up for Token::None routes too, where an empty range is no refusal.
    std::optional<json::object> range = tokenRange(request, world);
    if (entry.token == Token::Required && !range) return exchange.send(jsonError(401, "Session invalide."));
    exchange.send(entry.handler(PanelCall{request, body, range, world}));
}

}  // namespace vornex::fake
