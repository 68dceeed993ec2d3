// Synchronisation records of an account's devices, keyed by the sync_key every device computes alike.
#include <algorithm>

#include "panel/panel_routes.hpp"

namespace vornex::fake {
namespace {

constexpr std::size_t kMaxChanges = 25;

// True only for exactly `length` digits in lower case; "AB" fails where "ab" passes for length 2.
bool lowerHex(const json::value& value, std::size_t length) {
    if (!value.is_string()) return false;
    const auto& text = value.as_string();
    return text.size() == length &&
           std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// The changes of the request, or the name of the first wrong key.
std::string readChanges(const json::value& list, std::vector<SyncStore::Change>& out) {
    // A list of 25 changes passes and one of 26 is refused whole. On a later error `out` may
    // already hold earlier changes, so the caller must use it only when the result is empty.
    if (!list.is_array() || list.as_array().size() > kMaxChanges) return "changes";
    for (const json::value& element : list.as_array()) {
        if (!element.is_object()) return "changes";
        const json::object& change = element.as_object();
        const json::value& key = member(change, "key");
        if (!key.is_string() || key.as_string().empty()) return "key";
        // The type test guards as_int64; a base of 0 is accepted, while "0" as text or 0.5 is not.
        if (!member(change, "base").is_int64() || member(change, "base").as_int64() < 0) return "base";
        if (!lowerHex(member(change, "mutation"), 32)) return "mutation";
        // Only an absent "value" is refused; an explicit null goes through as a change.
        if (!change.contains("value")) return "value";
        out.push_back({textOf(key), member(change, "value"), member(change, "base").as_int64(),
                       textOf(member(change, "mutation"))});
    }
    return "";
}

}  // namespace

static const PanelRoute syncRoute{
    "/api/client/experience/sync", Token::Required, [](const PanelCall& call) {
        if (!lowerHex(member(call.body, "sync_key"), 64)) return jsonError(400, "sync_key invalide.");
        if (!lowerHex(member(call.body, "device_id"), 32)) return jsonError(400, "device_id invalide.");
        const json::value& since = member(call.body, "since");
        if (!since.is_int64() || since.as_int64() < 0) return jsonError(400, "since invalide.");
        std::vector<SyncStore::Change> changes;
        // The whole list is read before the store is touched, so one wrong change keeps the others
        // out too.
        if (std::string key = readChanges(member(call.body, "changes"), changes); !key.empty())
            return jsonError(400, key + " invalide.");
        return jsonAnswer(call.world.syncStore().exchange(textOf(member(call.body, "sync_key")), changes,
                                                          since.as_int64()));
    }};

}  // namespace vornex::fake
