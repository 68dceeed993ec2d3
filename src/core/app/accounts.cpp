/*
 * Answers the page's account methods by changing the vault, the open session or both, then
 * returning a fresh Summary. Restoring, signing in and selecting each prepare a profile and hand
 * it to switchTo, which does the opening. Signing out closes the session before the vault changes,
 * whereas removal changes the vault first and closes afterwards. Removal also holds the operation
 * lock throughout, so that it cannot interleave with a switch.
 */
#include "core/app/accounts.hpp"

#include <mutex>
#include <shared_mutex>

#include "core/app/app.hpp"
#include "core/base/crypto.hpp"
#include "core/base/errors.hpp"
#include "core/base/patterns.hpp"
#include "core/provider/client.hpp"
#include "core/provider/session.hpp"

namespace vornex {
namespace {

constexpr std::size_t kMaxCredentialBytes = 256;
constexpr std::string_view kMissingCredentials = "Choisissez la gamme et renseignez les identifiants.";
constexpr std::string_view kAccountNotFound = "Compte introuvable.";

// The limit counts bytes, not characters: an "é" in UTF-8 uses two of the 256.
bool validCredential(std::string_view text) {
    return !text.empty() && text.size() <= kMaxCredentialBytes;
}

}  // namespace

// The zero byte keeps the two parts apart: without it, range "1" with user "23" and range "12"
// with user "3" would both hash "123".
std::string AccountID(std::string_view serverID, std::string_view username) {
    std::string key(serverID);
    key.push_back('\0');
    key += TrimSpace(username);
    return Hash(key);
}

Value App::restore(const Context& context, const Value&) {
    const Vault stored = vault.Snapshot();
    // A remembered id that no saved profile carries opens nothing and is not an error; the summary
    // then shows no open account. A failure in switchTo does reach the caller.
    if (!stored.active.empty()) {
        for (const Profile& saved : stored.profiles) {
            if (saved.id != stored.active) continue;
            switchTo(context, saved);
            break;
        }
    }
    return Summary();
}

Value App::login(const Context& context, const Value& args) {
    const std::string serverID = Text(args["server_id"]);
    // The user name is trimmed before its length is checked, so one made of spaces is refused. The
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
    if (auto saved = vault.Profile(profile.id)) {
        profile.label = saved->label;
        profile.prefs = saved->prefs;
    }
    switchTo(context, std::move(profile));
    return Summary();
}

Value App::logout(const Context&, const Value&) {
    stopSession();
    vault.Change(SignOut());
    return Summary();
}

Value App::selectAccount(const Context& context, const Value& args) {
    auto saved = vault.Profile(Text(args["id"]));
    if (!saved) throw Error(std::string(kAccountNotFound));
    switchTo(context, std::move(*saved));
    return Summary();
}

Value App::renameAccount(const Context&, const Value& args) {
    // A label of spaces reaches Rename as an empty text, and Name shows the range and user name
    // for a profile whose label is empty.
    vault.Change(Rename(Text(args["id"]), TrimSpace(Text(args["label"]))));
    return Summary();
}

Value App::removeAccount(const Context&, const Value& args) {
    const std::string id = Text(args["id"]);
    {
        // A sign-in of this account would save it again: stop it rather than wait for it.
        std::shared_lock lock(mu);
        if (pendingSwitch.ticket && pendingSwitch.account == id) pendingSwitch.signIn.Cancel();
    }
    // Held to the end, so that no switch saves or opens the account between the check and the removal.
    std::lock_guard held(operation);
    bool wasOpen = false;
    {
        std::shared_lock lock(mu);
        wasOpen = session && session->Snapshot().id == id;
    }
    // The vault goes first: if this change throws, the session stays open beside its still saved
    // account. The close then uses closeOpenAccount because stopSession would lock operation a
    // second time and deadlock.
    vault.Change(Remove(id));
    if (wasOpen) closeOpenAccount();
    return Summary();
}

Value App::servers(const Context& context, const Value&) {
    return panel->PanelCall(context, "/api/servers", Value::EmptyMap());
}

}  // namespace vornex
