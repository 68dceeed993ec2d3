// Panel options, including the published update.
#include "panel/panel_routes.hpp"

namespace vornex::fake {

static const PanelRoute optionsRoute{
    "/api/options", Token::None, [](const PanelCall& call) {
        if (!member(call.body, "platform").is_string()) return jsonError(400, "platform attendu.");
        // A copy, so the record added below stays in this answer and out of the scenario.
        json::object options = objectOf(member(call.world.panel(), "options"));
        if (auto record = call.world.update().record()) {
            // Starts from the scenario's updates, so entries for other platforms survive and only
            // "linux" is replaced.
            json::object updates = objectOf(member(options, "updates"));
            updates["linux"] = std::move(*record);
            options["updates"] = std::move(updates);
        }
        return jsonAnswer(options);
    }};

}  // namespace vornex::fake
