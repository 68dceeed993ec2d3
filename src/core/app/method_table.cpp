/*
 * Maps the name of a remote method to the row that says how to run it. The rows sit in a constant
 * array, and FindRemoteMethod searches an index over them that is built on first use. Nothing is
 * called here: the caller gets the row and applies its guard, account rule and handler. A new
 * method needs its row here to be found by name.
 */
#include "core/app/method_table.hpp"

#include <unordered_map>

namespace vornex {
namespace {

using namespace methods;
// Rows are filled by position, so one that needs an open account but no guard must write nullptr
// before this value. Shorter rows take the defaults: no guard, and Account::Own.
constexpr auto kAccount = RemoteMethod::Account::Required;

// Read top to bottom like the lists of remote methods; each feature adds its rows here.
const RemoteMethod kMethods[] = {
    {"boot", boot},
    {"restore", restore},
    {"login", login, guardAccountIfOpen},
    {"logout", logout, guardAccountIfOpen},
    {"accounts.select", selectAccount, guardAccountIfOpen},
    {"accounts.rename", renameAccount, guardAccountIfOpen},
    {"accounts.remove", removeAccount, guardAccountIfOpen},
    {"servers", servers},
    {"options", options},
    {"notices", notices},
    {"contact", contact},
    {"settings", settings},
    {"settings.save", saveSettings},
    {"settings.clear", clearSettings},
    {"favorite", favorite, guardKind},
    {"last", last},
    {"folders", folders, guardKindOrLive},
    {"catalog", catalog},  // guards the kind itself
    {"guide", guide, guardKind},
    {"metadata", metadata},  // guards the kind itself
    {"episodes", episodes},  // guards series itself
    {"trailer", trailer, guardKind},
    {"programs", programs},        // guards live itself
    {"actor.start", startActors},  // checks the kind before guarding it
    {"actor.status", actorStatus},
    {"parental.lock", parentalLock},
    {"parental.unlock", parentalUnlock},
    {"parental.save", parentalSave},
    {"play", play},               // guards the kind itself
    {"player.next", playerNext},  // guards series itself
    {"player.seek", playerSeek},
    {"player.state", playerState},
    {"player.stop", playerStop},
    {"player.pause", playerPause},
    {"player.track", playerTrack},
    {"player.tracks", playerTracks},
    {"player.volume", playerVolume},
    {"player.layout", playerLayout},
    {"player.recover", recoverPlayback},  // guards the playing kind itself
    {"heartbeat", heartbeat},
    {"diagnostic", diagnostic},
    {"diagnostic.send", sendDiagnostic},
    {"speed", speed},
    {"support.list", supportList},
    {"support.get", supportGet},
    {"support.claim", supportClaim},
    {"support.reply", supportReply},
    {"support.create", supportCreate},
    {"support.services", supportServices},
    {"update", update},
    {"device.commands", deviceCommands},
    // The panel's experience features, family profiles and synchronisation.
    {"pair.create", pairCreate},
    {"pair.poll", pairPoll},
    {"experience", experience, nullptr, kAccount},
    {"buffer.save", bufferSave, nullptr, kAccount},
    {"reminders.list", remindersList, nullptr, kAccount},
    {"reminders.save", remindersSave, nullptr, kAccount},
    {"reminders.delete", remindersDelete, nullptr, kAccount},
    {"reminders.due", remindersDue, nullptr, kAccount},
    {"external.players", externalPlayers, nullptr, kAccount},
    {"external.open", externalOpen, nullptr, kAccount},
    {"external.current", externalCurrent, nullptr, kAccount},
    {"external.export", externalExport, nullptr, kAccount},
    {"external.export.current", externalExportCurrent, nullptr, kAccount},
    {"family.list", familyList, nullptr, kAccount},
    {"family.create", familyCreate, nullptr, kAccount},
    {"family.select", familySelect, nullptr, kAccount},
    {"sync", sync, nullptr, kAccount},
};

}  // namespace

// The result points into the constant array, so it stays valid while the program runs and must not
// be freed. Callers have to test for null before using it.
const RemoteMethod* FindRemoteMethod(std::string_view name) {
    // Built by the first call and only read afterwards; the language makes this initialisation
    // happen once even when several threads arrive together.
    static const auto byName = [] {
        std::unordered_map<std::string_view, const RemoteMethod*> index;
        // Iterates by reference, since a pointer to a loop copy would dangle. Keys are views of
        // the rows' own names, so no text is copied. emplace keeps the first entry: a second row
        // with the same name would be ignored silently.
        for (const RemoteMethod& method : kMethods) index.emplace(method.name, &method);
        return index;
    }();
    // Whole names are matched, not prefixes: "external.export" and "external.export.current" are
    // separate rows, and "external" alone finds nothing. Looking up "family.list" gives the row
    // with familyList, no guard and Account::Required.
    auto found = byName.find(name);
    return found == byName.end() ? nullptr : found->second;
}

}  // namespace vornex
