// The connection checks of the settings page: the diagnostic, its sending to the panel, the speed test.
#include "core/app/app.hpp"
#include "core/base/errors.hpp"
#include "core/base/settings.hpp"
#include "core/panel/diagnostic.hpp"
#include "core/panel/speed_test.hpp"
#include "core/provider/client.hpp"
#include "core/provider/session.hpp"

namespace vornex {
namespace {

constexpr std::string_view kRunDiagnosticFirst =
    "Lancez d’abord le diagnostic réseau de ce compte, puis choisissez Envoyer.";
// A diagnostic older than this is not sent: the subscriber's network may have changed since.
constexpr std::chrono::seconds kDiagnosticShelfLife{600};

}  // namespace

Value App::diagnostic(const Context& context, const Value&) {
    const OpenAccount open = currentProfile();
    const SessionContext scoped = open.session->context(context);
    Value result = RunDiagnostic(scoped.context, *open.session, open.profile, Network.get(), Platform);
    std::unique_lock lock(mu);
    lastDiagnostic =
        DiagnosticSnapshot{.profile = open.profile.id, .at = timings.wallClock(), .data = clone(result)};
    return result;
}

Value App::sendDiagnostic(const Context& context, const Value&) {
    const OpenAccount open = currentProfile();
    std::optional<DiagnosticSnapshot> last;
    {
        std::shared_lock lock(mu);
        last = lastDiagnostic;
    }
    if (!last || last->profile != open.profile.id || timings.wallClock() - last->at > kDiagnosticShelfLife)
        throw Error(std::string(kRunDiagnosticFirst));
    return panel->PanelCall(context, "/api/client/diagnostic", DiagnosticReport(last->data),
                            open.profile.config.clientToken);
}

Value App::speed(const Context& context, const Value&) {
    return SpeedValue(MeasureSpeed(context, panel->HTTP, LoadSettings().speedTestURL));
}

}  // namespace vornex
