/*
 * Resolves the name of a remote method to its table row and recognises the names that belong to
 * the experience dispatcher. FindRemoteMethod looks the name up in an index built from kMethods on
 * first use, and the rows it returns live as long as the program. Rows without a third entry have
 * a null guard, so a caller must test it before calling. Nothing is written after the index is
 * built, so lookups from several threads need no lock. A name known to neither function yields a
 * null pointer from one and false from the other.
 */
#include "core/app/method_table.hpp"

#include <array>
#include <unordered_map>

#include "core/app/app.hpp"

namespace vornex {
namespace {

// Read top to bottom like the list of remote methods; each feature adds its rows here.
const RemoteMethod kMethods[] = {
    {"boot", &App::boot},
    {"restore", &App::restore},
    {"login", &App::login, &App::guardAccountIfOpen},
    {"logout", &App::logout, &App::guardAccountIfOpen},
    {"accounts.select", &App::selectAccount, &App::guardAccountIfOpen},
    {"accounts.rename", &App::renameAccount, &App::guardAccountIfOpen},
    {"accounts.remove", &App::removeAccount, &App::guardAccountIfOpen},
    {"servers", &App::servers},
    {"options", &App::options},
    {"notices", &App::notices},
    {"contact", &App::contact},
    {"settings", &App::settings},
    {"settings.save", &App::saveSettings},
    {"settings.clear", &App::clearSettings},
    {"favorite", &App::favorite, &App::guardKind},
    {"last", &App::last},
    {"folders", &App::folders, &App::guardKindOrLive},
    {"catalog", &App::catalog},  // guards the kind itself
    {"guide", &App::guide, &App::guardKind},
    {"metadata", &App::metadata},  // guards the kind itself
    {"episodes", &App::episodes},  // guards series itself
    {"trailer", &App::trailer, &App::guardKind},
    {"programs", &App::programs},        // guards live itself
    {"actor.start", &App::startActors},  // checks the kind before guarding it
    {"actor.status", &App::actorStatus},
    {"parental.lock", &App::parentalLock},
    {"parental.unlock", &App::parentalUnlock},
    {"parental.save", &App::parentalSave},
    {"play", &App::play},               // guards the kind itself
    {"player.next", &App::playerNext},  // guards series itself
    {"player.seek", &App::playerSeek},
    {"player.state", &App::playerState},
    {"player.stop", &App::playerStop},
    {"player.pause", &App::playerPause},
    {"player.track", &App::playerTrack},
    {"player.tracks", &App::playerTracks},
    {"player.volume", &App::playerVolume},
    {"player.layout", &App::playerLayout},
    {"player.recover", &App::recoverPlayback},  // guards the playing kind itself
    {"heartbeat", &App::heartbeat},
    {"diagnostic", &App::diagnostic},
    {"diagnostic.send", &App::sendDiagnostic},
    {"speed", &App::speed},
    {"support.list", &App::supportList},
    {"support.get", &App::supportGet},
    {"support.claim", &App::supportClaim},
    {"support.reply", &App::supportReply},
    {"support.create", &App::supportCreate},
    {"support.services", &App::supportServices},
    {"update", &App::update},
    {"device.commands", &App::deviceCommands},
};

// The closing dot is part of the match: "pair.create" belongs here, while "pair" or "pairing" does
// not.
constexpr std::array<std::string_view, 4> kExperiencePrefixes{"family.", "pair.", "reminders.", "external."};
// These match as whole names, so "sync" is accepted and "sync.now" is not.
constexpr std::array<std::string_view, 3> kExperienceNames{"experience", "sync", "buffer.save"};

const std::unordered_map<std::string_view, const RemoteMethod*>& methodsByName() {
    // A local static is initialised once, even when the first calls come from several threads at
    // the same time.
    static const auto byName = [] {
        std::unordered_map<std::string_view, const RemoteMethod*> index;
        // The keys are views of the string literals in kMethods, so nothing is copied and they
        // cannot dangle. emplace keeps the first entry for a name, so a second row with the same
        // name would never be found.
        for (const RemoteMethod& method : kMethods) index.emplace(method.name, &method);
        return index;
    }();
    return byName;
}

}  // namespace

// The pointer refers to the table row itself, not to a copy; the caller must not free it and may
// keep it.
const RemoteMethod* FindRemoteMethod(std::string_view name) {
    const auto& byName = methodsByName();
    auto found = byName.find(name);
    return found == byName.end() ? nullptr : found->second;
}

bool IsExperienceMethod(std::string_view name) {
    for (std::string_view prefix : kExperiencePrefixes)
        if (name.starts_with(prefix)) return true;
    for (std::string_view exact : kExperienceNames)
        if (name == exact) return true;
    return false;
}

}  // namespace vornex
