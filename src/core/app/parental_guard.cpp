/*
 * Decides, by the clock it was given, whether the parental unlock or a block on PIN entry still
 * runs. Both are end times that lapse by themselves, and attempts are settled under one lock so
 * that none is lost from the shared count.
 */
#include "core/app/parental_guard.hpp"

#include "core/app/parental.hpp"

namespace vornex {
namespace {

constexpr auto kUnlockDuration = std::chrono::seconds(900);

}  // namespace

ParentalGuard::ParentalGuard(std::function<SystemTime()> wallClock) : wallClock_(std::move(wallClock)) {}

bool ParentalGuard::Unlocked() const {
    MutexLock lock(mu_);
    return wallClock_() < unlockedUntil_;
}

void ParentalGuard::Lock() {
    MutexLock lock(mu_);
    unlockedUntil_ = {};
}

bool ParentalGuard::Blocked() const {
    MutexLock lock(mu_);
    return wallClock_() < blockedUntil_;
}

ParentalGuard::Outcome ParentalGuard::SettleParental(bool right) {
    MutexLock lock(mu_);
    const SystemTime now = wallClock_();
    // One that blocked entry while this one was hashing blocks this one too.
    if (now < blockedUntil_) return Outcome::Blocked;
    if (!right) {
        // The fifth wrong PIN still answers Wrong; Blocked comes from the next attempt on.
        if (++failures_ >= kPinFailuresBeforeBlock) {
            blockedUntil_ = now + kPinBlockDuration;
            failures_ = 0;
        }
        return Outcome::Wrong;
    }
    unlockedUntil_ = now + kUnlockDuration;
    failures_ = 0;
    return Outcome::Accepted;
}

ParentalGuard::Outcome ParentalGuard::SettleFamily(const std::function<bool()>& matches) {
    MutexLock lock(mu_);
    const SystemTime now = wallClock_();
    if (now < blockedUntil_) return Outcome::Blocked;
    if (matches()) return Outcome::Accepted;
    // The count stays at 5 here, so the first wrong PIN after the block blocks again.
    if (++failures_ >= kPinFailuresBeforeBlock) blockedUntil_ = now + kPinBlockDuration;
    return Outcome::Wrong;
}

// A block already running is left to run out.
void ParentalGuard::MemberChanged() {
    MutexLock lock(mu_);
    unlockedUntil_ = {};
    failures_ = 0;
}

}  // namespace vornex
