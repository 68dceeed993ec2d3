/*
 * Wires the application together and takes it down again. The constructor passes services to the
 * ones built on them and gathers them in services_, which the method handlers receive. A remote
 * call goes through Handle: table lookup, account check, the entry's guard, then its handler.
 * Close shuts services down while the object still exists; the destructor repeats some of those
 * stops, then waits for the background tasks.
 */
#include "core/app/app.hpp"

#include <filesystem>

#include "core/app/actor_index.hpp"
#include "core/app/method_table.hpp"
#include "core/app/methods.hpp"
#include "core/base/errors.hpp"
#include "core/playback/dvr.hpp"
#include "core/playback/external_playlist.hpp"
#include "core/playback/player.hpp"
#include "core/provider/client.hpp"
#include "core/store/book.hpp"

namespace vornex {

// Members initialise in the order app.hpp declares them, not the order written here: accounts_
// takes playing_ and services_ dereferences actors_, so each must be declared after what it uses.
App::App(Book& book, std::shared_ptr<Client> client, std::shared_ptr<Player> player, AppTimings timings,
         HostServices host)
    : vault_(book),
      panel_(std::move(client)),
      host_(std::move(host)),
      timings_(std::move(timings)),
      installation_(vault_),
      playing_(vault_, panel_, std::move(player), host_.dvr, host_.Origin),
      accounts_(vault_, panel_, playing_, timings_.wallClock, timings_.sessions),
      actors_(std::make_unique<ActorIndex>()),
      services_{vault_,   panel_,   host_,    timings_, installation_, accounts_,
                playing_, pairing_, *actors_, tasks_,   syncRuns_} {
    if (host_.Device.empty()) return;
    installation_.StartPresence(PresenceSources{.client = panel_,
                                                .network = host_.Network,
                                                .currentSession = [this]() -> std::shared_ptr<Session> {
                                                    // Read at each call, so the reporter follows account
                                                    // switches; null means that no account is open.
                                                    const auto scope = accounts_.Scope();
                                                    return scope ? scope->session : nullptr;
                                                }},
                                host_.Device, host_.System, timings_.presence);
}

App::~App() {
    // The presence reporter asks Accounts for the open session, the recorder asks NowPlaying before
    // reconnecting, the actor jobs and the automatic next episode work through services_: each
    // ends before what it uses goes.
    installation_.Stop();
    if (host_.dvr) host_.dvr->Stop();
    actors_->Stop();
    // tasks_ would also wait in its own destructor, but services_ and actors_, declared after it,
    // would be gone by then.
    tasks_.Wait();
}

Value App::Handle(const Context& context, std::string_view method, const Value& args) {
    const RemoteMethod* entry = FindRemoteMethod(method);
    if (!entry) throw Error(std::string(kUnknownMethod));
    // The returned account is dropped; an exception from Open ends the call before the guard or
    // the handler runs.
    if (entry->account == RemoteMethod::Account::Required) accounts_.Open();
    if (entry->guard) entry->guard(services_, args);
    return entry->handler(services_, context, args);
}

void App::Guard(std::string_view section) {
    methods::guard(services_, section);
}

Artwork App::Asset(const Context& context, std::string_view key) {
    const auto scope = accounts_.Scope();
    if (!scope) throw Error(std::string(kImageNotFound));
    return scope->artwork.Image(context, panel_->HTTP, key);
}

void App::Close() {
    installation_.Stop();
    accounts_.Shutdown();
    actors_->Stop();
    if (Player* player = playing_.PlayerIfAny()) player->Close();
    if (host_.dvr) host_.dvr->Stop();
    // The playlist left for external players carries the account's credentials.
    std::error_code ignored;
    // The error_code overload keeps a file that is absent or cannot be removed from making the
    // shutdown throw.
    std::filesystem::remove(vault_.path().parent_path() / kExternalPlaylistFile, ignored);
}

}  // namespace vornex
