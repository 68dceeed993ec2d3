// The connection checks of the settings page: the diagnostic, its sending to the panel, the speed test.
#include "core/app/app_timings.hpp"
#include "core/app/host_services.hpp"
#include "core/app/methods.hpp"
#include "core/base/errors.hpp"
#include "core/base/settings.hpp"
#include "core/panel/diagnostic.hpp"
#include "core/panel/speed_test.hpp"
#include "core/provider/client.hpp"
#include "core/provider/session.hpp"

namespace vornex::methods {
namespace {

constexpr std::string_view kRunDiagnosticFirst =
    "Lancez d’abord le diagnostic réseau de ce compte, puis choisissez Envoyer.";
// A diagnostic older than this is not sent: the subscriber's network may have changed since.
constexpr std::chrono::seconds kDiagnosticShelfLife{600};

}  // namespace

Value diagnostic(Services& app, const Context& context, const Value&) {
    const OpenAccount open = app.accounts.Open();
    const SessionContext scoped = open.session->context(context);
    Value result =
        RunDiagnostic(scoped.context, *open.session, open.profile, app.host.Network.get(), app.host.Platform);
    open.scope->KeepDiagnostic({.at = app.timings.wallClock(), .data = clone(result)});
    return result;
}

Value sendDiagnostic(Services& app, const Context& context, const Value&) {
    const OpenAccount open = app.accounts.Open();
    const std::optional<AccountScope::Diagnostic> last = open.scope->LastDiagnostic();
    if (!last || app.timings.wallClock() - last->at > kDiagnosticShelfLife)
        throw Error(std::string(kRunDiagnosticFirst));
    return app.panel->PanelCall(context, "/api/client/diagnostic", DiagnosticReport(last->data),
                                open.profile.config.clientToken);
}

Value speed(Services& app, const Context& context, const Value&) {
    return SpeedValue(MeasureSpeed(context, app.panel->HTTP, LoadSettings().speedTestURL));
}

}  // namespace vornex::methods
