#pragma once
// The one object holding the running state: vault, panel client, player, the open account's
// session, parental state, caches and the host's callbacks. Every remote call enters
// through Handle.
//
// Lock order: operation, then mu, then a session's read lock; experienceMu is held only for short
// reads and writes of its fields and never while waiting for another lock. No lock of App is held
// across a network call except operation.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>

#include "core/app/background_tasks.hpp"
#include "core/app/layout_sequence.hpp"
#include "core/base/context.hpp"
#include "core/base/json.hpp"
#include "core/catalog/artwork_registry.hpp"
#include "core/panel/presence_identity.hpp"
#include "core/playback/playback.hpp"
#include "core/provider/session.hpp"
#include "core/store/book.hpp"

namespace vornex {

class ActorIndex;
class Client;
class DVR;
class PresenceReporter;
struct PresenceTimings;
class Player;
struct NetworkProbe;
class Session;
struct PlayRequest;
struct PlayerState;
struct StreamAddress;

// The time App runs on: the wall clock that parental unlocks and the last diagnostic are measured
// against, and the timings of the sessions it opens. Tests pass their own to move time.
struct AppTimings {
    std::function<std::chrono::system_clock::time_point()> wallClock = [] {
        return std::chrono::system_clock::now();
    };
    SessionTimings sessions;
};

class App {
public:
    using SystemTime = std::chrono::system_clock::time_point;

    // The open account: its session and the stored copy of its profile.
    struct OpenAccount {
        std::shared_ptr<vornex::Session> session;
        vornex::Profile profile;
    };

    App(vornex::Book& book, std::shared_ptr<vornex::Client> client, std::shared_ptr<vornex::Player> player,
        AppTimings timings = {});
    ~App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    // The single entry of the page's remote calls. Throws Error with the text the page shows.
    Value Handle(const Context& context, std::string_view method, const Value& args);

    // The open session; throws when no account is open.
    std::shared_ptr<vornex::Session> openSession() const;
    bool hasSession() const;
    // The open session with the vault's current copy of its account.
    OpenAccount currentProfile() const;
    // Closes the open account without removing anything.
    void stopSession();
    // Shutdown of the application state; called once. The presence reporter stops first, with its
    // last "offline"; a switch still signing in is abandoned and no session is installed afterwards.
    void Close();

    // ---- Installation identity and presence (presence.cpp) ----
    // The installation's id and key, created and stored on first use (the sequence is the
    // reporter's own).
    PresenceIdentity identity();
    // Starts the presence reporter; called once by the host at start-up, after Network is set.
    void StartPresence(std::string device, std::string system);
    void startPresence(std::string device, std::string system, const PresenceTimings& timings);

    // The account summary answered by every account method.
    Value Summary() const;
    // The image registered under `key`; throws when there is none to serve.
    Artwork Asset(const Context& context, std::string_view key);

    // ---- Filled once by the host and the local server before the first request ----
    std::function<void(const std::string& address)> External;  // throws Error
    std::function<Value()> ExternalPlayers;                    // list of {id, name}
    std::function<void(const std::string& player, const std::string& address)> ExternalPlay;
    std::function<Value(const Context&, const Value& args)> Update;
    std::shared_ptr<vornex::DVR> dvr;       // own locks
    std::shared_ptr<NetworkProbe> Network;  // public addresses and operator; none: left empty
    std::string Origin;                     // of the local server; empty until it runs
    std::string Platform;                   // the system's name shown to the user, "Linux"

    // ---- Remote methods answered by this state (the table in method_table.cpp names them) ----
    Value boot(const Context& context, const Value& args);
    // Accounts (accounts.cpp)
    Value restore(const Context& context, const Value& args);
    Value login(const Context& context, const Value& args);
    Value logout(const Context& context, const Value& args);
    Value selectAccount(const Context& context, const Value& args);
    Value renameAccount(const Context& context, const Value& args);
    Value removeAccount(const Context& context, const Value& args);
    Value servers(const Context& context, const Value& args);
    // Parental control (parental.cpp)
    Value parentalLock(const Context& context, const Value& args);
    Value parentalUnlock(const Context& context, const Value& args);
    Value parentalSave(const Context& context, const Value& args);

