#pragma once
// The live connection of one saved account to its server range. It owns the account's working
// copy, the route and agent that last worked, the failure times of routes and every provider
// cache; it lives until sign-out, the next switch, a remote removal or shutdown, and ending its
// context ends all of its requests.
//
// Locks: routeMu before mu. mu is held only to copy or replace fields, never across a network
// call; routeMu is held across route authentication so that route changes happen one at a time.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/context.hpp"
#include "core/base/json.hpp"
#include "core/base/large_buffer.hpp"
#include "core/provider/guide_cache.hpp"
#include "core/store/records.hpp"

namespace vornex {

class CatalogList;
class Client;
struct Event;  // one programme-guide entry
struct StreamAddress;

inline constexpr std::string_view kBrowserUserAgent = "Mozilla/5.0 (Windows NT 10.0; Win64; x64)";
inline constexpr std::string_view kOkHttpUserAgent = "okhttp/4.12.0";

// A base URL as a route: without trailing "/".
std::string trimmedRoute(std::string_view url);
// The routes of a range: main URL first, then the fallbacks in panel order, trailing "/" removed,
// empty entries and repeats dropped.
std::vector<std::string> configBases(const vornex::Config& config);
// The route an account uses: its ActiveURL while that is still one of its range's routes,
// otherwise the main URL.
std::string activeBase(const vornex::Profile& profile);
// Whether a failed call justifies trying another route: network and transfer failures, bodies that
// are not JSON or too large, and HTTP 403, 406, 408, 415, 429 and 500 up. Never an ended context.
bool fallbackError(const std::exception_ptr& error);

// The sign-in answer as the account store keeps it: a number no double holds (a 10,000-digit
// count, 1e400) becomes its own text, which every lenient reader (Text, Num) reads the same way.
Value storableAnswer(Value answer);

// A request context that also ends with the session. Stop() (or the destructor) detaches it from
// the session and ends it.
class SessionContext {
public:
    SessionContext(const Context& given, const Context& lifetime);
    ~SessionContext() { Stop(); }
    SessionContext(const SessionContext&) = delete;
    SessionContext& operator=(const SessionContext&) = delete;

    void Stop();

    const Context context;

private:
    Context::Registration link_;
};

// Results that carry a value even next to an error, as the heartbeat and recovery read them.
struct RouteSwitch {
    bool switched = false;
    std::exception_ptr error;
};
struct ConfigRefresh {
    bool changed = false;  // the range's route revision changed
    std::exception_ptr error;
};

// How long a session waits on the panel's configuration and on one authentication attempt.
struct SessionTimings {
    Clock::duration configLifetime = std::chrono::seconds(30);  // then the configuration is read again
    Clock::duration attemptTimeout = std::chrono::seconds(15);  // one agent on one route
};

class Session {
public:
    // No network traffic: the caller authenticates next.
    Session(std::shared_ptr<vornex::Client> client, vornex::Profile profile, const Context& parent,
            SessionTimings timings = {});
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // A copy of the account as this session knows it; callers may change it freely.
    vornex::Profile Snapshot() const;
    // Ends every request of the session. Idempotent.
    void Cancel() const { lifetime.Cancel(); }
    // A context for one operation: ends with `given` or with the session, whichever ends first.
    SessionContext context(const Context& given) const { return SessionContext(given, lifetime); }

    // One player-API call on `base` with `agent`; a non-empty action raises the answer limit.
    Value apiAt(const Context& context, std::string_view base, std::string_view agent,
                std::string_view action, const vornex::Profile& profile, const ValueMap& params) const;
    // The entry of catalogue and guide calls: configuration refresh, the call, then at most one
    // retry after a new authentication (HTTP 401) and one after a route switch.
    Value request(const Context& context, std::string_view action, const ValueMap& params = {});
    // The same for callers that decode the answer's text themselves (large lists). `read` runs again
    // after a retry; an Error it throws counts as an answer that is not the player API's. The answer
    // comes as it arrived (readers may take it as a std::string_view).
    using AnswerReader = std::function<void(const LargeText& text)>;
    void requestText(const Context& context, std::string_view action, const ValueMap& params,
                     const AnswerReader& read);

    // Authenticates on the active route, then on the others. With `reloadConfig` the range's
    // configuration is read from the panel first (sign-in, diagnostics).
    void Authenticate(const Context& context, bool reloadConfig);
    // Declares `failedBase` failed and moves to another route that authenticates, skipping those
    // that failed in the last five minutes. Switched without traffic when another caller already
    // moved the session off `failedBase`.
    RouteSwitch Failover(const Context& context, std::string_view failedBase);
    // Rereads the configuration when the last read is 30 s old or more; a new route revision
    // empties the caches (folders excepted) and authenticates again. One read at a time: callers
    // arriving meanwhile wait for it and share its outcome.
    ConfigRefresh Refresh(const Context& context);
    // The last successful authentication; zero until the first.
    Clock::time_point AuthenticatedAt() const;

