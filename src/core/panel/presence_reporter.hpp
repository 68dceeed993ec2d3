#pragma once
// Tells the panel, while an account is open, that this installation is active with it; says
// "offline" for an account when another one opens or none is open any more, and when it stops.
// One background thread from start-up to Stop.

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "core/base/context.hpp"
#include "core/panel/network_probe.hpp"
#include "core/panel/presence_identity.hpp"
#include "core/provider/client.hpp"
#include "core/provider/session.hpp"
#include "core/store/protector.hpp"

namespace vornex {

struct PresenceTimings {
    Clock::duration interval = std::chrono::seconds(5);      // how often the reporter wakes
    Clock::duration reportEvery = std::chrono::seconds(30);  // between two "active" reports
    Clock::duration lookupEvery = std::chrono::minutes(15);  // between two public-address lookups
    Clock::duration reportTimeout = std::chrono::seconds(5);
    Clock::duration lookupTimeout = std::chrono::seconds(5);
};

// What the reporter reads from the application.
struct PresenceSources {
    std::shared_ptr<Client> client;
    std::shared_ptr<NetworkProbe> network;  // none: empty addresses
    std::shared_ptr<Protector> protector;
    std::filesystem::path file;  // presence.dat
    std::function<PresenceIdentity()> identity;
    std::function<std::shared_ptr<Session>()> currentSession;  // nullptr when no account is open
};

class PresenceReporter {
public:
    // Starts the reporter thread.
    PresenceReporter(PresenceSources sources, std::string device, std::string system,
                     PresenceTimings timings = {});
    ~PresenceReporter();
    PresenceReporter(const PresenceReporter&) = delete;
    PresenceReporter& operator=(const PresenceReporter&) = delete;

    // Cancels the reporter once and waits for it, its final "offline" report included.
    void Stop();

private:
    void run();
    // Saves the next sequence, then sends; a sequence that cannot be saved is not sent.
    void report(std::string_view status, const Profile& profile);
    void lookUpAddresses();

    const PresenceSources sources_;
    const std::string device_;
    const std::string system_;
    const PresenceTimings timings_;
    Context cancel_;
    std::once_flag stopped_;

    // Owned by the reporter thread.
    PresenceIdentity identity_;
    std::string ipv4_, ipv6_;

    std::thread thread_;  // last: starts once everything above is set
};

}  // namespace vornex
