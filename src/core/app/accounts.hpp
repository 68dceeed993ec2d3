#pragma once
// The account lifecycle: which saved account is open, as its scope, and the switch from one to
// another. Opening, closing and removing an account end what plays, under NowPlaying's transition.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/app/account_scope.hpp"
#include "core/app/thread_safety.hpp"
#include "core/base/context.hpp"
#include "core/base/text.hpp"  // TrimSpace
#include "core/provider/session.hpp"
#include "core/store/records.hpp"

namespace vornex {

class Book;
class Client;
class NowPlaying;

inline constexpr std::string_view kNoOpenAccount = "Choisissez un compte enregistré ou connectez-vous.";
// Longest wait of a call for the account a switch is opening; a sign-in rarely takes longer.
inline constexpr std::chrono::seconds kSwitchWait{20};

// Hash of the range identifier, one zero byte and the trimmed user name: the same range and user
// always give the same account, so signing in again updates it.
std::string AccountID(std::string_view serverID, std::string_view username);

// The open account: its scope and the vault's current copy of its profile.
struct OpenAccount {
    std::shared_ptr<AccountScope> scope;
    std::shared_ptr<vornex::Session> session;  // the scope's
    vornex::Profile profile;
};

class Accounts {
public:
    using SystemTime = std::chrono::system_clock::time_point;

    Accounts(Book& vault, std::shared_ptr<Client> panel, NowPlaying& playing,
             std::function<SystemTime()> wallClock, SessionTimings sessions);

    // The open account's scope; none when no account is open.
    std::shared_ptr<AccountScope> Scope() const;
    // The same, but while a switch is opening an account, the scope it opens (waiting at most
    // kSwitchWait for it).
    std::shared_ptr<AccountScope> AwaitScope() const;
    // The open account; throws when none is open or the vault no longer holds it. While a switch
    // signs in, the account it opens, once open (waiting at most kSwitchWait for it).
    OpenAccount Open() const;

    // Opens `profile`, closing the open account first, so a failed sign-in leaves none open; when
    // the signed-in account cannot be saved (a full disk), the account open before opens again.
    // The newest switch wins: the one it replaces stops signing in. Throws Canceled after Shutdown.
    void SwitchTo(const Context& context, vornex::Profile profile);
    // Closes the open account without removing anything.
    void CloseOpen();
    // Runs `change` with the transition held, so that no switch saves or opens an account between
    // its check and its change, after stopping a sign-in of `signingIn` that would save it again.
    // The open account is closed when `change` answers true for its session; answers whether it was.
    bool Remove(const std::string& signingIn,
                const std::function<bool(const std::shared_ptr<vornex::Session>& open)>& change);
    // Nothing opens afterwards; a switch still signing in is abandoned and installs nothing.
    void Shutdown();

private:
    // The sign-in of the newest switch, until it ends: a newer switch, the removal of that account
    // and Shutdown cancel it, so none of them waits for a slow provider.
    struct PendingSwitch {
        std::uint64_t ticket = 0;  // 0: none
        std::string account;
        Context signIn;
        // It holds the transition and has closed the open account: calls wait for the one it opens.
        bool opening = false;
    };

    // CloseOpen with the transition already held.
    void closeOpen();
    // Opens the saved account `id` again without traffic, unless another switch or Shutdown came.
    void reopen(const std::string& id, std::uint64_t switchGeneration);

    Book& vault_;
    const std::shared_ptr<Client> panel_;
    NowPlaying& playing_;
    const std::function<SystemTime()> wallClock_;
    const SessionTimings sessions_;

    // Leaf: guards the fields below. Never held while signing in, reading the vault or ending what
    // plays; taken inside NowPlaying's transition or alone.
    mutable Mutex mu_;
    mutable std::condition_variable_any switched_;  // a switch ended, or Shutdown
    std::shared_ptr<AccountScope> scope_ GUARDED_BY(mu_);
    std::uint64_t generation_ GUARDED_BY(mu_) =
        0;  // bumped whenever scope_ is cleared or replaced, and by Shutdown
    PendingSwitch pending_ GUARDED_BY(mu_);
    std::uint64_t tickets_ GUARDED_BY(mu_) = 0;
    bool closed_ GUARDED_BY(mu_) = false;
};

}  // namespace vornex