    // ---- The catalogue cache (catalog_cache.cpp) ----
    // Categories of a kind: objects {id, name}, provider order.
    std::shared_ptr<const ValueList> Folders(const Context& context, std::string_view kind, bool refresh);
    // Items of a kind in one folder ("" or "all": every folder), with their listing keys.
    std::shared_ptr<const CatalogList> Catalog(const Context& context, std::string_view kind,
                                               std::string_view folder, bool refresh);
    // An item already held in some list of the kind; no network.
    std::optional<Media> Find(std::string_view kind, std::string_view id) const;
    // Details of one title, kept for the 160 most recent.
    Value Metadata(const Context& context, std::string_view kind, std::string_view id);
    // Bumped whenever the route caches are emptied; read it before a lookup whose result is stored back.
    std::uint64_t CacheGeneration() const;
    // Sets the cast line of a title and, when given, replaces its details if they are still held,
    // keeping when they were first stored. Nothing is stored when the caches were emptied since
    // `generation`.
    void ReplaceDetails(std::string_view kind, std::string_view id, std::optional<Value> details,
                        std::string castLine, std::uint64_t generation);
    // Files a single item under `key` so that Find locates it before its own list is loaded.
    void Remember(std::string key, Media media);
    // Empties the lists, details, cast lines and guides; the folders stay.
    void ClearCatalogue();
    // Empties the details and cast lines only, so that every sheet is fetched again; details
    // fetched before are not stored.
    void ClearDetails();
    // Calls `visit` with the id and the details, or the cast line, of every title of `kind` held,
    // under the read lock: `visit` must not call the session.
    void EachDetails(std::string_view kind,
                     const std::function<void(std::string_view id, const Value& details)>& visit) const;
    void EachCastLine(std::string_view kind,
                      const std::function<void(std::string_view id, const std::string& line)>& visit) const;

    // ---- The programme guide (guide.cpp) and stream addresses (stream_urls.cpp) ----
    // A channel's programmes sorted by start: the cached list unless `refresh`, else the provider's
    // guide, the panel's substitute when the provider has none.
    std::shared_ptr<const std::vector<Event>> Guide(const Context& context, std::string_view streamID,
                                                    bool refresh);
    // The panel's guide for a channel, as it sends it; not cached.
    std::vector<Event> fallbackGuide(const Context& context, std::string_view streamID);
    // The address of a live channel, movie or episode on the active route; no network.
    StreamAddress PlayURL(std::string_view kind, std::string_view id, std::string_view extension) const;
    // The catch-up address of a past programme of the channel's guide, starting `at` seconds into
    // it (see CatchUpStart; the address's `from` says where it starts).
    StreamAddress ReplayURL(const Context& context, std::string_view streamID, std::string_view eventID,
                            std::int64_t at = 0);

    const std::shared_ptr<vornex::Client> panel;
    const Context lifetime;  // the session's lifetime

private:
    // The client's call of one attempt, made with the attempt's context, address and agent; it
    // runs again after a retry.
    using AnswerCall =
        std::function<void(const Context& context, const std::string& address, const std::string& agent)>;
    // One call on the active route. Answers the cache generation of the snapshot the call was made with.
    std::uint64_t apiCall(const Context& context, std::string_view action, const ValueMap& params,
                          const AnswerCall& call) const;
    // requestText, answering the cache generation its answer belongs to.
    std::uint64_t requestWithGeneration(const Context& context, std::string_view action,
                                        const ValueMap& params, const AnswerReader& read);
    // The same with the client's call left to `call`, for readers that take the answer as it arrives.
    std::uint64_t callWithGeneration(const Context& context, std::string_view action, const ValueMap& params,
                                     const AnswerCall& call);
    // Tries `routes` in order with every agent candidate; requires routeMu.
    void authenticateRoutes(const Context& context, const std::vector<std::string>& routes);
    // Stores a successful authentication; takes mu.
    void recordAuthentication(const std::string& route, const std::string& agent, const Value& answer);
    // Whether the configuration is due for a new read; takes mu.
    bool configurationDue() const;
    // Replaces the caches that depend on the routes; requires mu held for writing.
    void emptyRouteCachesLocked();
    // The configuration read of Refresh, for the one caller that makes it; never throws.
    ConfigRefresh refreshNow(const Context& context);

    // The configuration read in flight, if any; its waiters take its outcome unless its own
    // caller gave up, in which case one of them reads again.
    struct RefreshFlight {
        bool done = false;
        bool abandoned = false;
        ConfigRefresh outcome;
    };

    const SessionTimings timings;
    mutable std::shared_mutex mu;  // guards account, the caches, cacheGeneration, configAt and authAt
    std::mutex routeMu;            // serialises route authentication and failover
    std::map<std::string, Clock::time_point, std::less<>> failedRoutes;  // guarded by routeMu; only grows
    std::mutex refreshMu;  // before mu and routeMu; never held across a network call
    std::condition_variable refreshEnded;
    std::shared_ptr<RefreshFlight> refreshing;  // refreshMu
    vornex::Profile account;

    // Provider caches. Lists are shared read-only and replaced whole.
    TextMap<std::shared_ptr<const CatalogList>> catalog;
    TextMap<std::shared_ptr<const ValueList>> folders;
    TextMap<Value> metadata;
    TextMap<std::string> cast;  // outlives evicted details, for the actor filter
    TextMap<Clock::time_point> metadataAt;
    GuideCache guide;
    // Bumped each time the route caches are emptied: an answer fetched under an earlier generation
    // may come from the old routes and is not stored.
    std::uint64_t cacheGeneration = 0;
    Clock::time_point configAt{};  // last configuration read from the panel; zero until the first
    Clock::time_point authAt{};    // last successful authentication; zero until the first
};

std::shared_ptr<Session> NewSession(const Context& context, std::shared_ptr<vornex::Client> client,
                                    vornex::Profile profile, SessionTimings timings = {});

}  // namespace vornex
