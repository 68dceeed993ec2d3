// Support requests of the open account, relayed to the panel under the account's client key.
#include "core/app/methods.hpp"
#include "core/base/crypto.hpp"
#include "core/panel/support.hpp"
#include "core/provider/client.hpp"
#include "core/provider/session.hpp"
#include "core/store/book.hpp"

namespace vornex::methods {
namespace {

// The account's support client key, made and stored on first use.
std::string inboxKey(Services& app, const Profile& profile) {
    if (!profile.prefs.inbox.empty()) return profile.prefs.inbox;
    // Made inside the change, so two first calls at once keep the same key.
    std::string key;
    app.vault.Change(Prefs(profile.id, [&](Preferences& prefs) {
        if (prefs.inbox.empty()) prefs.inbox = Random(32);
        key = prefs.inbox;
    }));
    return key;
}

// A support method of the open account relayed to the panel.
Value support(Services& app, const Context& context, std::string_view method, const Value& args) {
    const OpenAccount open = app.accounts.Open();
    const SessionContext scoped = open.session->context(context);
    const SupportRequest request =
        supportRequest(method, args, inboxKey(app, open.profile), open.profile.username);
    return supportCall(scoped.context, *app.panel, request.path, request.body);
}

}  // namespace

Value supportList(Services& app, const Context& context, const Value& args) {
    return support(app, context, "support.list", args);
}
Value supportGet(Services& app, const Context& context, const Value& args) {
    return support(app, context, "support.get", args);
}
Value supportClaim(Services& app, const Context& context, const Value& args) {
    return support(app, context, "support.claim", args);
}
Value supportReply(Services& app, const Context& context, const Value& args) {
    return support(app, context, "support.reply", args);
}
Value supportCreate(Services& app, const Context& context, const Value& args) {
    return support(app, context, "support.create", args);
}

Value supportServices(Services& app, const Context& context, const Value&) {
    return supportCall(context, *app.panel, "/api/services", Value::EmptyMap());
}

}  // namespace vornex::methods
