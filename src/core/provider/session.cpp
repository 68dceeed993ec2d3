#include "core/provider/session.hpp"

#include <algorithm>

#include "core/base/errors.hpp"
#include "core/provider/client.hpp"
#include "core/provider/form_query.hpp"

namespace vornex {
namespace {

// An exception_ptr shows its type only by being rethrown. It must not be null here; the one caller
// has always stored a failure first.
bool isUnauthorized(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const HTTPError& http) {
        return http.Status() == 401;
    } catch (...) {
        return false;
    }
}

}  // namespace

std::string trimmedRoute(std::string_view url) {
    while (url.ends_with('/')) url.remove_suffix(1);
    return std::string(url);
}

std::vector<std::string> configBases(const Config& config) {
    std::vector<std::string> bases;
    auto take = [&](std::string_view given) {
        const std::string url = trimmedRoute(given);
        if (url.empty() || std::find(bases.begin(), bases.end(), url) != bases.end()) return;
        bases.emplace_back(url);
    };
    take(config.url);
    for (const auto& fallback : config.fallbackURLs) take(fallback);
    return bases;
}

std::string activeBase(const vornex::Profile& profile) {
    const auto bases = configBases(profile.config);
    if (std::find(bases.begin(), bases.end(), profile.activeURL) != bases.end()) return profile.activeURL;
    return trimmedRoute(profile.config.url);
}

// A null pointer means no failure, hence no switch. ContextError needs its own clause ahead of the
// catch-all, or a cancelled request would mark a working route as failed. A 401 or 404 answers
// false.
bool fallbackError(const std::exception_ptr& error) {
    if (!error) return false;
    try {
        std::rethrow_exception(error);
    } catch (const ContextError&) {
        return false;
    } catch (const HTTPError& http) {
        const int status = http.Status();
        return status == 403 || status == 406 || status == 408 || status == 415 || status == 429 ||
               status >= 500;
    } catch (...) {
        return true;
    }
}

// `context` is declared before `link_`, so it already exists when the callback copies it. The
// callback holds that copy rather than `this`.
SessionContext::SessionContext(const Context& given, const Context& lifetime)
    : context(given.WithCancel()), link_(lifetime.OnDone([derived = context] { derived.Cancel(); })) {}

void SessionContext::Stop() {
    link_.Reset();
    context.Cancel();
}

Session::Session(std::shared_ptr<vornex::Client> client, vornex::Profile profile, const Context& parent,
                 SessionTimings limits)
    : panel(std::move(client)), lifetime(parent.WithCancel()), timings(limits), account(std::move(profile)) {}

std::shared_ptr<Session> NewSession(const Context& context, std::shared_ptr<vornex::Client> client,
                                    vornex::Profile profile, SessionTimings timings) {
    return std::make_shared<Session>(std::move(client), std::move(profile), context, timings);
}

vornex::Profile Session::Snapshot() const {
    std::shared_lock lock(mu);
    return account;
}

namespace {

// The base's own path is kept, with "/player_api.php" appended to it. Without an action the query
// is the authentication call. `params` are written last and replace an entry of the same name.
std::string playerAPIAddress(std::string_view base, std::string_view action, const vornex::Profile& profile,
                             const ValueMap& params) {
    BaseURL url = ValidBase(base);
    url.path += "/player_api.php";
    QueryValues query{{"username", {profile.username}}, {"password", {profile.password}}};
    if (!action.empty()) query["action"] = {std::string(action)};
    for (const auto& [name, value] : params) query[name] = {Text(value)};
    return url.String() + "?" + EncodeQuery(query);
}

}  // namespace

// Route, agent and profile come from the caller, not from `account`, so authenticateRoutes can try
// a candidate before anything is recorded.
Value Session::apiAt(const Context& context, std::string_view base, std::string_view agent,
                     std::string_view action, const vornex::Profile& profile, const ValueMap& params) const {
    // Catalogue lists can be very large; the authentication answer never is.
    return panel->Read(context, "GET", playerAPIAddress(base, action, profile, params), agent, {},
                       std::nullopt, !action.empty());
}

std::uint64_t Session::apiCall(const Context& context, std::string_view action, const ValueMap& params,
                               const AnswerCall& call) const {
    const SessionContext scope = this->context(context);
    vornex::Profile snapshot;
    std::uint64_t generation = 0;
    {
        std::shared_lock lock(mu);
        snapshot = account;
        generation = cacheGeneration;
    }
    call(scope.context, playerAPIAddress(activeBase(snapshot), action, snapshot, params), snapshot.agent);
    return generation;
}

Value Session::request(const Context& context, std::string_view action, const ValueMap& params) {
    Value answer;
    // Decoding inside the reader puts a malformed answer within the retry logic; a second run
    // simply overwrites `answer`.
    requestText(context, action, params, [&](std::string_view text) { answer = Client::DecodeAnswer(text); });
    return answer;
}

void Session::requestText(const Context& context, std::string_view action, const ValueMap& params,
                          const AnswerReader& read) {
    requestWithGeneration(context, action, params, read);
}

std::uint64_t Session::requestWithGeneration(const Context& context, std::string_view action,
                                             const ValueMap& params, const AnswerReader& read) {
    return callWithGeneration(
        context, action, params,
        [&](const Context& attempt, const std::string& address, const std::string& agent) {
            read(panel->ReadText(attempt, "GET", address, agent, {}, std::nullopt, !action.empty()));
        });
}

std::uint64_t Session::callWithGeneration(const Context& context, std::string_view action,
                                          const ValueMap& params, const AnswerCall& call) {
    if (const ConfigRefresh refresh = Refresh(context); refresh.error) std::rethrow_exception(refresh.error);
    const std::string base = activeBase(Snapshot());
    std::exception_ptr failure;
    try {
        return apiCall(context, action, params, call);
    } catch (...) {
        failure = std::current_exception();
    }
    if (isUnauthorized(failure)) {
        bool authenticated = false;
        try {
            Authenticate(context, false);
            authenticated = true;
        } catch (...) {
            failure = std::current_exception();
        }
        if (authenticated) return apiCall(context, action, params, call);
    }
    if (fallbackError(failure)) {
        const RouteSwitch moved = Failover(context, base);
        if (!moved.error && moved.switched) return apiCall(context, action, params, call);
    }
    std::rethrow_exception(failure);
}

}  // namespace vornex
