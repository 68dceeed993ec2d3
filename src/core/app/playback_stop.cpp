// Ending a playback and what every start asks of the account and the panel: resume points, network
// caching, software decoding.
#include <mutex>
#include <shared_mutex>

#include "core/app/app.hpp"
#include "core/base/crypto.hpp"
#include "core/playback/dvr.hpp"
#include "core/playback/playback_rules.hpp"
#include "core/playback/player.hpp"

namespace vornex {

void App::savePosition() {
    std::string account;
    std::string key;
    {
        std::shared_lock lock(mu);
        if (!current || (current->Item.kind != "movie" && current->Item.kind != "series")) return;
        account = current->Account;
        key = ResumeKey(current->Item.kind, current->Item.id);
    }
    if (!player) return;
    const PlayerState state = player->State();
    const bool worth = WorthResuming(state.Time, state.Length);
    // Near the start or the end without reaching it, an earlier point stays as it was.
    if (!worth && !state.Ended) return;
    try {
        vault.Change(Prefs(account, [&](Preferences& prefs) {
            if (worth)
                prefs.resumes[key] = Resume{state.Time, state.Length, Now()};
            else
                prefs.resumes.erase(key);
        }));
    } catch (const std::exception&) {
        // Playback goes on without the resume point.
    }
}

void App::endPlayback(bool save) {
    if (save) savePosition();
    // Ending must not stop halfway because the player complained.
    try {
        if (player) player->Stop();
    } catch (const std::exception&) {
    }
    if (dvr) dvr->Stop();
    std::unique_lock lock(mu);
    current.reset();
}

std::int64_t App::bufferMS(const vornex::Profile& profile) {
    if (profile.prefs.bufferMS > 0) return profile.prefs.bufferMS;
    std::lock_guard lock(experienceMu);
    return ChooseBufferMS(0, policy);
}

bool App::softwarePolicy() {
    std::lock_guard lock(experienceMu);
    return PolicyForcesSoftware(policy);
}

}  // namespace vornex
