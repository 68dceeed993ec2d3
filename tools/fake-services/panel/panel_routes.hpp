#pragma once
// The panel's routes, keyed by the query parameter `r`. A route is one small file that registers
// itself with PanelRoute; the dispatcher runs the checks every route shares (method, JSON body,
// session token) before calling it.

#include <functional>
#include <optional>
#include <string>

#include "json_util.hpp"
#include "server/http_types.hpp"
#include "world.hpp"

namespace vornex::fake {

enum class Token { None, Required };

struct PanelCall {
    const Request& request;
    const json::object& body;                  // the posted object (empty for GET routes)
    const std::optional<json::object>& range;  // the range whose client_token the request carried
    World& world;
};

using PanelHandler = std::function<Response(const PanelCall&)>;

// Registers a route at static initialisation: `static const PanelRoute route{"/api/x", Token::None, fn};`
struct PanelRoute {
    PanelRoute(std::string route, Token token, PanelHandler handler, std::string method = "POST");
};

// Answers a request for the panel's path.
void handlePanel(const Request& request, Exchange& exchange, World& world);
bool isPanelRoute(const std::string& route);

// A JSON answer with status 200.
Response jsonAnswer(const json::value& value);
// A JSON error {"error": message} with this status.
Response jsonError(int status, const std::string& message);

}  // namespace vornex::fake
