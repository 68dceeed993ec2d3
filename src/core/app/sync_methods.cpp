// The synchronisation run of the open account, started by the page.
#include <mutex>

#include "core/app/app.hpp"
#include "core/base/settings.hpp"
#include "core/panel/experience_sync.hpp"

namespace vornex {

Value App::sync(const Context& context, const Value&) {
    return syncExperience(context);
}

Value App::syncExperience(const Context& context) {
    std::lock_guard running(syncMu);
    const OpenAccount open = currentProfile();
    // Ends with the request or with the session, so a switch of account stops the run.
    SessionContext bound = open.session->context(context);
    const SyncRun run{
        .vault = vault,
        .deviceID = identity().ID,
        .label = LoadSettings().syncLabel,
        .exchange = [&](const Value& body) { return experienceCall(bound.context, "/sync", body); },
        .checkOpen =
            [&] {
                bound.context.Check();
                if (currentProfile().session != open.session) throw Canceled();
            },
    };
    const SyncResult result = RunSync(run, open.profile);
    return Value{{"ok", true}, {"profiles", static_cast<long long>(result.members)}};
}

}  // namespace vornex
