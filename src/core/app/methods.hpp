#pragma once
// The handlers of the remote methods, one group per feature file, and what several features share.
// Each is stateless: it works through the services it is given. The table in method_table.cpp
// names them.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/app/accounts.hpp"
#include "core/app/services.hpp"
#include "core/base/context.hpp"
#include "core/base/json.hpp"
#include "core/playback/player.hpp"
#include "core/store/records.hpp"

namespace vornex {

struct StreamAddress;

namespace methods {

using Handler = Value (*)(Services& app, const Context& context, const Value& args);
using GuardOf = void (*)(Services& app, const Value& args);

// ---- Shared by the features ----
// The parental check of protected methods: throws "PIN_REQUIRED" or another refusal
// (parental_methods.cpp).
void guard(Services& app, std::string_view section);
// Guards of the method table: the section named by `kind`, or by `kind` with live by default; the
// account guard, applied only while an account is open.
void guardKind(Services& app, const Value& args);
void guardKindOrLive(Services& app, const Value& args);
void guardAccountIfOpen(Services& app, const Value& args);
// The account summary answered by every account method (account_summary.cpp).
Value summary(Services& app);
// Opens `profile` as the open account; a QR sign-in still pending can no longer complete
// (account_methods.cpp).
void switchTo(Services& app, const Context& context, Profile profile);
// An item by kind and identifier: the session's lists, then favourites, then recents
// (catalog_methods.cpp).
std::optional<Media> find(vornex::Session& session, std::string_view kind, std::string_view id,
                          const Profile& profile);
// The page's object for a catalogue item of the open account, its artwork registered.
Value mediaDTO(const OpenAccount& open, const Media& media);
// A call of the open account to the panel's experience endpoint named by `suffix`
// (experience_methods.cpp).
Value experienceCall(Services& app, const Context& context, const OpenAccount& open, std::string_view suffix,
                     const Value& body);
// The details sheet of a title of `kind`, after the parental check; its merged details and cast
// line go into the open session's caches. Answers even when the provider or the panel fail;
// throws for the parental check, no open account, a title not in the catalogue and an ended
// `context` (details_methods.cpp).
Value detailsSheet(Services& app, const Context& context, std::string_view kind, std::string_view id);
// The address that plays `item`: a replay's from its programme `event`, `at` seconds into it,
// anything else's from the session's route (playback_methods.cpp).
StreamAddress streamOf(const Context& context, vornex::Session& session, const Media& item,
                       const std::string& event, std::int64_t at = 0);
// A request to the player with the account's decoding and caching choices and the panel's policy.
PlayRequest playRequest(const OpenAccount& open, const StreamAddress& address, std::string_view kind,
                        std::string_view title, std::int64_t position);
// play with the transition held.
Value openItem(Services& app, const Context& context, const Value& args);
// The next episode of the playing series; the transition is taken here. With `after`, only while
// that playback is still the one playing (the automatic start must not skip a newer choice).
Value nextEpisode(Services& app, const Context& context, std::optional<std::uint64_t> after);

// ---- Accounts (account_methods.cpp, account_summary.cpp) ----
Value boot(Services& app, const Context& context, const Value& args);
Value restore(Services& app, const Context& context, const Value& args);
Value login(Services& app, const Context& context, const Value& args);
Value logout(Services& app, const Context& context, const Value& args);
Value selectAccount(Services& app, const Context& context, const Value& args);
Value renameAccount(Services& app, const Context& context, const Value& args);
Value removeAccount(Services& app, const Context& context, const Value& args);
Value servers(Services& app, const Context& context, const Value& args);
// ---- Parental control (parental_methods.cpp) ----
Value parentalLock(Services& app, const Context& context, const Value& args);
Value parentalUnlock(Services& app, const Context& context, const Value& args);
Value parentalSave(Services& app, const Context& context, const Value& args);
// ---- Preferences of the open account and the panel's pass-throughs (preferences.cpp) ----
Value settings(Services& app, const Context& context, const Value& args);
Value saveSettings(Services& app, const Context& context, const Value& args);
Value clearSettings(Services& app, const Context& context, const Value& args);
Value favorite(Services& app, const Context& context, const Value& args);
Value last(Services& app, const Context& context, const Value& args);
Value contact(Services& app, const Context& context, const Value& args);
Value options(Services& app, const Context& context, const Value& args);
Value notices(Services& app, const Context& context, const Value& args);
// ---- Catalogue (catalog_methods.cpp) and title details (details_methods.cpp) ----
Value folders(Services& app, const Context& context, const Value& args);
Value catalog(Services& app, const Context& context, const Value& args);
Value metadata(Services& app, const Context& context, const Value& args);
Value episodes(Services& app, const Context& context, const Value& args);
Value trailer(Services& app, const Context& context, const Value& args);
// ---- Programme guide (guide_methods.cpp), the day's programmes (day_programmes_methods.cpp) ----
Value guide(Services& app, const Context& context, const Value& args);
Value programs(Services& app, const Context& context, const Value& args);
// ---- The actor index (actor_methods.cpp) ----
Value startActors(Services& app, const Context& context, const Value& args);
Value actorStatus(Services& app, const Context& context, const Value& args);
// ---- Playback (playback_methods.cpp, player_methods.cpp, recovery.cpp, heartbeat.cpp) ----
Value play(Services& app, const Context& context, const Value& args);
Value playerState(Services& app, const Context& context, const Value& args);
Value playerNext(Services& app, const Context& context, const Value& args);
Value playerSeek(Services& app, const Context& context, const Value& args);
Value playerPause(Services& app, const Context& context, const Value& args);
Value playerStop(Services& app, const Context& context, const Value& args);
Value playerVolume(Services& app, const Context& context, const Value& args);
Value playerTracks(Services& app, const Context& context, const Value& args);
Value playerTrack(Services& app, const Context& context, const Value& args);
Value playerLayout(Services& app, const Context& context, const Value& args);
Value recoverPlayback(Services& app, const Context& context, const Value& args);
Value heartbeat(Services& app, const Context& context, const Value& args);
// ---- Sign-in from a telephone (pairing_methods.cpp) ----
Value pairCreate(Services& app, const Context& context, const Value& args);
Value pairPoll(Services& app, const Context& context, const Value& args);
// ---- External players and the playlist export (external_methods.cpp) ----
Value externalPlayers(Services& app, const Context& context, const Value& args);
Value externalOpen(Services& app, const Context& context, const Value& args);
Value externalCurrent(Services& app, const Context& context, const Value& args);
Value externalExport(Services& app, const Context& context, const Value& args);
Value externalExportCurrent(Services& app, const Context& context, const Value& args);
// ---- The panel's experience settings and the buffer choice (experience_methods.cpp) ----
Value experience(Services& app, const Context& context, const Value& args);
Value bufferSave(Services& app, const Context& context, const Value& args);
// ---- Programme reminders (reminder_methods.cpp) ----
Value remindersList(Services& app, const Context& context, const Value& args);
Value remindersSave(Services& app, const Context& context, const Value& args);
Value remindersDelete(Services& app, const Context& context, const Value& args);
Value remindersDue(Services& app, const Context& context, const Value& args);
// ---- Connection checks (diagnostic_methods.cpp) ----
Value diagnostic(Services& app, const Context& context, const Value& args);
Value sendDiagnostic(Services& app, const Context& context, const Value& args);
Value speed(Services& app, const Context& context, const Value& args);
// ---- Support requests (support_methods.cpp) ----
Value supportList(Services& app, const Context& context, const Value& args);
Value supportGet(Services& app, const Context& context, const Value& args);
Value supportClaim(Services& app, const Context& context, const Value& args);
Value supportReply(Services& app, const Context& context, const Value& args);
Value supportCreate(Services& app, const Context& context, const Value& args);
Value supportServices(Services& app, const Context& context, const Value& args);
// ---- The host's self-update, when it has one (update_method.cpp) ----
Value update(Services& app, const Context& context, const Value& args);
// ---- Family profiles of the open account (family_methods.cpp) ----
Value familyList(Services& app, const Context& context, const Value& args);
Value familyCreate(Services& app, const Context& context, const Value& args);
Value familySelect(Services& app, const Context& context, const Value& args);
// ---- Synchronisation of the family records (sync_methods.cpp) ----
Value sync(Services& app, const Context& context, const Value& args);
// ---- The panel's commands to this installation (device_commands.cpp) ----
Value deviceCommands(Services& app, const Context& context, const Value& args);

}  // namespace methods
}  // namespace vornex
