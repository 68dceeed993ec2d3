// The device-command queue of an installation: poll, then acknowledge each command by its id.
#include "panel/panel_routes.hpp"

namespace vornex::fake {
namespace {

// The installation's id and key when both are texts and the key is the one tied to the id.
std::optional<Response> refuse(const PanelCall& call) {
    const json::value& id = member(call.body, "installation_id");
    const json::value& key = member(call.body, "installation_key");
    if (!id.is_string() || id.as_string().empty() || !key.is_string() || key.as_string().empty())
        return jsonError(400, "Installation attendue.");
    if (call.world.devices().admit(textOf(id), textOf(key)) != Devices::Check::Ok)
        return jsonError(403, "Installation inconnue.");
    return std::nullopt;
}

}  // namespace

static const PanelRoute pollRoute{
    "/api/device/commands/poll", Token::None, [](const PanelCall& call) {
        if (auto refused = refuse(call)) return *refused;
        return jsonAnswer(
            json::object{{"commands", call.world.devices().pending(textOf(member(call.body, "installation_id")))}});
    }};

static const PanelRoute ackRoute{
    "/api/device/commands/ack", Token::None, [](const PanelCall& call) {
        if (auto refused = refuse(call)) return *refused;
        if (!member(call.body, "id").is_string()) return jsonError(400, "id attendu.");
        call.world.devices().acknowledge(textOf(member(call.body, "installation_id")),
                                         textOf(member(call.body, "id")));
        return jsonAnswer(json::object{{"ok", true}});
    }};

}  // namespace vornex::fake
