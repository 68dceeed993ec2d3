#pragma once
// This installation: its identity, created and stored on first use, and the presence reporter
// that tells the panel which account it runs.

#include <memory>
#include <optional>
#include <string>

#include "core/app/thread_safety.hpp"
#include "core/panel/presence_identity.hpp"
#include "core/panel/presence_reporter.hpp"

namespace vornex {

class Book;

class Installation {
public:
    explicit Installation(Book& vault);
    ~Installation();

    // The installation's id and key (the sequence is the reporter's own).
    PresenceIdentity Identity();
    // Starts reporting as `device` on `system`; called once, by the App's constructor.
    void StartPresence(PresenceSources sources, std::string device, std::string system,
                       const PresenceTimings& timings);
    // The reporter's last "offline", then no more reports.
    void Stop();

private:
    Book& vault_;
    // Leaf: guards identity_ GUARDED_BY(mu_); held while the identity file is read or written.
    Mutex mu_;
    std::optional<PresenceIdentity> identity_;    // without the reporter's sequence
    std::unique_ptr<PresenceReporter> presence_;  // set by the constructor's thread only
};

}  // namespace vornex
