#include "core/app/accounts.hpp"

#include "core/app/now_playing.hpp"
#include "core/base/crypto.hpp"
#include "core/base/errors.hpp"
#include "core/store/book.hpp"

namespace vornex {

// The zero byte keeps the two parts apart: without it, range "1" with user "23" and range "12"
// with user "3" would both hash "123".
std::string AccountID(std::string_view serverID, std::string_view username) {
    std::string key(serverID);
    key.push_back('\0');
    key += TrimSpace(username);
    return Hash(key);
}

Accounts::Accounts(Book& vault, std::shared_ptr<Client> panel, NowPlaying& playing,
                   std::function<SystemTime()> wallClock, SessionTimings sessions)
    : vault_(vault),
      panel_(std::move(panel)),
      playing_(playing),
      wallClock_(std::move(wallClock)),
      sessions_(sessions) {}

std::shared_ptr<AccountScope> Accounts::Scope() const {
    MutexLock lock(mu_);
    return scope_;
}

std::shared_ptr<AccountScope> Accounts::AwaitScope() const {
    MutexLock lock(mu_);
    // Only a switch that has closed the open account is waited for: one still waiting for the
    // transition leaves it in place, and a caller holding the transition would wait on itself.
    switched_.wait_for(mu_, kSwitchWait, [&]() REQUIRES(mu_) { return scope_ || !pending_.opening || closed_; });
    return scope_;
}

OpenAccount Accounts::Open() const {
    std::shared_ptr<AccountScope> scope = AwaitScope();
    if (!scope) throw Error(std::string(kNoOpenAccount));
    auto stored = vault_.Profile(scope->session->Snapshot().id);
    if (!stored) throw Error(std::string(kAccountNotFound));
    std::shared_ptr<vornex::Session> session = scope->session;
    return {std::move(scope), std::move(session), std::move(*stored)};
}

void Accounts::SwitchTo(const Context& context, Profile profile) {
    // Registered before waiting for the transition: the newest request wins, and the one it
    // replaces stops signing in instead of holding everyone else up.
    const Context signIn = context.WithCancel();
    std::uint64_t ticket = 0;
    {
        MutexLock lock(mu_);
        if (closed_) throw Canceled();
        if (pending_.ticket) pending_.signIn.Cancel();
        ticket = ++tickets_;
        pending_ = {ticket, profile.id, signIn};
    }
    struct Unregister {
        Accounts& accounts;
        std::uint64_t ticket;
        ~Unregister() {
            MutexLock lock(accounts.mu_);
            if (accounts.pending_.ticket == ticket) accounts.pending_ = {};
            accounts.switched_.notify_all();
        }
    } unregister{*this, ticket};

    const auto held = playing_.Transition();
    signIn.Check();
    playing_.End();
    std::uint64_t switchGeneration = 0;
    std::string previous;  // the account open before, if any
    {
        MutexLock lock(mu_);
        if (closed_) throw Canceled();
        if (scope_) {
            previous = scope_->session->Snapshot().id;
            scope_->session->Cancel();
        }
        switchGeneration = ++generation_;
        scope_.reset();
        if (pending_.ticket == ticket) pending_.opening = true;
    }

    // The session outlives this request; the request's context bounds only the sign-in.
    auto opened = NewSession(Context::Background(), panel_, std::move(profile), sessions_);
    try {
        opened->Authenticate(signIn, true);
    } catch (...) {
        opened->Cancel();
        throw;
    }
    try {
        vault_.Change(Save(opened->Snapshot(), true));
    } catch (...) {
        // Nothing changed on disk: the account open before goes on, browsing as it did.
        opened->Cancel();
        if (!previous.empty()) reopen(previous, switchGeneration);
        throw;
    }

    auto scope = std::make_shared<AccountScope>(std::move(opened), wallClock_);
    MutexLock lock(mu_);
    // Shutdown does not wait for the transition: it changes the generation instead.
    if (generation_ != switchGeneration) {
        scope->session->Cancel();
        throw Canceled();
    }
    scope_ = std::move(scope);
}

void Accounts::reopen(const std::string& id, std::uint64_t switchGeneration) {
    const std::optional<vornex::Profile> saved = vault_.Profile(id);
    if (!saved) return;
    auto scope = std::make_shared<AccountScope>(NewSession(Context::Background(), panel_, *saved, sessions_),
                                                wallClock_);
    MutexLock lock(mu_);
    if (generation_ != switchGeneration) {
        scope->session->Cancel();
        return;
    }
    scope_ = std::move(scope);
}

void Accounts::CloseOpen() {
    const auto held = playing_.Transition();
    closeOpen();
}

void Accounts::closeOpen() {
    playing_.End();
    MutexLock lock(mu_);
    if (scope_) scope_->session->Cancel();
    scope_.reset();
    ++generation_;
}

bool Accounts::Remove(const std::string& signingIn,
                      const std::function<bool(const std::shared_ptr<vornex::Session>& open)>& change) {
    {
        MutexLock lock(mu_);
        if (!signingIn.empty() && pending_.ticket && pending_.account == signingIn) pending_.signIn.Cancel();
    }
    const auto held = playing_.Transition();
    const std::shared_ptr<AccountScope> scope = Scope();
    if (!change(scope ? scope->session : nullptr)) return false;
    closeOpen();
    return true;
}

void Accounts::Shutdown() {
    MutexLock lock(mu_);
    closed_ = true;
    switched_.notify_all();
    // A switch signing in now finds its generation changed and installs nothing.
    ++generation_;
    if (scope_) scope_->session->Cancel();
    if (pending_.ticket) pending_.signIn.Cancel();
}

}  // namespace vornex
