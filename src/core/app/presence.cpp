// The installation's identity and the presence reporter of the application.
#include "core/app/app.hpp"
#include "core/panel/identity_file.hpp"
#include "core/panel/presence_reporter.hpp"

namespace vornex {

// The lock is held through the load, so two first callers cannot each create an identity. Later
// calls return a copy of the one in memory; if loading throws, nothing is kept and the next call
// tries again.
PresenceIdentity App::identity() {
    std::lock_guard lock(identityMu);
    if (!installation) installation = LoadOrCreateIdentity(PresenceFile(vault.path()), *vault.protector());
    return *installation;
}

void App::StartPresence(std::string device, std::string system) {
    startPresence(std::move(device), std::move(system), PresenceTimings{});
}

void App::startPresence(std::string device, std::string system, const PresenceTimings& timings) {
    // The two functions capture this App, so the reporter must not outlive it. They fetch the
    // identity and session when called, which lets the reporter follow a switch of account.
    PresenceSources sources{
        .client = panel,
        .network = Network,
        .protector = vault.protector(),
        .file = PresenceFile(vault.path()),
        .identity = [this] { return identity(); },
        .currentSession =
            [this] {
                std::shared_lock lock(mu);
                return session;
            },
    };
    presence =
        std::make_unique<PresenceReporter>(std::move(sources), std::move(device), std::move(system), timings);
}

}  // namespace vornex