    // Preferences of the open account (preferences.cpp)
    Value settings(const Context& context, const Value& args);
    Value saveSettings(const Context& context, const Value& args);
    Value clearSettings(const Context& context, const Value& args);
    Value favorite(const Context& context, const Value& args);
    Value last(const Context& context, const Value& args);
    Value contact(const Context& context, const Value& args);
    Value options(const Context& context, const Value& args);
    Value notices(const Context& context, const Value& args);
    // Catalogue (catalog_methods.cpp)
    Value folders(const Context& context, const Value& args);
    Value catalog(const Context& context, const Value& args);
    // Title details (details_methods.cpp)
    Value metadata(const Context& context, const Value& args);
    Value episodes(const Context& context, const Value& args);
    Value trailer(const Context& context, const Value& args);
    // The details sheet of a title of `kind`, after the parental check; its merged details and cast
    // line go into the open session's caches. Answers even when the provider or the panel fail;
    // throws for the parental check, no open account, a title not in the catalogue and an ended
    // `context`.
    Value detailsSheet(const Context& context, std::string_view kind, std::string_view id);
    // Programme guide (guide_methods.cpp) and the day's programmes (day_programmes_methods.cpp)
    Value guide(const Context& context, const Value& args);
    Value programs(const Context& context, const Value& args);
    // The actor index (actor_methods.cpp)
    Value startActors(const Context& context, const Value& args);
    Value actorStatus(const Context& context, const Value& args);
    // Playback (playback_methods.cpp, player_methods.cpp)
    Value play(const Context& context, const Value& args);
    Value playerState(const Context& context, const Value& args);
    Value playerNext(const Context& context, const Value& args);
    Value playerSeek(const Context& context, const Value& args);
    Value playerPause(const Context& context, const Value& args);
    Value playerStop(const Context& context, const Value& args);
    Value playerVolume(const Context& context, const Value& args);
    Value playerTracks(const Context& context, const Value& args);
    Value playerTrack(const Context& context, const Value& args);
    Value playerLayout(const Context& context, const Value& args);
    // Recovery of a failed playback (recovery.cpp) and the periodic heartbeat (heartbeat.cpp)
    Value recoverPlayback(const Context& context, const Value& args);
    Value heartbeat(const Context& context, const Value& args);
    // External players and the playlist export (external_methods.cpp)
    Value externalPlayers(const Context& context, const Value& args);
    Value externalOpen(const Context& context, const Value& args);
    Value externalCurrent(const Context& context, const Value& args);
    Value externalExport(const Context& context, const Value& args);
    Value externalExportCurrent(const Context& context, const Value& args);
    // Connection checks (diagnostic_methods.cpp)
    Value diagnostic(const Context& context, const Value& args);
    Value sendDiagnostic(const Context& context, const Value& args);
    Value speed(const Context& context, const Value& args);
    // Support requests (support_methods.cpp)
    Value supportList(const Context& context, const Value& args);
    Value supportGet(const Context& context, const Value& args);
    Value supportClaim(const Context& context, const Value& args);
    Value supportReply(const Context& context, const Value& args);
    Value supportCreate(const Context& context, const Value& args);
    Value supportServices(const Context& context, const Value& args);
    // The host's self-update, when it has one (update.cpp)
    Value update(const Context& context, const Value& args);
    // Family profiles of the open account (family_methods.cpp)
    Value familyList(const Context& context, const Value& args);
    Value familyCreate(const Context& context, const Value& args);
    Value familySelect(const Context& context, const Value& args);
    // Synchronisation of the family records with the account's other devices (sync_methods.cpp)
    Value sync(const Context& context, const Value& args);
    // One run: {ok: true, profiles}; runs wait for each other.
    Value syncExperience(const Context& context);
    // A call to the panel's experience endpoint + `suffix` for the open account (experience_call.cpp).
    Value experienceCall(const Context& context, std::string_view suffix, const Value& body);
    // The panel's commands to this installation (device_commands.cpp)
    Value deviceCommands(const Context& context, const Value& args);
    // Applies one remove_account command once; true when it closed the open account.
    bool applyDeviceRemoval(const Value& command);

