// The open account's preferences, its last channel, and the panel pass-through methods.
#include "core/app/account_summary.hpp"
#include "core/app/host_services.hpp"
#include "core/app/installation.hpp"
#include "core/app/methods.hpp"
#include "core/base/errors.hpp"
#include "core/base/patterns.hpp"
#include "core/base/settings.hpp"
#include "core/catalog/media_dto.hpp"
#include "core/panel/panel_platform.hpp"
#include "core/provider/client.hpp"
#include "core/provider/session.hpp"
#include "core/store/book.hpp"

namespace vornex::methods {
namespace {

constexpr std::string_view kUnknownItem = "Actualisez ce dossier puis réessayez.";
constexpr std::string_view kNoTelegram = "Aucune application ne peut ouvrir Telegram.";

Value ok() {
    return Value{{"ok", true}};
}

// Turns an empty map into a null Value, so the page gets null instead of an empty object;
// otherwise each entry is copied under its own key.
template <class Map>
Value mapOrNull(const Map& map) {
    if (map.empty()) return Value();
    ValueMap out;
    for (const auto& [key, value] : map) out.emplace(key, Value(value));
    return Value(std::move(out));
}

// Reads a folder order sent by the page. Anything but a list gives an empty result, and elements
// refused by IsNumericID are dropped without an error; the rest keep their sequence, duplicates
// included.
std::vector<std::string> numericIDs(const Value& order) {
    std::vector<std::string> ids;
    if (!order.isList()) return ids;
    for (const Value& element : order.list()) {
        std::string id = Text(element);
        if (IsNumericID(id)) ids.push_back(std::move(id));
    }
    return ids;
}

// The changes of settings.save, in their fixed order, on the stored preferences.
void applySettings(Preferences& prefs, const Value& args) {
    // A key missing from the arguments leaves its stored value alone, so a call may carry a single
    // change.
    if (args.contains("compatibility")) prefs.compatibility = Flag(args["compatibility"]);
    if (args.contains("auto_next")) prefs.autoNext = Flag(args["auto_next"]);
    const std::string kind = Text(args["kind"]);
    // Folder "5" of kind "live" is filed under "live:5". Showing it again stores false under that
    // key instead of erasing it, so the presence of a key does not mean hidden.
    if (const std::string folder = Text(args["folder"]); !folder.empty())
        prefs.hidden[kind + ":" + folder] = Flag(args["hidden"]);
    // The new order replaces the kind's whole stored order: an `order` that yields no ids leaves
    // an empty one.
    if (args.contains("order")) prefs.folderOrder[kind] = numericIDs(args["order"]);
}

}  // namespace

Value settings(Services& app, const Context&, const Value&) {
    const Profile profile = app.accounts.Open().profile;
    const Preferences& prefs = profile.prefs;
    // An `autoNext` never set is reported as true, and of the PIN only its existence is told, not
    // the hash.
    return Value{
        {"compatibility", prefs.compatibility},
        {"buffer_ms", Value(static_cast<long long>(prefs.bufferMS))},
        {"auto_next", prefs.autoNext.value_or(true)},
        {"pin", !prefs.pinHash.empty()},
        {"protected", mapOrNull(prefs.protectedSections)},
        {"hidden", mapOrNull(prefs.hidden)},
        {"profile", vornex::Summary(profile, true)},
    };
}

Value saveSettings(Services& app, const Context&, const Value& args) {
    const std::string id = app.accounts.Open().profile.id;
    app.vault.Change(Prefs(id, [&](Preferences& prefs) { applySettings(prefs, args); }));
    return ok();
}

Value clearSettings(Services& app, const Context&, const Value& args) {
    const OpenAccount open = app.accounts.Open();
    // A target other than these two changes nothing and is still answered with ok.
    const std::string target = Text(args["target"]);
    if (target == "catalog") open.session->ClearCatalogue();
    if (target == "resumes")
        app.vault.Change(Prefs(open.profile.id, [](Preferences& prefs) { prefs.resumes.clear(); }));
    return ok();
}

Value favorite(Services& app, const Context&, const Value& args) {
    const OpenAccount open = app.accounts.Open();
    std::optional<Media> found = find(*open.session, Text(args["kind"]), Text(args["id"]), open.profile);
    if (!found) throw Error(std::string(kUnknownItem));
    // The key must be taken before the next line rewrites the kind: a replay is keyed by the kind
    // it was found with but stored as a live item.
    const std::string key = preferenceKey(found->kind, found->id);
    if (found->kind == "replay") found->kind = "live";
    bool now = false;
    // Toggles on the stored favorites, not on the copy in `open`. If the key was there, erase
    // returns 1 and `now` is false; if not, it returns 0, `now` is true and the item is added.
    app.vault.Change(Prefs(open.profile.id, [&](Preferences& prefs) {
        now = prefs.favorites.erase(key) == 0;
        if (now) prefs.favorites.emplace(key, *found);
    }));
    return Value{{"favorite", now}};
}

Value last(Services& app, const Context&, const Value&) {
    const OpenAccount open = app.accounts.Open();
    if (!open.profile.prefs.lastChannel) return Value();
    // Refers into `open`, which therefore has to stay alive until the answer is built.
    const Media& channel = *open.profile.prefs.lastChannel;
    // Filed as a list of its own so that the item look-up finds it before the live lists load.
    open.session->Remember("live:last", channel);
    return mediaDTO(open, channel);
}

Value contact(Services& app, const Context&, const Value&) {
    if (!app.host.External) throw Error(std::string(kNoTelegram));
    app.host.External(LoadSettings().contactURL);
    return Value();
}

Value options(Services& app, const Context& context, const Value&) {
    return app.panel->PanelCall(
        context, "/api/options",
        Value{{"platform", "windows"}, {"installation_id", app.installation.Identity().ID}});
}

Value notices(Services& app, const Context& context, const Value&) {
    return app.panel->PanelCall(context, "/api/notices", Value::EmptyMap());
}

}  // namespace vornex::methods
