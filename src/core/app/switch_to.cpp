// Opening an account: the previous one is closed first, so a failed switch leaves none open.
#include <mutex>
#include <shared_mutex>

#include "core/app/app.hpp"
#include "core/base/errors.hpp"
#include "core/provider/session.hpp"

namespace vornex {

void App::switchTo(const Context& context, Profile profile) {
    {
        std::lock_guard lock(experienceMu);
        corrections.clear();
        // A QR sign-in still pending can no longer complete.
        ++pairGeneration;
        pairing.reset();
        metadataRevision.clear();
    }

    // Registered before waiting for `operation`: the newest request wins, and the one it replaces
    // stops signing in instead of holding everyone else up.
    const Context signIn = context.WithCancel();
    std::uint64_t ticket = 0;
    {
        std::unique_lock lock(mu);
        if (closed) throw Canceled();
        if (pendingSwitch.ticket) pendingSwitch.signIn.Cancel();
        ticket = ++switchTickets;
        pendingSwitch = {ticket, profile.id, signIn};
    }
    struct Unregister {
        App& app;
        std::uint64_t ticket;
        ~Unregister() {
            std::unique_lock lock(app.mu);
            if (app.pendingSwitch.ticket == ticket) app.pendingSwitch = {};
        }
    } unregister{*this, ticket};

    std::lock_guard held(operation);
    signIn.Check();
    endPlayback();
    std::uint64_t switchGeneration = 0;
    {
        std::unique_lock lock(mu);
        if (closed) throw Canceled();
        if (session) session->Cancel();
        switchGeneration = ++generation;
        session.reset();
        assets.clear();
        unlockedUntil = {};
        pinFailures = 0;
        pinBlocked = {};
    }

    // The session outlives this request; the request's context bounds only the sign-in.
    auto opened = NewSession(Context::Background(), panel, std::move(profile), timings.sessions);
    try {
        opened->Authenticate(signIn, true);
        vault.Change(Save(opened->Snapshot(), true));
    } catch (...) {
        opened->Cancel();
        throw;
    }

    std::unique_lock lock(mu);
    // Close does not wait for `operation`: it changes the generation instead.
    if (generation != switchGeneration) {
        opened->Cancel();
        throw Canceled();
    }
    session = std::move(opened);
}

}  // namespace vornex
