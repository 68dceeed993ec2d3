// Notices the player shows once each.
#include "panel/panel_routes.hpp"

namespace vornex::fake {

static const PanelRoute noticesRoute{
    "/api/notices", Token::None, [](const PanelCall& call) {
        const json::value& notices = member(call.world.panel(), "notices");
        // Both branches must be a json::value, hence the explicit wrap; without notices the answer
        // is an empty list under "notices".
        return jsonAnswer(notices.is_null() ? json::value(json::object{{"notices", json::array{}}})
                                            : notices);
    }};

}  // namespace vornex::fake