    // The page's object for a catalogue item of the account.
    Value MediaDTO(const Media& media, const vornex::Profile& profile);
    // An item by kind and identifier: the session's lists, then favourites, then recents.
    std::optional<Media> find(vornex::Session& session, std::string_view kind, std::string_view id,
                              const vornex::Profile& profile) const;
    // The local path serving an outside image fetched with `agent`; "" unless a web address
    // (artwork_methods.cpp).
    std::string asset(std::string_view address, std::string_view agent);

    // Guards of the method table: the section named by `kind`, or by `kind` with live by default.
    void guardKind(const Value& args);
    void guardKindOrLive(const Value& args);

    // The parental check of protected methods: throws "PIN_REQUIRED" or another refusal.
    void guard(std::string_view section) const;
    // The account guard, applied only while an account is open.
    void guardAccountIfOpen(const Value& args);

private:
    // Opens `profile` as the account of the App, closing the open one first (switch_to.cpp).
    void switchTo(const Context& context, vornex::Profile profile);
    // stopSession with `operation` already held.
    void closeOpenAccount();
    Value experienceHandle(const Context& context, std::string_view method, const Value& args);

    // ---- Playback (playback_methods.cpp, playback_stop.cpp) ----
    // play with `operation` held.
    Value openItem(const Context& context, const Value& args);
    // The item play asks for: find, and for a replay also the channel in the live lists, the
    // whole live list fetched when none holds it.
    std::optional<Media> findPlayable(const Context& context, vornex::Session& session, std::string_view kind,
                                      std::string_view id, const vornex::Profile& profile);
    // The next episode of the playing series; `operation` is taken here. With `after`, only while
    // that playback is still the one playing (the automatic start must not skip a newer choice).
    Value next(const Context& context, std::optional<std::uint64_t> after = std::nullopt);
    // Whether the playback numbered `number` is still the current one; takes mu.
    bool stillPlaying(std::uint64_t number);
    // Jumps within what plays; `operation` is taken here.
    void seek(std::int64_t ms);
    // A live .ts channel's address from the timeshift buffer, as close to live as the buffer allows;
    // the provider's own address when the buffer cannot start. The buffer's recorder reconnects to
    // the provider in place under the same once-a-minute rule as recovery (reconnectInPlace).
    std::string throughDVR(vornex::Session& session, const StreamAddress& address);
    bool playsLive();
    // Stores the resume point of the movie or episode playing; failures are ignored.
    void savePosition();
    // Ends what plays: resume point saved (unless `save` is false), player and timeshift buffer
    // stopped, `current` emptied. Never fails.
    void endPlayback(bool save = true);
    // A request to the player with the account's decoding and caching choices.
    PlayRequest playRequest(const StreamAddress& address, std::string_view kind, std::string_view title,
                            std::int64_t position, const vornex::Profile& profile);
    // Records a playback that just started on the session's route; clears `nextStopped`.
    void makeCurrent(Playback started, const vornex::Session& session);
    // The network caching to ask the player for.
    std::int64_t bufferMS(const vornex::Profile& profile);
    // Whether the panel turns hardware decoding off.
    bool softwarePolicy();
    // Makes `record` play again after a failure reported as `failed`, on the session's route now:
    // a live channel at the live moment, anything else where it failed and paused again if it was.
    void restart(const Context& context, const OpenAccount& open, Playback record, const PlayerState& failed);
    // Another version of the live channel of `record` not tried yet; on success it becomes the
    // record's item and both ids join QualityTried.
    bool switchVersion(const Context& context, const OpenAccount& open, Playback& record);
    // Whether the live channel playing may reconnect in place now; if so, it counts as done now.
    bool reconnectInPlace();
    // Opens again on the session's new route what `playing` plays, unless another playback
    // replaced the one numbered `number` meanwhile; false when that fails.
    bool reopen(const Context& context, vornex::Session& session, const Playback& playing,
                std::uint64_t number);
    // ---- External playback (external_methods.cpp); `operation` held by the callers ----
    struct ExternalPlaylist {
        std::string text;
        std::string title;
    };
    // The arguments of an external method for what plays now; throws when the open account plays
    // nothing.
    Value currentAsArguments(const Value& args, const std::string& account);
    // Refuses a player the host does not offer.
    void checkExternalPlayer(const std::string& player);
    // The playlist of the item the arguments name; `current` starts where the player is.
    ExternalPlaylist externalPlaylist(const Context& context, const Value& args, bool current);
    // Ends the internal playback and opens the playlist with `player`.
    Value handOver(const std::string& player, const ExternalPlaylist& playlist);
    // Removes the playlist left for external players; errors are ignored.
    void cleanupExternal();
    // A support method of the open account relayed to the panel (support_methods.cpp).
    Value support(const Context& context, std::string_view method, const Value& args);
    // The account's support client key, made and stored on first use.
    std::string inboxKey(const vornex::Profile& profile);

