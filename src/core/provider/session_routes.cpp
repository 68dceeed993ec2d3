// Trying routes and user agents, and moving to another route when one fails.
#include <algorithm>
#include <cctype>
#include <set>

#include "core/base/errors.hpp"
#include "core/base/text.hpp"
#include "core/provider/client.hpp"
#include "core/provider/session.hpp"

namespace vornex {
namespace {

constexpr auto kRouteQuarantine = std::chrono::minutes(5);
constexpr std::string_view kRefused =
    "Identifiants refusés ou abonnement inactif pour cette gamme. Le compte reste enregistré s’il existait "
    "déjà.";
constexpr std::string_view kIncompatibleAnswer = "Réponse de connexion fournisseur incompatible.";
constexpr std::string_view kNoRoute = "Aucune adresse de secours disponible.";

// The agent that worked last first, then the usual ones, unless the range allows only its own.
std::vector<std::string> agentCandidates(const vornex::Profile& profile) {
    std::string first = profile.agent;
    if (first.empty()) first = profile.config.userAgent;
    if (first.empty()) first = kDefaultUserAgent;
    if (profile.config.customUserAgent) return {first};
    return {first, std::string(kDefaultUserAgent), std::string(kBrowserUserAgent),
            std::string(kOkHttpUserAgent)};
}

bool subscriptionActive(const Value& userInfo) {
    const std::string auth = LowerASCII(Text(userInfo["auth"]));
    const std::string status = LowerASCII(Text(userInfo["status"]));
    return (auth == "1" || auth == "true") && (status.empty() || status == "active");
}

bool isDeadline(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const DeadlineExceeded&) {
        return true;
    } catch (...) {
        return false;
    }
}

// Statuses with which a server turns away a user agent rather than the route itself.
bool refusesAgent(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const HTTPError& http) {
        const int status = http.Status();
        return status == 403 || status == 406 || status == 415 || status == 500 || status == 502 ||
               status == 520;
    } catch (...) {
        return false;
    }
}

bool contains(const std::vector<std::string>& list, const std::string& text) {
    return std::find(list.begin(), list.end(), text) != list.end();
}

}  // namespace

void Session::recordAuthentication(const std::string& route, const std::string& agent, const Value& answer) {
    std::unique_lock lock(mu);
    account.agent = agent;
    account.activeURL = route;
    account.info = answer;
    authAt = Clock::now();
}

void Session::authenticateRoutes(const Context& context, const std::vector<std::string>& routes) {
    const vornex::Profile snapshot = Snapshot();
    const std::vector<std::string> agents = agentCandidates(snapshot);
    // A route the range no longer lists is never contacted.
    const std::vector<std::string> allowed = configBases(snapshot.config);
    std::set<std::string> triedRoutes;
    std::exception_ptr lastError;
    for (const auto& route : routes) {
        if (!contains(allowed, route) || !triedRoutes.insert(route).second) continue;
        std::set<std::string> triedAgents;
        for (const auto& agent : agents) {
            if (!triedAgents.insert(agent).second) continue;
            Value answer;
            std::exception_ptr failure;
            const Context attempt = context.WithTimeout(timings.attemptTimeout);
            try {
                answer = apiAt(attempt, route, agent, {}, snapshot, {});
            } catch (...) {
                failure = std::current_exception();
            }
            attempt.Cancel();
            if (!failure) {
                const Value& userInfo = Object(Object(answer)["user_info"]);
                if (userInfo.size() == 0) {
                    lastError = std::make_exception_ptr(HTTPError(502, std::string(kIncompatibleAnswer)));
                    break;
                }
                // The provider has answered: no other route or agent would change its mind.
                if (!subscriptionActive(userInfo)) throw Error(std::string(kRefused));
                recordAuthentication(route, agent, storableAnswer(Object(answer)));
                return;
            }
            if (context.Done()) context.Throw();
            // This attempt's own time-out is a route that does not answer: a route failure, told to
            // the user as one. Only the caller's own context ends with a context error.
            if (isDeadline(failure)) failure = std::make_exception_ptr(Error(std::string(kUnreachableText)));
            if (!fallbackError(failure)) std::rethrow_exception(failure);
            lastError = failure;
            if (!refusesAgent(failure)) break;
        }
    }
    if (lastError) std::rethrow_exception(lastError);
    throw Error(std::string(kNoRoute));
}

RouteSwitch Session::Failover(const Context& context, std::string_view failedBase) {
    const SessionContext scope = this->context(context);
    std::lock_guard routes(routeMu);
    const vornex::Profile snapshot = Snapshot();
    // Another caller has moved the session already: retrying is enough.
    if (activeBase(snapshot) != failedBase) return {true, nullptr};
    const auto now = Clock::now();
    failedRoutes.insert_or_assign(std::string(failedBase), now);
    std::vector<std::string> candidates;
    for (const auto& base : configBases(snapshot.config)) {
        if (base == failedBase) continue;
        const auto failed = failedRoutes.find(base);
        if (failed == failedRoutes.end() || now - failed->second > kRouteQuarantine)
            candidates.push_back(base);
    }
    if (candidates.empty()) return {false, nullptr};
    try {
        authenticateRoutes(scope.context, candidates);
    } catch (...) {
        return {false, std::current_exception()};
    }
    return {true, nullptr};
}

}  // namespace vornex
