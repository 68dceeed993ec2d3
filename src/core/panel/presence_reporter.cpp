#include "core/panel/presence_reporter.hpp"

#include <future>

#include "core/panel/identity_file.hpp"
#include "core/panel/panel_platform.hpp"

namespace vornex {
namespace {

// The same session while it lives, even after the application let it go.
bool sameSession(const std::weak_ptr<Session>& a, const std::weak_ptr<Session>& b) {
    // Compares control blocks, not object pointers, so an expired session still equals itself. The
    // weak pointer held in `seen` keeps its control block allocated, so a new session cannot be
    // mistaken for the old one by reusing its address. Two empty pointers also count as the same.
    return !a.owner_before(b) && !b.owner_before(a);
}

}  // namespace

PresenceReporter::PresenceReporter(PresenceSources sources, std::string device, std::string system,
                                   PresenceTimings timings)
    : sources_(std::move(sources)),
      device_(std::move(device)),
      system_(std::move(system)),
      timings_(timings),
      cancel_(Context().WithCancel()),
      thread_([this] { run(); }) {}

PresenceReporter::~PresenceReporter() {
    Stop();
}

void PresenceReporter::Stop() {
    // A second caller, such as the destructor after an explicit Stop, neither cancels nor joins
    // again; if it arrives during the first call it waits for that to finish.
    std::call_once(stopped_, [this] {
        cancel_.Cancel();
        if (thread_.joinable()) thread_.join();
    });
}

void PresenceReporter::run() {
    identity_ = sources_.identity();
    // The reporter counts from the file, which holds the latest sequence; one it cannot read
    // turns presence off for this run rather than risk a number already used.
    const StoredIdentity stored = ReadIdentity(sources_.file, *sources_.protector);
    if (stored.state == StoredIdentity::State::Unusable) return;
    if (stored.state == StoredIdentity::State::Read) identity_ = stored.identity;

    std::weak_ptr<Session> seen;
    bool sawOne = false;
    Profile lastProfile;
    Clock::time_point lastReport{}, lastLookup{};
    while (cancel_.Sleep(timings_.interval)) {
        const std::shared_ptr<Session> current = sources_.currentSession();
        if (!sameSession(seen, current)) {
            if (sawOne) report("offline", lastProfile);
            seen = current;
            sawOne = current != nullptr;
            lastReport = {};
        }
        if (!current) continue;
        lastProfile = current->Snapshot();
        if (lastReport != Clock::time_point{} && Clock::now() - lastReport < timings_.reportEvery) continue;
        if (lastLookup == Clock::time_point{} || Clock::now() - lastLookup > timings_.lookupEvery) {
            lookUpAddresses();
            lastLookup = Clock::now();
        }
        if (cancel_.Done() || !sameSession(seen, sources_.currentSession())) continue;
        lastProfile = current->Snapshot();
        report("active", lastProfile);
        lastReport = Clock::now();
    }
    if (sawOne) report("offline", lastProfile);
}

void PresenceReporter::lookUpAddresses() {
    if (!sources_.network) return;
    const Context bounded = cancel_.WithTimeout(timings_.lookupTimeout);
    auto v6 = std::async(std::launch::async, [&] { return sources_.network->address(bounded, 6); });
    ipv4_ = sources_.network->address(bounded, 4);
    ipv6_ = v6.get();
}

void PresenceReporter::report(std::string_view status, const Profile& profile) {
    if (profile.config.clientToken.empty()) return;
    ++identity_.Sequence;
    try {
        WriteIdentity(sources_.file, *sources_.protector, identity_);
    } catch (const std::exception&) {
        return;
    }
    const Value body{
        {"installation_id", identity_.ID},
        {"installation_key", identity_.Key},
        {"sequence", static_cast<long long>(identity_.Sequence)},
        {"username", profile.username},
        {"device", device_},
        {"os", system_},
        {"platform", kPanelPlatform},
        {"version", "1.0.0"},
        {"version_code", 1},
        {"account_controls", 1},
        {"status", status},
        {"ipv4", ipv4_},
        {"ipv6", ipv6_},
    };
    // A deadline of its own, not the reporter's context: Stop must not cut off an "offline" in flight.
    const Context bounded = Context().WithTimeout(timings_.reportTimeout);
    try {
        sources_.client->PanelCall(bounded, "/api/client/presence", body, profile.config.clientToken);
    } catch (const std::exception&) {
        // The panel hears from us again at the next report.
    }
}

}  // namespace vornex
