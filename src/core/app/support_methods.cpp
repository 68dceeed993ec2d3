// Support requests of the open account, relayed to the panel under the account's client key.
#include "core/app/app.hpp"
#include "core/base/crypto.hpp"
#include "core/panel/support.hpp"
#include "core/provider/client.hpp"
#include "core/provider/session.hpp"

namespace vornex {

// The five account requests differ only by the method name; support turns that name into a path
// and body.
Value App::supportList(const Context& context, const Value& args) {
    return support(context, "support.list", args);
}
Value App::supportGet(const Context& context, const Value& args) {
    return support(context, "support.get", args);
}
Value App::supportClaim(const Context& context, const Value& args) {
    return support(context, "support.claim", args);
}
Value App::supportReply(const Context& context, const Value& args) {
    return support(context, "support.reply", args);
}
Value App::supportCreate(const Context& context, const Value& args) {
    return support(context, "support.create", args);
}

// Needs no open account: it reads no profile or client key and runs under the request's own
// context.
Value App::supportServices(const Context& context, const Value&) {
    return supportCall(context, *panel, "/api/services", Value::EmptyMap());
}

Value App::support(const Context& context, std::string_view method, const Value& args) {
    const OpenAccount open = currentProfile();
    // Ties the call to the session as well as to the request, so closing the account also ends it.
    // The scoped object has to live until the panel has answered.
    const SessionContext scoped = open.session->context(context);
    const SupportRequest request =
        supportRequest(method, args, inboxKey(open.profile), open.profile.username);
    return supportCall(scoped.context, *panel, request.path, request.body);
}

// The key is made on first use and then reused, so an account's first support request writes to
// the vault before anything is sent.
std::string App::inboxKey(const vornex::Profile& profile) {
    if (!profile.prefs.inbox.empty()) return profile.prefs.inbox;
    // Made inside the change, so two first calls at once keep the same key.
    std::string key;
    vault.Change(Prefs(profile.id, [&](Preferences& prefs) {
        // The profile tested above is a copy and may be out of date, so emptiness is tested again
        // here. If two calls both saw no key, the first stores one and the second returns that
        // same key.
        if (prefs.inbox.empty()) prefs.inbox = Random(32);
        key = prefs.inbox;
    }));
    return key;
}

}  // namespace vornex
