/*
 * Turns a scenario into fixed parts, such as providers and their catalogs, and a changing state
 * that requests read and the control side edits. The constructor builds catalogs before the
 * providers that share them, then derives the state with initialState, which reset calls again to
 * return to the start. mu_ guards state_ alone: the methods lock it themselves and hand out
 * copies, so callers keep no reference into it. The fixed parts are read without a lock.
 */
#include "world.hpp"

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace vornex::fake {

namespace {

std::vector<std::string> texts(const json::value& value) {
    std::vector<std::string> out;
    for (const auto& element : arrayOf(value)) out.push_back(textOf(element));
    return out;
}

// Keeps only id, name and connection from the scenario's range. The defaults guarantee that
// connection is an object holding each key below, which changeRange relies on when it edits it in
// place.
json::object normalisedRange(const json::object& given) {
    std::string id = textOf(member(given, "id"));
    if (id.empty()) throw std::runtime_error("Une gamme du scénario n'a pas d'identifiant.");
    json::object connection{{"server_id", id},
                            {"server_name", member(given, "name")},
                            {"url", ""},
                            {"fallback_urls", json::array{}},
                            {"user_agent", ""},
                            {"custom_user_agent", false},
                            {"route_revision", "1"},
                            {"client_token", ""},
                            {"maintenance", {{"active", false}, {"message", ""}}}};
    return {{"id", id},
            {"name", member(given, "name")},
            {"connection", merged(std::move(connection), objectOf(member(given, "connection")))}};
}

// Binary mode keeps the bytes unchanged on platforms that translate line ends. A file that can't
// be opened gives an empty string, not an exception.
std::string fileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Numeric revisions count up, so "9" becomes "10"; others get a suffix, so "r7" becomes "r7-next".
// Either way the result differs from the revision before it.
std::string nextRevision(const std::string& revision) {
    bool digits = !revision.empty() && revision.find_first_not_of("0123456789") == std::string::npos;
    return digits ? std::to_string(std::stoll(revision) + 1) : revision + "-next";
}

}  // namespace

// Members are initialised in the order the class declares them: media_ has to come before clip_
// and update_, and panel_ before update_, since those are built from them.
World::World(json::value scenario, std::string base, MediaFiles media)
    : scenario_(objectOf(scenario)),
      base_(std::move(base)),
      media_(std::move(media)),
      clip_(TsLoop::load(media_.liveClip)),
      panel_(objectOf(member(scenario_, "panel"))),
      liveEpoch_(std::chrono::steady_clock::now() - std::chrono::minutes(1)),
      update_(fileBytes(media_.updatePackage), objectOf(member(panel_, "update"))) {
    if (!scenario.is_object()) throw std::runtime_error("Le scénario doit être un objet JSON.");
    std::map<std::string, std::shared_ptr<const Catalog>> catalogs;
    json::object catalogSpecs = objectOf(member(scenario_, "catalogs"));
    // A single "catalog" replaces a "default" entry given under "catalogs".
    if (scenario_.contains("catalog")) catalogSpecs["default"] = member(scenario_, "catalog");
    // Uses base_ because the parameter base has already been moved from.
    for (const auto& entry : catalogSpecs)
        catalogs[std::string(entry.key())] = std::make_shared<Catalog>(objectOf(entry.value()), base_);
    // Providers that name no catalog fall back to "default", so it must exist even when the
    // scenario describes none.
    if (!catalogs.count("default")) catalogs["default"] = std::make_shared<Catalog>(json::object{}, base_);

    for (const auto& value : arrayOf(member(scenario_, "providers"))) {
        const json::object& given = objectOf(value);
        ProviderSpec provider;
        provider.name = textOf(member(given, "name"));
        if (provider.name.empty()) throw std::runtime_error("Un fournisseur du scénario n'a pas de nom.");
        provider.path = given.contains("path") ? textOf(member(given, "path")) : "/prov/" + provider.name;
        std::string catalog = given.contains("catalog") ? textOf(member(given, "catalog")) : "default";
        // Without this test the lookup below would insert a null catalog for an unknown name.
        if (!catalogs.count(catalog)) throw std::runtime_error("Catalogue inconnu : " + catalog);
        provider.catalog = catalogs[catalog];
        provider.acceptedAgents = texts(member(given, "accepted_user_agents"));
        provider.rejectedAgents = texts(member(given, "rejected_user_agents"));
        provider.timezone = given.contains("timezone") ? textOf(member(given, "timezone")) : "Europe/Paris";
        provider.serverInfo = objectOf(member(given, "server_info"));
        providers_.push_back(std::move(provider));
    }
    state_ = initialState();
    guideLoad_.reset(scenarioGuideLatency());
}

// Reads scenario_ only, which doesn't change after construction, so it needs no lock. Throws when
// a range has no id.
World::State World::initialState() const {
    State state;
    for (const auto& value : arrayOf(member(scenario_, "ranges")))
        state.ranges.push_back(normalisedRange(objectOf(value)));
    for (const auto& value : arrayOf(member(scenario_, "providers"))) {
        const json::object& given = objectOf(value);
        // Each provider gets its own copy of the accounts, even when it falls back to the shared
        // list, so a change under one provider leaves the others as they were.
        state.accounts[textOf(member(given, "name"))] =
            given.contains("accounts") ? member(given, "accounts") : member(scenario_, "accounts");
    }
    state.outside =
        merged({{"ip", "203.0.113.24"},
                {"asns", json::array{json::object{{"asn", 64500}, {"holder", "VORNEX-TEST-NET"}}}},
                {"speed_bytes_per_second", 0}},
               objectOf(member(scenario_, "outside")));
    const json::object& clock = objectOf(member(scenario_, "clock"));
    // Left unset without a "now" in the scenario, and now() then follows the system clock.
    if (clock.contains("now")) state.pinnedNow = numberOf(member(clock, "now"));
    return state;
}

// A prefix must end at a path boundary: "/prov/main" takes "/prov/main" and "/prov/main/live" but
// not "/prov/main2". Null when no provider fits. The pointer stays valid as long as the World,
// since providers_ isn't changed after construction.
const ProviderSpec* World::providerFor(std::string_view path) const {
    const ProviderSpec* best = nullptr;
    for (const auto& provider : providers_) {
        bool inside = path.starts_with(provider.path) &&
                      (path.size() == provider.path.size() || path[provider.path.size()] == '/');
        if (inside && (!best || provider.path.size() > best->path.size())) best = &provider;
    }
    return best;
}

long long World::now() const {
    {
        std::lock_guard lock(mu_);
        if (state_.pinnedNow) return *state_.pinnedNow;
    }
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

void World::pinClock(std::optional<long long> unixSeconds) {
    std::lock_guard lock(mu_);
    state_.pinnedNow = unixSeconds;
}

// Runs on the steady clock, so pinning or resetting the clock of now() doesn't move it.
// Microseconds times 9 / 100 gives 90 kHz: one second is 1000000 * 9 / 100 = 90000. Multiplying
// first keeps the fraction that dividing first would lose.
std::uint64_t World::liveTicks() const {
    auto elapsed = std::chrono::steady_clock::now() - liveEpoch_;
    return static_cast<std::uint64_t>(
               std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count()) *
           9 / 100;
}

json::array World::ranges() const {
    std::lock_guard lock(mu_);
    return state_.ranges;
}

std::optional<json::object> World::range(std::string_view id) const {
    std::lock_guard lock(mu_);
    for (const auto& value : state_.ranges) {
        if (textOf(member(value.as_object(), "id")) == id) return value.as_object();
    }
    return std::nullopt;
}

std::optional<json::object> World::rangeByToken(std::string_view token) const {
    // Ranges without a token hold an empty one, so an empty search would otherwise match the first
    // of them.
    if (token.empty()) return std::nullopt;
    std::lock_guard lock(mu_);
    for (const auto& value : state_.ranges) {
        const json::object& connection = objectOf(member(value.as_object(), "connection"));
        if (textOf(member(connection, "client_token")) == token) return value.as_object();
    }
    return std::nullopt;
}

bool World::changeRange(std::string_view id, const json::object& changes) {
    std::lock_guard lock(mu_);
    for (auto& value : state_.ranges) {
        json::object& range = value.as_object();
        if (textOf(member(range, "id")) != id) continue;
        json::object& connection = range["connection"].as_object();
        // The presence of a key counts, not a new value: sending the same url again still moves
        // revision "1" to "2". A route_revision among the changes is kept as given.
        bool routesChanged = changes.contains("url") || changes.contains("fallback_urls");
        for (const auto& entry : changes) connection[entry.key()] = entry.value();
        if (routesChanged && !changes.contains("route_revision"))
            connection["route_revision"] = nextRevision(textOf(member(connection, "route_revision")));
        return true;
    }
    return false;
}

bool World::setMaintenance(std::string_view id, bool active, const std::string& message) {
    // Replaces the whole maintenance object and leaves the route revision alone. Takes no lock
    // here because changeRange takes mu_.
    return changeRange(id, {{"maintenance", {{"active", active}, {"message", message}}}});
}

std::vector<json::object> World::accounts(const ProviderSpec& provider) const {
    std::lock_guard lock(mu_);
    std::vector<json::object> out;
    for (const auto& value : arrayOf(member(state_.accounts, provider.name))) out.push_back(objectOf(value));
    return out;
}

// An empty provider means all providers. Each account with the username is changed, not just the
// first, and the result is true once one matched, even if changes is empty.
bool World::changeAccount(std::string_view provider, std::string_view username, const json::object& changes) {
    std::lock_guard lock(mu_);
    bool changed = false;
    for (auto& entry : state_.accounts) {
        if (!provider.empty() && entry.key() != provider) continue;
        if (!entry.value().is_array()) continue;
        for (auto& value : entry.value().get_array()) {
            if (!value.is_object() || textOf(member(value.as_object(), "username")) != username) continue;
            json::object& account = value.as_object();
            for (const auto& change : changes) {
                // user_info is merged, so changing one of its fields keeps the rest; other keys
                // are overwritten whole.
                if (change.key() == "user_info" && change.value().is_object()) {
                    account["user_info"] =
                        merged(objectOf(member(account, "user_info")), change.value().as_object());
                } else {
                    account[change.key()] = change.value();
                }
            }
            changed = true;
        }
    }
    return changed;
}

json::object World::outside() const {
    std::lock_guard lock(mu_);
    return state_.outside;
}

void World::changeOutside(const json::object& changes) {
    std::lock_guard lock(mu_);
    // Top-level keys are replaced, not merged: a new "asns" list drops the old one, while keys not
    // named stay.
    for (const auto& entry : changes) state_.outside[entry.key()] = entry.value();
}

void World::reset() {
    // Built before the lock is taken, so an exception here leaves the current state untouched and
    // readers wait only for the move.
    State fresh = initialState();
    {
        std::lock_guard lock(mu_);
        state_ = std::move(fresh);
    }
    // These stores lie outside state_ and are cleared one by one after mu_ is released. Providers,
    // catalogs and the live clock carry on unchanged.
    faults_.clear(std::nullopt);
    liveFaults_.clear();
    devices_.clear();
    syncStore_.clear();
    log_.clear();
    guideLoad_.reset(scenarioGuideLatency());
    support_.clear();
    update_.reset();
}

// A negative setting counts as 0. Start and reset both read it here, so a latency changed during a
// run returns to the scenario's.
std::chrono::milliseconds World::scenarioGuideLatency() const {
    return std::chrono::milliseconds(std::max(0LL, numberOf(member(scenario_, "guide_latency_ms"))));
}

}  // namespace vornex::fake
