// The list of server ranges offered at sign-in.
#include "panel/panel_routes.hpp"

namespace vornex::fake {

static const PanelRoute serversRoute{
    "/api/servers", Token::None, [](const PanelCall& call) {
        json::array rows;
        for (const auto& value : call.world.ranges()) {
            const json::object& range = value.as_object();
            // Only these two members are copied, so the connection and its token stay out of the
            // list.
            rows.push_back({{"id", member(range, "id")}, {"name", member(range, "name")}});
        }
        // The scenario chooses the shape: a bare array for "list", otherwise an object holding it
        // under "servers".
        if (textOf(member(call.world.panel(), "servers_form")) == "list") return jsonAnswer(rows);
        return jsonAnswer(json::object{{"servers", std::move(rows)}});
    }};

}  // namespace vornex::fake
