// The synchronisation run of the open account, started by the page.
#include <mutex>

#include "core/app/installation.hpp"
#include "core/app/methods.hpp"
#include "core/base/settings.hpp"
#include "core/panel/experience_sync.hpp"

namespace vornex::methods {

Value sync(Services& app, const Context& context, const Value&) {
    std::lock_guard running(app.syncRuns);
    const OpenAccount open = app.accounts.Open();
    // Ends with the request or with the session, so a switch of account stops the run.
    SessionContext bound = open.session->context(context);
    const SyncRun run{
        .vault = app.vault,
        .deviceID = app.installation.Identity().ID,
        .label = LoadSettings().syncLabel,
        .exchange =
            [&](const Value& body) { return experienceCall(app, bound.context, open, "/sync", body); },
        .checkOpen =
            [&] {
                bound.context.Check();
                if (app.accounts.Scope() != open.scope) throw Canceled();
            },
    };
    const SyncResult result = RunSync(run, open.profile);
    return Value{{"ok", true}, {"profiles", static_cast<long long>(result.members)}};
}

}  // namespace vornex::methods
