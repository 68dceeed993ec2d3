#pragma once
// The open account's PIN state: the parental unlock and the failure count that parental and family
// PINs share. It lives in the account's scope, so a switch starts a new account locked and with no
// failures. Each PIN keeps its own rule for the count.

#include <chrono>
#include <cstdint>
#include <functional>

#include "core/app/thread_safety.hpp"

namespace vornex {

class ParentalGuard {
public:
    using SystemTime = std::chrono::system_clock::time_point;
    enum class Outcome { Accepted, Wrong, Blocked };

    explicit ParentalGuard(std::function<SystemTime()> wallClock);

    bool Unlocked() const;
    void Lock();
    bool Blocked() const;
    // A parental PIN attempt: a right one unlocks for a while and clears the count; the wrong one
    // that blocks entry starts the count again.
    Outcome SettleParental(bool right);
    // A family PIN attempt: `matches` runs under the lock, so no attempt slips past a block another
    // one just set; the count is cleared only once the member is switched to.
    Outcome SettleFamily(const std::function<bool()>& matches);
    // Another family member is active: locked again and the count cleared.
    void MemberChanged();

private:
    const std::function<SystemTime()> wallClock_;
    // Leaf: guards the three fields below; `matches` is the only call made under it.
    mutable Mutex mu_;
    SystemTime unlockedUntil_ GUARDED_BY(mu_){};
    std::int64_t failures_ GUARDED_BY(mu_) = 0;
    SystemTime blockedUntil_ GUARDED_BY(mu_){};
};

}  // namespace vornex
