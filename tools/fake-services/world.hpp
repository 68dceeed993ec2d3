#pragma once
// Everything the fake knows: the scenario (fixed after start) and the state that the control
// interface changes while it runs (ranges, accounts, outside answers, clock, faults, live faults,
// request log, support tickets, installations,
// synchronisation records).

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "control/faults.hpp"
#include "control/guide_load.hpp"
#include "control/live_faults.hpp"
#include "control/request_log.hpp"
#include "json_util.hpp"
#include "media/fixtures.hpp"
#include "media/ts_loop.hpp"
#include "panel/update_release.hpp"
#include "panel/devices.hpp"
#include "panel/sync_store.hpp"
#include "provider/catalog.hpp"
#include "support/support_desk.hpp"

namespace vornex::fake {

inline constexpr std::string_view kPanelPath = "/VORNEX/VORNEX-TV-RORIDU/index.php";

struct ProviderSpec {
    std::string name;
    std::string path;  // prefix, such as "/prov/main"
    std::shared_ptr<const Catalog> catalog;
    std::vector<std::string> acceptedAgents;  // empty: every agent
    std::vector<std::string> rejectedAgents;
    std::string timezone;
    json::object serverInfo;  // merged over the default server_info
};

class World {
public:
    // `scenario` with "{base}" already replaced by `base`. Throws std::runtime_error on a bad scenario.
    World(json::value scenario, std::string base, MediaFiles media);

    const std::string& base() const { return base_; }
    const MediaFiles& media() const { return media_; }
    const TsLoop& clip() const { return clip_; }
    const json::object& panel() const { return panel_; }
    const json::object& scenario() const { return scenario_; }
    const std::vector<ProviderSpec>& providers() const { return providers_; }
    // The provider whose prefix starts `path` (longest prefix wins).
    const ProviderSpec* providerFor(std::string_view path) const;

    // Unix seconds as the fake's clock reads them (a scenario or test may pin it).
    long long now() const;
    void pinClock(std::optional<long long> unixSeconds);
    // 90 kHz ticks of the live clock, which started a minute before the process did.
    std::uint64_t liveTicks() const;

    json::array ranges() const;
    std::optional<json::object> range(std::string_view id) const;
    // The range whose client_token is `token`.
    std::optional<json::object> rangeByToken(std::string_view token) const;
    // Sets connection keys of a range; a change of url or fallback_urls without a new
    // route_revision bumps the revision. False when the range is unknown.
    bool changeRange(std::string_view id, const json::object& changes);
    bool setMaintenance(std::string_view id, bool active, const std::string& message);

    std::vector<json::object> accounts(const ProviderSpec& provider) const;
    bool changeAccount(std::string_view provider, std::string_view username, const json::object& changes);

    json::object outside() const;
    void changeOutside(const json::object& changes);

    // Back to the scenario as loaded: state, clock, faults and log.
    void reset();

    Faults& faults() { return faults_; }
    RequestLog& log() { return log_; }
    GuideLoad& guideLoad() { return guideLoad_; }
    LiveFaults& liveFaults() { return liveFaults_; }
    SupportDesk& support() { return support_; }
    UpdateRelease& update() { return update_; }
    Devices& devices() { return devices_; }
    SyncStore& syncStore() { return syncStore_; }

private:
    struct State {
        json::array ranges;
        json::object accounts;  // provider name → array of accounts
        json::object outside;
        std::optional<long long> pinnedNow;
    };

    State initialState() const;
    std::chrono::milliseconds scenarioGuideLatency() const;

    json::object scenario_;
    std::string base_;
    MediaFiles media_;
    TsLoop clip_;
    json::object panel_;
    std::vector<ProviderSpec> providers_;
    std::chrono::steady_clock::time_point liveEpoch_;

    mutable std::mutex mu_;
    State state_;  // guarded by mu_

    Faults faults_;
    RequestLog log_;
    GuideLoad guideLoad_;
    LiveFaults liveFaults_;
    SupportDesk support_;
    UpdateRelease update_;
    Devices devices_;
    SyncStore syncStore_;
};

}  // namespace vornex::fake