    // The last diagnostic, which diagnostic.send reports.
    struct DiagnosticSnapshot {
        std::string profile;  // the account it was made for
        SystemTime at;
        Value data;
    };

    std::mutex experienceMu;
    std::map<std::string, Value, std::less<>> corrections;  // experienceMu; metadata corrections by key
    Value policy = Value::EmptyMap();                       // experienceMu; the panel's playback settings
    std::mutex syncMu;  // one synchronisation run at a time
    std::mutex identityMu;
    std::optional<PresenceIdentity> installation;  // identityMu; without the reporter's sequence

    vornex::Book& vault;                     // own lock
    std::shared_ptr<vornex::Client> panel;   // panel client
    std::shared_ptr<vornex::Player> player;  // own lock
    const AppTimings timings;

    // The sign-in of the newest switch, until it ends: a newer switch, the removal of that
    // account and Close cancel it, so none of them waits for a slow provider.
    struct PendingSwitch {
        std::uint64_t ticket = 0;  // 0: none
        std::string account;
        Context signIn;
    };

    // ---- mu: session through closed ----
    mutable std::shared_mutex mu;
    std::mutex operation;  // held across every change of what plays or which account is open
    std::shared_ptr<vornex::Session> session;
    std::uint64_t generation = 0;  // bumped whenever session is cleared or replaced, and by Close
    AssetMap assets;
    SystemTime unlockedUntil{};
    std::int64_t pinFailures = 0;
    SystemTime pinBlocked{};
    PendingSwitch pendingSwitch;
    std::uint64_t switchTickets = 0;
    bool closed = false;              // set by Close: nothing opens an account afterwards
    std::optional<Playback> current;  // what plays; empty when nothing does
    bool nextStopped = false;         // the automatic next episode was launched for `current`
    std::optional<DiagnosticSnapshot> lastDiagnostic;
    // Grows at every start: a decision taken on one playback is dropped once another replaced it.
    std::uint64_t playbackNumber = 0;

    LayoutSequence layouts;  // own lock
    BackgroundTasks tasks;   // the automatic next episode; waited for on destruction

    // Last, so that its jobs stop before anything they use goes.
    const std::unique_ptr<ActorIndex> actors;    // own lock
    std::unique_ptr<PresenceReporter> presence;  // set once by the host thread, stopped by Close
};

}  // namespace vornex
