/*
 * Loads the identity at the first request, then serves copies of it under the lock, to callers and
 * to the presence reporter alike.
 */
#include "core/app/installation.hpp"

#include "core/panel/identity_file.hpp"
#include "core/store/book.hpp"

namespace vornex {

Installation::Installation(Book& vault) : vault_(vault) {}

Installation::~Installation() {
    Stop();
}

PresenceIdentity Installation::Identity() {
    MutexLock lock(mu_);
    // If loading throws, identity_ stays empty and the next call tries again.
    if (!identity_) identity_ = LoadOrCreateIdentity(PresenceFile(vault_.path()), *vault_.protector());
    return *identity_;
}

void Installation::StartPresence(PresenceSources sources, std::string device, std::string system,
                                 const PresenceTimings& timings) {
    sources.protector = vault_.protector();
    sources.file = PresenceFile(vault_.path());
    // The callback keeps a bare pointer to this object, so the reporter must not outlive it.
    sources.identity = [this] { return Identity(); };
    presence_ =
        std::make_unique<PresenceReporter>(std::move(sources), std::move(device), std::move(system), timings);
}

void Installation::Stop() {
    // Null when StartPresence was never called.
    if (presence_) presence_->Stop();
}

}  // namespace vornex
