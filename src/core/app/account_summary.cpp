/*
 * Builds the value that the account methods return to the page. The saved accounts come from a
 * vault snapshot and the open one from the live scope, matched by id. The two are read one after
 * the other, so an open account missing from the snapshot marks no entry and leaves the default
 * family name.
 */
#include "core/app/account_summary.hpp"

#include "core/app/host_services.hpp"
#include "core/app/methods.hpp"
#include "core/panel/program_version.hpp"
#include "core/provider/session.hpp"
#include "core/store/book.hpp"
#include "core/store/family.hpp"

namespace vornex {
namespace {

std::string expiryState(const Value& userInfo) {
    if (!userInfo.isMap() || !userInfo.contains("exp_date")) return "unknown";
    const Value& expiry = userInfo["exp_date"];
    std::string text = Text(expiry);
    // An absent exp_date is "unknown", but an empty one or "0" means no end. Of the rest, a number
    // below 1, such as -5, is "unknown" and 1735689600 is "dated".
    if (text.empty() || text == "0") return "unlimited";
    return Num(expiry) < 1 ? "unknown" : "dated";
}

}  // namespace

std::string Name(const Profile& profile) {
    if (!profile.label.empty()) return profile.label;
    return profile.config.serverName + " · " + profile.username;
}

Value Summary(const Profile& profile, bool active) {
    const Value& userInfo = profile.info["user_info"];
    return Value{
        {"id", profile.id},
        {"label", Name(profile)},
        {"username", profile.username},
        {"server", profile.config.serverName},
        {"active", active},
        {"expiry_state", expiryState(userInfo)},
        {"expires_at", Num(userInfo["exp_date"])},
    };
}

std::string ActiveFamilyName(const Preferences& prefs) {
    if (!prefs.family) return std::string(kPrincipalName);
    const std::string& active = prefs.family->active.empty() ? kPrincipalMemberID : prefs.family->active;
    // An active id that no longer has a member falls back to the principal name instead of
    // failing.
    auto member = prefs.family->members.find(active);
    if (member == prefs.family->members.end()) return std::string(kPrincipalName);
    return member->second.name;
}

namespace methods {

Value summary(Services& app) {
    Vault stored = app.vault.Snapshot();
    std::string active;
    // Scope() does not wait for a switch in progress. After a failed sign-in `active` is empty
    // while saved_active can still name an account.
    if (const auto scope = app.accounts.Scope()) active = scope->session->Snapshot().id;
    ValueList accounts;
    std::string familyName(kPrincipalName);
    for (const Profile& profile : stored.profiles) {
        bool open = !active.empty() && profile.id == active;
        accounts.push_back(vornex::Summary(profile, open));
        if (open) familyName = ActiveFamilyName(profile.prefs);
    }
    return Value{
        {"version", kProgramVersion},      {"version_code", kProgramVersionCode},
        {"accounts", std::move(accounts)}, {"active", active},
        {"saved_active", stored.active},   {"family_name", familyName},
        {"platform", app.host.Platform},
    };
}

// Opens nothing: restore is what signs in to the saved account.
Value boot(Services& app, const Context&, const Value&) {
    return summary(app);
}

}  // namespace methods
}  // namespace vornex
