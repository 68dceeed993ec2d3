// The account methods: sign-in, sign-out, choosing, renaming and removing saved accounts.
#include "core/app/accounts.hpp"
#include "core/app/methods.hpp"
#include "core/app/pairing.hpp"
#include "core/base/errors.hpp"
#include "core/base/patterns.hpp"
#include "core/provider/client.hpp"
#include "core/provider/session.hpp"
#include "core/store/book.hpp"

namespace vornex::methods {
namespace {

constexpr std::size_t kMaxCredentialBytes = 256;
constexpr std::string_view kMissingCredentials = "Choisissez la gamme et renseignez les identifiants.";

// The limit counts bytes, not characters: an accented letter takes two in UTF-8. 256 bytes pass,
// 257 are refused, and so is empty text.
bool validCredential(std::string_view text) {
    return !text.empty() && text.size() <= kMaxCredentialBytes;
}

}  // namespace

// Restore, login and selectAccount all open accounts through here. The pairing is forgotten first,
// so it stays forgotten even when SwitchTo throws on a failed sign-in.
void switchTo(Services& app, const Context& context, Profile profile) {
    app.pairing.Forget();
    app.accounts.SwitchTo(context, std::move(profile));
}

// Works on a copy of the vault. With no active id, or one that matches no saved profile, nothing
// opens and the summary still returns; a failed sign-in throws instead.
Value restore(Services& app, const Context& context, const Value&) {
    const Vault stored = app.vault.Snapshot();
    if (!stored.active.empty()) {
        for (const Profile& saved : stored.profiles) {
            if (saved.id != stored.active) continue;
            switchTo(app, context, saved);
            break;
        }
    }
    return summary(app);
}

Value login(Services& app, const Context& context, const Value& args) {
    const std::string serverID = Text(args["server_id"]);
    // AccountID trims the name too, so " bob " and "bob" reach the same saved account. The
    // password is kept exactly as typed, since spaces may belong to it.
    const std::string username = TrimSpace(Text(args["username"]));
    const std::string password = Text(args["password"]);
    if (!IsNumericID(serverID) || !validCredential(username) || !validCredential(password))
        throw Error(std::string(kMissingCredentials));

    Profile profile;
    profile.id = AccountID(serverID, username);
    profile.username = username;
    profile.password = password;
    profile.config.serverID = serverID;
    // Only what the user chose survives a new sign-in; the range's data is fetched anew.
    if (auto saved = app.vault.Profile(profile.id)) {
        profile.label = saved->label;
        profile.prefs = saved->prefs;
    }
    // SwitchTo saves the profile only once the sign-in succeeds, so a wrong password leaves the
    // stored account as it was.
    switchTo(app, context, std::move(profile));
    return summary(app);
}

Value logout(Services& app, const Context&, const Value&) {
    app.accounts.CloseOpen();
    app.vault.Change(SignOut());
    return summary(app);
}

Value selectAccount(Services& app, const Context& context, const Value& args) {
    // The saved copy carries its credentials, so the page sends only an id.
    auto saved = app.vault.Profile(Text(args["id"]));
    if (!saved) throw Error(std::string(kAccountNotFound));
    switchTo(app, context, std::move(*saved));
    return summary(app);
}

Value renameAccount(Services& app, const Context&, const Value& args) {
    app.vault.Change(Rename(Text(args["id"]), TrimSpace(Text(args["label"]))));
    return summary(app);
}

Value removeAccount(Services& app, const Context&, const Value& args) {
    const std::string id = Text(args["id"]);
    app.accounts.Remove(id, [&](const std::shared_ptr<Session>& open) {
        // `open` is null when no account is open. The vault changes either way; the answer only
        // decides whether Remove also closes the open account.
        const bool wasOpen = open && open->Snapshot().id == id;
        app.vault.Change(Remove(id));
        return wasOpen;
    });
    return summary(app);
}

Value servers(Services& app, const Context& context, const Value&) {
    return app.panel->PanelCall(context, "/api/servers", Value::EmptyMap());
}

}  // namespace vornex::methods
