// The connection configuration of one range: addresses, agent, revision, token, maintenance.
#include "panel/panel_routes.hpp"

namespace vornex::fake {

static const PanelRoute connectionRoute{"/api/client/connection", Token::None, [](const PanelCall& call) {
                                            const json::value& id = member(call.body, "server_id");
                                            // The type test comes first because get_string needs a
                                            // string; an empty id is refused with 400, before any
                                            // lookup.
                                            if (!id.is_string() || id.get_string().empty())
                                                return jsonError(400, "server_id attendu.");
                                            auto range = call.world.range(id.get_string());
                                            if (!range) return jsonError(404, "Gamme inconnue.");
                                            // Presence reports read client_token from this same
                                            // object, so a caller can fetch it here before holding
                                            // a token.
                                            return jsonAnswer(member(*range, "connection"));
                                        }};

}  // namespace vornex::fake
