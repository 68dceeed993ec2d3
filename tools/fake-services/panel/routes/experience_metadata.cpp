// The panel's own title data for one movie or series, keyed "kind:id" in the scenario. The player
// always names the title it asks about: kind, id, title and year, as texts.
#include "panel/panel_routes.hpp"

namespace vornex::fake {

static const PanelRoute metadataRoute{
    "/api/client/experience/metadata", Token::Required, [](const PanelCall& call) {
        for (std::string_view key : {"kind", "id", "title", "year"})
            if (!member(call.body, key).is_string())
                return jsonError(400, "kind, id, title et year attendus.");
        std::string kind = textOf(member(call.body, "kind"));
        std::string id = textOf(member(call.body, "id"));
        if (kind.empty() || id.empty()) return jsonError(400, "kind et id attendus.");
        const json::value& found = member(objectOf(member(call.world.panel(), "metadata")), kind + ":" + id);
        if (!found.is_object()) return jsonAnswer(json::object{{"unavailable", true}});
        return jsonAnswer(found);
    }};

}  // namespace vornex::fake
