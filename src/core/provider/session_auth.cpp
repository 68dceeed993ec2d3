// Authentication with the range's configuration, and the periodic configuration refresh.
#include <algorithm>
#include <optional>

#include "core/base/errors.hpp"
#include "core/base/json_number.hpp"
#include "core/provider/client.hpp"
#include "core/provider/session.hpp"

namespace vornex {
namespace {

// The configuration is not taken while the range is in maintenance.
void checkMaintenance(const Config& config) {
    if (Flag(config.maintenance["active"])) {
        throw Error("Maintenance de cette gamme : " + Text(config.maintenance["message"]));
    }
}

// The ActiveURL an account must move to under a new configuration, if any: the new main URL when
// the main URL changed or when the held route is no longer one of the range's routes.
std::optional<std::string> correctedActiveURL(const vornex::Profile& held, const Config& config) {
    const auto bases = configBases(config);
    const bool stillListed = std::find(bases.begin(), bases.end(), held.activeURL) != bases.end();
    if (config.url != held.config.url || !stillListed) return trimmedRoute(config.url);
    return std::nullopt;
}

}  // namespace

Value storableAnswer(Value answer) {
    if (answer.isMap()) {
        for (auto& [key, member] : answer.map()) member = storableAnswer(std::move(member));
    } else if (answer.isList()) {
        for (Value& element : answer.list()) element = storableAnswer(std::move(element));
    } else if (answer.isNumber() && answer.numberForm() == Value::NumberForm::Literal) {
        bool overflow = false;
        json_number::toDouble(answer.literal(), overflow);
        if (overflow) return Value(answer.literal());
    }
    return answer;
}

void Session::Authenticate(const Context& context, bool reloadConfig) {
    const SessionContext scope = this->context(context);
    vornex::Profile snapshot = Snapshot();
    if (reloadConfig) {
        Config config = panel->Configuration(scope.context, snapshot.config.serverID);
        checkMaintenance(config);
        if (auto corrected = correctedActiveURL(snapshot, config)) snapshot.activeURL = std::move(*corrected);
        snapshot.agent = config.userAgent;
        snapshot.config = std::move(config);
        std::unique_lock lock(mu);
        account = snapshot;
        configAt = Clock::now();
    }
    std::lock_guard routes(routeMu);
    // The active route comes again among the range's routes; the repeat is skipped.
    std::vector<std::string> order{activeBase(snapshot)};
    const auto bases = configBases(snapshot.config);
    order.insert(order.end(), bases.begin(), bases.end());
    authenticateRoutes(scope.context, order);
}

Clock::time_point Session::AuthenticatedAt() const {
    std::shared_lock lock(mu);
    return authAt;
}

bool Session::configurationDue() const {
    std::shared_lock lock(mu);
    return configAt == Clock::time_point{} || Clock::now() - configAt >= timings.configLifetime;
}

void Session::emptyRouteCachesLocked() {
    catalog.clear();
    metadata.clear();
    cast.clear();
    metadataAt.clear();
    guide.clear();
    ++cacheGeneration;
}

ConfigRefresh Session::Refresh(const Context& context) {
    const SessionContext scope = this->context(context);
    if (!configurationDue()) return {};  // the usual case, without waiting on refreshMu
    std::unique_lock lock(refreshMu);
    while (refreshing) {
        const std::shared_ptr<RefreshFlight> flight = refreshing;
        if (!scope.context.Wait(lock, refreshEnded, [&] { return flight->done; })) {
            try {
                scope.context.Throw();
            } catch (...) {
                return {false, std::current_exception()};
            }
        }
        if (!flight->abandoned) return flight->outcome;
    }
    if (!configurationDue()) return {};
    const auto flight = std::make_shared<RefreshFlight>();
    refreshing = flight;
    lock.unlock();
    ConfigRefresh outcome = refreshNow(scope.context);
    lock.lock();
    flight->done = true;
    flight->abandoned = outcome.error && scope.context.Done();
    flight->outcome = outcome;
    refreshing.reset();
    refreshEnded.notify_all();
    return outcome;
}

ConfigRefresh Session::refreshNow(const Context& context) {
    bool revisionChanged = false;
    try {
        Config config = panel->Configuration(context, Snapshot().config.serverID);
        checkMaintenance(config);
        std::unique_lock lock(mu);
        // Against the account as held now: a sign-in may have stored a newer configuration since.
        revisionChanged = config.routeRevision != account.config.routeRevision;
        if (auto corrected = correctedActiveURL(account, config)) account.activeURL = std::move(*corrected);
        if (revisionChanged) {
            account.agent = config.userAgent;
            emptyRouteCachesLocked();  // folder lists are kept
        }
        account.config = std::move(config);
        configAt = Clock::now();
    } catch (...) {
        // configAt stays as it was, so the next request asks the panel again.
        return {false, std::current_exception()};
    }
    if (!revisionChanged) return {};
    try {
        Authenticate(context, false);
    } catch (...) {
        return {true, std::current_exception()};
    }
    return {true, nullptr};
}

}  // namespace vornex
