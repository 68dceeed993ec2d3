// The transport of the panel's experience endpoints bound to the open account.
#include "core/app/app.hpp"
#include "core/provider/client.hpp"

namespace vornex {

Value App::experienceCall(const Context& context, std::string_view suffix, const Value& body) {
    const OpenAccount open = currentProfile();
    return panel->PanelCall(context, "/api/client/experience" + std::string(suffix), body,
                            open.profile.config.clientToken);
}

}  // namespace vornex
