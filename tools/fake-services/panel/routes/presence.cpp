// Presence reports: every key of the expected type, the installation's own key, a sequence above
// the last one.
#include <algorithm>
#include <utility>

#include "panel/panel_routes.hpp"

namespace vornex::fake {
namespace {

bool lowerHex(const json::value& value, std::size_t length) {
    if (!value.is_string()) return false;
    const auto& text = value.as_string();
    return text.size() == length &&
           std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// The first key whose value has the wrong type, or "".
std::string wrongKey(const json::object& body) {
    // Keys are tested in a fixed order and the first failure is the one named, so a report with
    // several wrong keys shows one at a time.
    if (!lowerHex(member(body, "installation_id"), 32)) return "installation_id";
    if (!lowerHex(member(body, "installation_key"), 64)) return "installation_key";
    for (const char* key : {"username", "device", "os", "platform", "version", "status", "ipv4", "ipv6"})
        if (!member(body, key).is_string()) return key;
    // Whole numbers only: 3 passes, while "3" and 3.5 do not.
    for (const char* key : {"sequence", "version_code", "account_controls"})
        if (!member(body, key).is_int64()) return key;
    const std::string status = textOf(member(body, "status"));
    if (status != "active" && status != "offline") return "status";
    return "";
}

}  // namespace

static const PanelRoute presenceRoute{
    "/api/client/presence", Token::Required, [](const PanelCall& call) {
        // Must come first: the calls below take the id, key and sequence as already having the
        // right type.
        if (std::string key = wrongKey(call.body); !key.empty()) return jsonError(400, key + " invalide.");
        json::object report = call.body;
        // Dereferencing the range relies on Token::Required, which makes the dispatcher answer 401
        // when there is none. The assignment overrides any client_token the body itself carried.
        report["client_token"] = textOf(member(objectOf(member(*call.range, "connection")), "client_token"));
        // The id, key and sequence are read from call.body and not from `report`, because `report`
        // is moved in the same call and the order in which arguments are evaluated is not fixed.
        switch (call.world.devices().report(textOf(member(call.body, "installation_id")),
                                            textOf(member(call.body, "installation_key")),
                                            numberOf(member(call.body, "sequence")), std::move(report))) {
            case Devices::Check::WrongKey: return jsonError(403, "Installation inconnue.");
            case Devices::Check::StaleSequence: return jsonError(409, "Séquence déjà utilisée.");
            case Devices::Check::Ok: break;
        }
        return jsonAnswer(json::object{{"ok", true}});
    }};

}  // namespace vornex::fake
