/*
 * Routes the page's calls to their handlers and controls how the open account is reached and
 * closed. Handle looks up the method and runs its guard before its handler. Handlers get the
 * session through openSession or currentProfile, which throw when no account is open. Closing an
 * account takes operation and then mu, while Close skips operation and cancels pending work
 * instead.
 */
#include "core/app/app.hpp"

#include "core/app/actor_index.hpp"
#include "core/app/method_table.hpp"
#include "core/base/errors.hpp"
#include "core/panel/presence_reporter.hpp"
#include "core/playback/dvr.hpp"
#include "core/playback/player.hpp"
#include "core/provider/session.hpp"

namespace vornex {
namespace {

constexpr std::string_view kUnknownAction = "Action inconnue.";
constexpr std::string_view kNoOpenAccount = "Choisissez un compte enregistré ou connectez-vous.";
constexpr std::string_view kAccountNotFound = "Compte introuvable.";

}  // namespace

App::App(vornex::Book& book, std::shared_ptr<vornex::Client> client, std::shared_ptr<vornex::Player> player,
         AppTimings timings)
    : vault(book),
      panel(std::move(client)),
      player(std::move(player)),
      timings(std::move(timings)),
      actors(std::make_unique<ActorIndex>()) {}

App::~App() {
    // The recorder asks this App before reconnecting: it must end before the App does.
    if (dvr) dvr->Stop();
}

Value App::Handle(const Context& context, std::string_view method, const Value& args) {
    // Experience methods leave here before the table is consulted, so the table's guards do not
    // cover them.
    if (IsExperienceMethod(method)) return experienceHandle(context, method, args);
    const RemoteMethod* entry = FindRemoteMethod(method);
    if (!entry) throw Error(std::string(kUnknownAction));
    if (entry->guard) (this->*entry->guard)(args);
    return (this->*entry->handler)(context, args);
}

std::shared_ptr<Session> App::openSession() const {
    std::shared_lock lock(mu);
    if (!session) throw Error(std::string(kNoOpenAccount));
    // The caller shares ownership: the session object stays valid after the account closes, though
    // it is then cancelled.
    return session;
}

bool App::hasSession() const {
    std::shared_lock lock(mu);
    return session != nullptr;
}

App::OpenAccount App::currentProfile() const {
    auto open = openSession();
    // The vault is read anew on each call, so saved changes show at once; a session whose account
    // has left the vault makes this throw.
    auto stored = vault.Profile(open->Snapshot().id);
    if (!stored) throw Error(std::string(kAccountNotFound));
    return {std::move(open), std::move(*stored)};
}

void App::stopSession() {
    std::lock_guard held(operation);
    closeOpenAccount();
}

void App::closeOpenAccount() {
    // Runs while the session is still set, since it saves the resume point, and before mu is taken
    // because mu cannot be locked twice by one thread.
    endPlayback();
    std::unique_lock lock(mu);
    if (session) session->Cancel();
    session.reset();
    assets.clear();
    // Tells a sign-in begun earlier that the state it started from is gone. The parental unlock is
    // reset too, so it does not carry over to the next account.
    ++generation;
    unlockedUntil = {};
}

void App::Close() {
    if (presence) presence->Stop();
    {
        // Taking operation here could wait for a switch that holds it during a slow sign-in;
        // cancelling that sign-in under mu avoids the wait.
        std::unique_lock lock(mu);
        closed = true;
        // A switch signing in now finds its generation changed and installs nothing.
        ++generation;
        if (session) session->Cancel();
        if (pendingSwitch.ticket) pendingSwitch.signIn.Cancel();
    }
    // Called without mu: it waits for the job threads, whose detailsSheet calls may need that
    // lock.
    actors->Stop();
    if (player) player->Close();
    if (dvr) dvr->Stop();
    cleanupExternal();
}

}  // namespace vornex
