#pragma once
// The composition root: builds the services with what the host gives, answers every remote call
// through the one method table, and shuts the services down, the last started first.
//
// Locks, outermost first: NowPlaying's transition (the Part's `operation`) or the one
// synchronisation run (Services::syncRuns), never both, each held across the vault, the player and
// network calls; then the services' own leaf locks (Accounts, NowPlaying, Pairing, Installation,
// and in the account scope its settings, ParentalGuard and ArtworkStore), each held for a short
// read or write and never while calling another service, the vault, the player or the network.
// Book, Session, Player, DVR and ActorIndex keep locks of their own below those.

#include <memory>
#include <mutex>
#include <string_view>

#include "core/app/accounts.hpp"
#include "core/app/app_timings.hpp"
#include "core/app/background_tasks.hpp"
#include "core/app/host_services.hpp"
#include "core/app/installation.hpp"
#include "core/app/now_playing.hpp"
#include "core/app/pairing.hpp"
#include "core/app/services.hpp"
#include "core/base/context.hpp"
#include "core/base/errors.hpp"
#include "core/base/json.hpp"
#include "core/catalog/artwork_registry.hpp"

namespace vornex {

class ActorIndex;
class Book;
class Client;
class Player;

class App {
public:
    App(Book& book, std::shared_ptr<Client> client, std::shared_ptr<Player> player, AppTimings timings = {},
        HostServices host = {});
    ~App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    // The single entry of the page's remote calls. Throws Error with the text the page shows.
    Value Handle(const Context& context, std::string_view method, const Value& args);
    // The image registered under `key` for the open account; throws when there is none to serve.
    Artwork Asset(const Context& context, std::string_view key);
    // The timeshift buffer the local server serves; none without one.
    DVR* Buffer() const { return host_.dvr.get(); }
    // Shutdown; called once. The presence reporter stops first, with its last "offline"; a switch
    // still signing in is abandoned and no account opens afterwards.
    void Close();

    // The parental check of protected methods: throws "PIN_REQUIRED" or another refusal.
    void Guard(std::string_view section);

    // ---- The open account, for the hosts' tests ----
    OpenAccount currentProfile() const { return accounts_.Open(); }
    std::shared_ptr<Session> openSession() const {
        const auto scope = accounts_.Scope();
        if (!scope) throw Error(std::string(kNoOpenAccount));
        return scope->session;
    }
    bool hasSession() const { return accounts_.Scope() != nullptr; }
    void stopSession() { accounts_.CloseOpen(); }
    PresenceIdentity identity() { return installation_.Identity(); }

private:
    Book& vault_;                          // own lock
    const std::shared_ptr<Client> panel_;  // own lock
    const HostServices host_;
    const AppTimings timings_;
    Installation installation_;                 // own lock
    NowPlaying playing_;                        // the transition, then its own lock
    Accounts accounts_;                         // own lock
    Pairing pairing_;                           // own lock
    std::mutex syncRuns_;                       // one synchronisation run at a time
    BackgroundTasks tasks_;                     // the automatic next episode; waited for by the destructor
    const std::unique_ptr<ActorIndex> actors_;  // own lock; its jobs stopped by the destructor
    Services services_;
};

}  // namespace vornex
