// Panel options, including the published update.
#include "panel/panel_routes.hpp"

namespace vornex::fake {

static const PanelRoute optionsRoute{
    "/api/options", Token::None, [](const PanelCall& call) {
        if (!member(call.body, "platform").is_string()) return jsonError(400, "platform attendu.");
        const json::value& options = member(call.world.panel(), "options");
        return jsonAnswer(options.is_null() ? json::value(json::object{}) : options);
    }};

}  // namespace vornex::fake
