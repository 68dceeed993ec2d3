// Opening an account: the previous one is closed first, so a failed switch leaves none open.
#include <mutex>
#include <shared_mutex>

#include "core/app/app.hpp"
#include "core/base/errors.hpp"
#include "core/playback/dvr.hpp"
#include "core/playback/player.hpp"
#include "core/provider/session.hpp"

namespace vornex {

void App::switchTo(const Context& context, Profile profile) {
    {
        std::lock_guard lock(experienceMu);
        corrections.clear();
    }
    std::lock_guard held(operation);
    // Closing the account must not stop halfway because the player complained.
    try {
        if (Player) Player->Stop();
    } catch (const std::exception&) {
    }
    if (DVR) DVR->Stop();
    std::uint64_t switchGeneration = 0;
    {
        std::unique_lock lock(mu);
        if (session) session->Cancel();
        switchGeneration = ++generation;
        session.reset();
        assets.clear();
        unlockedUntil = {};
        pinFailures = 0;
        pinBlocked = {};
    }

    // The session outlives this request; the request's context bounds only the sign-in.
    auto opened = NewSession(Context::Background(), Client, std::move(profile));
    try {
        opened->Authenticate(context, true);
        Book.Change(Save(opened->Snapshot(), true));
    } catch (...) {
        opened->Cancel();
        throw;
    }

    std::unique_lock lock(mu);
    // Every other writer of the session holds `operation`, so this only guards against a new one.
    if (generation != switchGeneration) {
        opened->Cancel();
        throw Canceled();
    }
    session = std::move(opened);
}

}  // namespace vornex
