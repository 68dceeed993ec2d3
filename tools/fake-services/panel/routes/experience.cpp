// The account's experience settings: playback policy, catalogue corrections, details revision,
// messages and maintenance, as the control interface last set them.
#include "panel/panel_routes.hpp"

namespace vornex::fake {

static const PanelRoute experienceRoute{
    "/api/client/experience", Token::Required, [](const PanelCall& call) {
        for (const char* key : {"installation_id", "installation_key", "platform", "username"})
            if (!member(call.body, key).is_string() || textOf(member(call.body, key)).empty())
                return jsonError(400, std::string(key) + " attendu.");
        return jsonAnswer(call.world.experience());
    }};

}  // namespace vornex::fake
