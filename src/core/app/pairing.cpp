/*
 * Holds the one pending telephone sign-in under a lock, with a counter that lets a slow creation
 * or poll notice that it was overtaken.
 */
#include "core/app/pairing.hpp"

namespace vornex {

std::uint64_t Pairing::Begin() {
    MutexLock lock(mu_);
    return ++generation_;
}

bool Pairing::Keep(std::uint64_t number, std::shared_ptr<const Pending> pending) {
    MutexLock lock(mu_);
    if (generation_ != number) return false;
    pending_ = std::move(pending);
    return true;
}

std::pair<std::shared_ptr<const Pairing::Pending>, std::uint64_t> Pairing::Current() const {
    MutexLock lock(mu_);
    return {pending_, generation_};
}

void Pairing::Forget() {
    MutexLock lock(mu_);
    ++generation_;
    pending_.reset();
}

void Pairing::KeepAfterRefusal(std::uint64_t seen, std::shared_ptr<const Pending> pending) {
    MutexLock lock(mu_);
    // With `seen` 4, the sign-in's own Forget makes 5 and the pairing returns; a further Begin
    // makes 6 and it stays dropped.
    if (!pending_ && generation_ == seen + 1) pending_ = std::move(pending);
}

void Pairing::Done(const std::shared_ptr<const Pending>& pending) {
    MutexLock lock(mu_);
    if (pending_ == pending) pending_.reset();
}

}  // namespace vornex
