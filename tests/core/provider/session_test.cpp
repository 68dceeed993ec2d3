/*
 * Drives a provider session through route choice, agent choice, sign-in, configuration refresh and
 * cancellation. The first tests call the route and error helpers on hand-built values and need no
 * server. The others start fake services holding a panel and the providers "main", "backup" and
 * "stale", sign in, then inject faults or change the range. Their verdict rests on two things: the
 * session's snapshot or error, and the requests the fake logged, counted per provider. Because the
 * log accumulates, a test clears it before the phase it counts.
 */
#include "core/provider/session.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "core/base/errors.hpp"
#include "core/catalog/catalog_list.hpp"
#include "core/provider/client.hpp"
#include "core/provider/provider_fixture.hpp"
#include "core/store/book.hpp"
#include "core/support/test_protector.hpp"
#include "support/temp_folder.hpp"

namespace vornex {
namespace {

using testing::ErrorOf;
using testing::LoggedRequest;
using testing::ProviderAgainstFake;

// Compared whole with the error text, so a refusal by the provider can't be confused with a route
// failure, which gives another message.
constexpr const char* kRefused =
    "Identifiants refusés ou abonnement inactif pour cette gamme. Le compte reste enregistré s’il existait "
    "déjà.";
// Holds characters that a query must escape: "@" becomes %40, the space "+", "/" %2F, "+" %2B and
// "&" %26. Left raw, "&" would cut the parameter short and "+" would read back as a space.
constexpr const char* kPassword = "p@ss word/+&";
constexpr const char* kEncodedPassword = "p%40ss+word%2F%2B%26";

// The identifier matches range "7" of the fake scenario. The URLs are kept as given, since
// trimming them is the job of the functions under test.
Config configWith(std::string url, std::vector<std::string> fallbacks) {
    Config config;
    config.serverID = "7";
    config.url = std::move(url);
    config.fallbackURLs = std::move(fallbacks);
    return config;
}

TEST(ConfigBases, MainFirstThenFallbacksTrimmedWithoutRepeats) {
    struct Case {
        Config config;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {configWith("http://a.example", {"http://a.example/", "http://b.example"}),
         {"http://a.example", "http://b.example"}},
        {configWith("http://a.example//", {"", "/", "http://b.example/x/", "http://b.example/x"}),
         {"http://a.example", "http://b.example/x"}},
        {configWith("", {"http://c.example", "http://b.example", "http://c.example"}),
         {"http://c.example", "http://b.example"}},
        {configWith("", {}), {}},
    };
    for (const auto& c : cases) EXPECT_EQ(configBases(c.config), c.expected) << c.config.url;
}

TEST(ActiveBase, KeepsAListedRouteAndFallsBackToTheMainURL) {
    Profile profile;
    profile.config = configWith("http://a.example/", {"http://b.example"});
    profile.activeURL = "http://b.example";
    EXPECT_EQ(activeBase(profile), "http://b.example");
    for (const char* stale : {"", "http://gone.example", "http://b.example/", "http://a.example/"}) {
        profile.activeURL = stale;
        EXPECT_EQ(activeBase(profile), "http://a.example") << stale;
    }
}

// Decides whether an error justifies trying another route. Refusals, overload and server failures
// do, as do errors with no HTTP status, such as a broken transfer. 401 and 404 don't: a 401 leads
// to a new authentication on the same route, and a 404 is taken as the answer.
TEST(FallbackError, RouteFailuresOnly) {
    const auto http = [](int status) { return std::make_exception_ptr(HTTPError(status, "x")); };
    for (int status : {403, 406, 408, 415, 429, 500, 502, 503, 520, 599}) {
        EXPECT_TRUE(fallbackError(http(status))) << status;
    }
    for (int status : {400, 401, 404, 410, 451}) EXPECT_FALSE(fallbackError(http(status))) << status;
    // A null pointer stands for no error, so there is nothing to fall back from.
    EXPECT_FALSE(fallbackError(nullptr));
    // Cancellation and an expired deadline mean that the operation itself is over, so another
    // route would only do work nobody waits for.
    EXPECT_FALSE(fallbackError(std::make_exception_ptr(Canceled())));
    EXPECT_FALSE(fallbackError(std::make_exception_ptr(DeadlineExceeded())));
    EXPECT_TRUE(fallbackError(std::make_exception_ptr(Error("Le transfert a été interrompu."))));
    EXPECT_TRUE(fallbackError(std::make_exception_ptr(std::runtime_error("network"))));
}

// An operation's context has two parents, the request and the session, and ends with whichever
// ends first. The null client is enough here because nothing is sent.
TEST(SessionContext, EndsWithTheRequestOrTheSession) {
    Session session(nullptr, Profile{}, Context::Background());
    const Context request = Context::Background().WithCancel();
    {
        const SessionContext scope = session.context(request);
        EXPECT_FALSE(scope.context.Done());
        request.Cancel();
        EXPECT_TRUE(scope.context.Done());
    }
    {
        // Uses a fresh background context, since the request above is already cancelled and would
        // hide whether the session alone can end the scope.
        const SessionContext scope = session.context(Context::Background());
        session.Cancel();
        EXPECT_EQ(scope.context.Why(), Context::Reason::Canceled);
    }
    // Once the session has ended, every new operation is cancelled from the start.
    EXPECT_TRUE(session.context(Context::Background()).context.Done());
}

// Cancellation travels from the parents down to the derived context and not back up. Otherwise one
// finished operation would end its caller's request or the whole session.
TEST(SessionContext, StopEndsTheDerivedContextOnly) {
    Session session(nullptr, Profile{}, Context::Background());
    const Context request = Context::Background().WithCancel();
    SessionContext scope = session.context(request);
    scope.Stop();
    EXPECT_TRUE(scope.context.Done());
    EXPECT_FALSE(request.Done());
    EXPECT_FALSE(session.lifetime.Done());
}

// ---- against the fake services ----

Value providerNamed(const std::string& name, Value extra = Value::EmptyMap()) {
    extra.set("name", name);
    return extra;
}

// Each test calls start() first, as the helpers use the fake and the client it creates. Faults and
// range changes can then be added before or after sign-in, depending on which phase must fail.
class SessionAgainstFake : public ProviderAgainstFake {
protected:
    // Providers "main", "backup" and "stale"; range 7 lists main (twice) and backup.
    void start(Value mainExtra = Value::EmptyMap(), Value connectionExtra = Value::EmptyMap()) {
        // The fake replaces {base} with its own address. "main/" repeats the main URL with a
        // slash, so each test using this default list also depends on the two being merged into
        // one route.
        Value connection{{"url", "{base}/prov/main"},
                         {"fallback_urls", ValueList{"{base}/prov/main/", "{base}/prov/backup"}},
                         {"client_token", "tok-7"}};
        // Applied last, so an extra with the same key replaces the default connection value.
        for (const auto& [key, value] : connectionExtra.map()) connection.set(key, value);
        const Value account{{"username", "alice"}, {"password", kPassword}};
        const Value scenario{
            {"providers",
             ValueList{providerNamed("main", mainExtra), providerNamed("backup"), providerNamed("stale")}},
            {"accounts", ValueList{account}},
            {"ranges", ValueList{Value{{"id", "7"}, {"name", "Gamme test"}, {"connection", connection}}}},
        };
        startFake(EncodeJSON(scenario));
    }

    // Written without a trailing slash, which is the form the session stores and compares.
    std::string route(const std::string& provider) const { return fake->Base() + "/prov/" + provider; }

    // Carries credentials and a range but no URL, so a session made from it knows no route until
    // it has read the configuration from the panel.
    Profile account() const {
        Profile profile;
        profile.id = "account-1";
        profile.username = "alice";
        profile.password = kPassword;
        profile.config.serverID = "7";
        return profile;
    }

    std::shared_ptr<Session> newSession(Profile profile, SessionTimings timings = {}) {
        return NewSession(Context::Background(), client, std::move(profile), timings);
    }

    // Passing true makes Authenticate read the configuration first. Errors pass through to the
    // caller, so tests expecting a failure wrap this call.
    std::shared_ptr<Session> signIn(SessionTimings timings = {}) {
        auto session = newSession(account(), timings);
        session->Authenticate(context, true);
        return session;
    }

    // Returns the calls whose action equals the given one. Both sides are optional, so
    // std::nullopt selects requests carrying no action parameter at all, which is how an
    // authentication looks.
    std::vector<LoggedRequest> apiCalls(const std::string& provider,
                                        std::optional<std::string> action) const {
        std::vector<LoggedRequest> out;
        for (auto& call : fake->Requests("/prov/" + provider + "/player_api.php")) {
            if (call.Param("action") == action) out.push_back(std::move(call));
        }
        return out;
    }
    std::vector<LoggedRequest> authCalls(const std::string& provider) const {
        return apiCalls(provider, std::nullopt);
    }

    // Keeps the order of the requests, so comparing the result checks the order in which agents
    // were tried as well as which ones. A request without the header shows as "(none)" instead of
    // vanishing from the list.
    std::vector<std::string> agentsOf(const std::vector<LoggedRequest>& calls) const {
        std::vector<std::string> agents;
        for (const auto& call : calls) agents.push_back(call.Header("User-Agent").value_or("(none)"));
        return agents;
    }

    // An empty action targets the authentication call. A fault given "times" wears off after that
    // many matches; without it, the fault stays until cleared, so a retry meets it again.
    void addFault(const std::string& provider, const std::string& action, Value fault) {
        fault.set("match", Value{{"provider", provider}, {"action", action}});
        fake->AddFault(fault);
    }

    // Every request reads the configuration again, as if 30 s had passed since the last read.
    static constexpr SessionTimings kConfigurationAlwaysDue{.configLifetime = Clock::duration::zero()};
};

// Covers the plain case: one panel read, one authentication on the main route, and nothing sent to
// the backup.
TEST_F(SessionAgainstFake, SignInAuthenticatesOnTheMainRouteWithSortedQueries) {
    start();
    auto session = signIn();
    const Profile profile = session->Snapshot();
    EXPECT_EQ(profile.activeURL, route("main"));
    EXPECT_EQ(profile.agent, kDefaultUserAgent);
    EXPECT_EQ(profile.config.clientToken, "tok-7");
    EXPECT_EQ(Text(profile.info["user_info"]["username"]), "alice");
    EXPECT_EQ(Text(profile.info["server_info"]["timezone"]), "Europe/Paris");
    EXPECT_EQ(configBases(profile.config), (std::vector<std::string>{route("main"), route("backup")}));

    const auto auth = authCalls("main");
    ASSERT_EQ(auth.size(), 1u);
    EXPECT_EQ(auth[0].method, "GET");
    // Parameters go out in alphabetical order, which makes the raw query predictable enough to
    // compare whole. The same holds below, where action and category_id come before password and
    // username.
    EXPECT_EQ(auth[0].rawQuery, std::string("password=") + kEncodedPassword + "&username=alice");
    EXPECT_EQ(auth[0].Param("password"), kPassword);
    EXPECT_EQ(auth[0].Header("User-Agent"), std::string(kDefaultUserAgent));
    // The provider gets its credentials in the query. Neither of these headers may reach it,
    // although the session also holds a client token from the panel.
    EXPECT_FALSE(auth[0].Header("Authorization"));
    EXPECT_FALSE(auth[0].Header("X-VORNEX-Session"));

    const Value streams = session->request(context, "get_live_streams", ValueMap{{"category_id", Value(12)}});
    EXPECT_TRUE(streams.isList());
    const auto listed = apiCalls("main", "get_live_streams");
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].rawQuery, std::string("action=get_live_streams&category_id=12&password=") +
                                      kEncodedPassword + "&username=alice");
    EXPECT_FALSE(listed[0].Header("Authorization"));
    EXPECT_TRUE(fake->Requests("/prov/backup").empty());
    // Within 30 s of sign-in the panel is not asked again.
    EXPECT_EQ(fake->Requests("/VORNEX").size(), 1u);
}

TEST_F(SessionAgainstFake, RepeatedMainURLIsOneRouteAndStaleRoutesAreNeverContacted) {
    start();
    // The main route's failure forces the session to walk its list, so a route wrongly kept in
    // that list would show up in the log.
    addFault("main", "", Value{{"status", 503}});
    // The stored account still points at a route the range no longer lists.
    Profile stored = account();
    stored.config = configWith(route("main"), {route("stale")});
    stored.activeURL = route("stale");
    auto session = newSession(stored);
    session->Authenticate(context, true);
    EXPECT_EQ(session->Snapshot().activeURL, route("backup"));
    EXPECT_EQ(authCalls("main").size(), 1u);  // "main/" is the same route
    EXPECT_EQ(authCalls("backup").size(), 1u);

    // Without a configuration read, the held configuration decides which routes exist.
    Profile held = account();
    // This time Authenticate gets false and the panel isn't read, so the active URL is checked
    // against the held list alone. The final check covers both sessions, as the log isn't cleared
    // between them.
    held.config = configWith(route("main"), {route("backup")});
    held.activeURL = route("stale");
    EXPECT_EQ(activeBase(held), route("main"));
    newSession(held)->Authenticate(context, false);
    EXPECT_TRUE(fake->Requests("/prov/stale").empty());
}

// "main" accepts just the agent "nobody", so each candidate is refused there and the log shows the
// full list in order. With custom_user_agent set, the range's own agent is the sole candidate and
// main gets one call instead of four. The backup has no such restriction, so the first agent
// succeeds there.
TEST_F(SessionAgainstFake, AgentCandidatesInOrderOrOnlyTheRangesOwn) {
    start(Value{{"accepted_user_agents", ValueList{"nobody"}}}, Value{{"user_agent", "Custom/2"}});
    const std::vector<std::string> all{"Custom/2", std::string(kDefaultUserAgent),
                                       std::string(kBrowserUserAgent), std::string(kOkHttpUserAgent)};
    for (const bool custom : {false, true}) {
        fake->Control("range", Value{{"range", "7"}, {"custom_user_agent", custom}});
        fake->ClearRequests();
        auto session = signIn();
        EXPECT_EQ(agentsOf(authCalls("main")), custom ? std::vector<std::string>{"Custom/2"} : all) << custom;
        EXPECT_EQ(agentsOf(authCalls("backup")), std::vector<std::string>{"Custom/2"}) << custom;
        EXPECT_EQ(session->Snapshot().activeURL, route("backup"));
    }
}

// A refused agent leads to the next agent before the next route. The default agent fails, the
// browser agent passes, and the backup is left alone.
TEST_F(SessionAgainstFake, RefusedAgentThenBrowserAgentWinsOnTheSameRoute) {
    start(Value{{"accepted_user_agents", ValueList{kBrowserUserAgent}}});
    auto session = signIn();
    // The default agent comes first and also as the range's own agent: tried once.
    EXPECT_EQ(agentsOf(authCalls("main")),
              (std::vector<std::string>{std::string(kDefaultUserAgent), std::string(kBrowserUserAgent)}));
    EXPECT_EQ(session->Snapshot().agent, kBrowserUserAgent);
    EXPECT_EQ(session->Snapshot().activeURL, route("main"));

    // Later calls start with the agent that won at sign-in: one request is logged, with no new
    // attempt using the refused agent.
    session->request(context, "get_live_categories");
    EXPECT_EQ(agentsOf(apiCalls("main", "get_live_categories")),
              std::vector<std::string>{std::string(kBrowserUserAgent)});
    EXPECT_TRUE(fake->Requests("/prov/backup").empty());
}

// Once user_info is an object, its verdict is final: "auth" may be 1 or "TRUE", and a false value
// or an "Expired" status ends the attempt without asking the backup. An answer lacking that object
// says nothing about the account, so the next route is asked.
TEST_F(SessionAgainstFake, ProviderAnswerDecidesAtOnce) {
    start();
    struct Case {
        const char* answer;
        std::string error;
        std::size_t mainCalls, backupCalls;
    };
    const Case cases[] = {
        {R"({"user_info": {"auth": 1}})", "(none)", 1, 0},
        {R"({"user_info": {"auth": "TRUE", "status": "Active"}})", "(none)", 1, 0},
        {R"({"user_info": {"auth": "0"}})", kRefused, 1, 0},
        {R"({"user_info": {"auth": 1, "status": "Expired"}})", kRefused, 1, 0},
        // No user_info: the route is skipped without trying other agents, the next one answers.
        {R"({"server_info": {"timezone": "UTC"}})", "(none)", 1, 1},
        {R"({"user_info": []})", "(none)", 1, 1},
        {R"([1, 2])", "(none)", 1, 1},
    };
    for (const auto& c : cases) {
        fake->Control("account",
                      Value{{"provider", "main"}, {"username", "alice"}, {"answer", ParseJSON(c.answer)}});
        fake->ClearRequests();
        // A new session for each case, so that a route failure remembered from the previous one
        // can't change the call counts.
        auto session = newSession(account());
        EXPECT_EQ(ErrorOf([&] { session->Authenticate(context, true); }), c.error) << c.answer;
        EXPECT_EQ(authCalls("main").size(), c.mainCalls) << c.answer;
        EXPECT_EQ(authCalls("backup").size(), c.backupCalls) << c.answer;
    }

    fake->Control("account",
                  Value{{"provider", "backup"}, {"username", "alice"}, {"answer", Value::EmptyMap()}});
    // Main still gives the last case's answer, [1, 2], so with the backup now returning an empty
    // object neither route has a usable reply. The session reports this as a 502 of its own,
    // though both replies arrived.
    try {
        newSession(account())->Authenticate(context, true);
        FAIL() << "no error";
    } catch (const HTTPError& error) {
        EXPECT_EQ(error.Status(), 502);
        EXPECT_STREQ(error.what(), "Réponse de connexion fournisseur incompatible.");
    }
}

// 18446744073709551615 is 2^64 - 1. A double has 53 bits of precision and would turn it into
// 18446744073709551616, so the exact text shows that the number was kept as its literal. The
// test's own parse needs KeepLiteral for the same reason.
TEST_F(SessionAgainstFake, AcceptedAnswerIsStoredAsReceived) {
    start();
    fake->Control(
        "account",
        Value{{"provider", "main"},
              {"username", "alice"},
              {"answer", ParseJSON(R"({"user_info": {"auth": 1, "exp_date": 18446744073709551615}})",
                                   Numbers::KeepLiteral)}});
    auto session = signIn();
    EXPECT_EQ(Text(session->Snapshot().info["user_info"]["exp_date"]), "18446744073709551615");
}

// 1e400 exceeds the largest double, about 1.8e308, and 10,000 digits fit no numeric type. Neither
// may make sign-in fail. The body is sent as raw text so that the fixture's own encoding can't
// alter the numbers.
TEST_F(SessionAgainstFake, NumbersNoDoubleHoldsSignInAndAreKeptAsTheirText) {
    start();
    const std::string digits(10'000, '7');
    addFault("main", "",
             Value{{"status", 200},
                   {"content_type", "application/json"},
                   {"body", R"({"user_info": {"auth": 1, "exp_date": )" + digits +
                                R"(, "max_connections": 1e400, "active_cons": 2}})"}});
    auto session = signIn();
    const Value info = session->Snapshot().info["user_info"];
    EXPECT_EQ(Text(info["exp_date"]), digits);
    EXPECT_EQ(Text(info["max_connections"]), "1e400");
    EXPECT_EQ(Num(info["active_cons"]), 2);

    // The account store keeps the answer and reads it back as it was.
    testing::TempFolder folder;
    // Shared by both openings of the book, so the second can read what the first wrote.
    const auto protector = std::make_shared<testing::TestProtector>();
    auto book = OpenBook(folder / "accounts.dat", protector);
    Profile saved = session->Snapshot();
    saved.id = "account-1";
    ASSERT_EQ(ErrorOf([&] { book->Change(Save(saved, true)); }), "(none)");
    // Opens the file again instead of asking the first book, so the values come from the stored
    // form and not from memory.
    const auto reread = OpenBook(folder / "accounts.dat", protector)->Profile("account-1");
    ASSERT_TRUE(reread);
    EXPECT_EQ(Text(reread->info["user_info"]["exp_date"]), digits);
    EXPECT_EQ(Text(reread->info["user_info"]["max_connections"]), "1e400");
}

// A 404 isn't a route failure, so it ends the attempt at once: no other agent and no backup.
TEST_F(SessionAgainstFake, NotFoundDuringAuthenticationEndsTheAttempt) {
    start();
    addFault("main", "", Value{{"status", 404}});
    try {
        signIn();
        FAIL() << "no error";
    } catch (const HTTPError& error) {
        EXPECT_EQ(error.Status(), 404);
    }
    EXPECT_EQ(authCalls("main").size(), 1u);
    EXPECT_TRUE(fake->Requests("/prov/backup").empty());
}

// Main fails with 503 and the backup answers 200 with something other than JSON. The text expected
// is the backup's, the last route tried, and not the 503.
TEST_F(SessionAgainstFake, EveryRouteFailingReturnsTheLastError) {
    start();
    addFault("main", "", Value{{"status", 503}});
    addFault("backup", "", Value{{"mode", "non_json"}, {"status", 200}});
    EXPECT_EQ(ErrorOf([&] { signIn(); }), "Le serveur ne renvoie pas une réponse Xtream compatible.");
    // The agent is not to blame for an unavailable route: one attempt each.
    EXPECT_EQ(authCalls("main").size(), 1u);
    EXPECT_EQ(authCalls("backup").size(), 1u);
}

// Two requests fail together on main. One authenticates on the backup and moves the session; the
// other finds the route already changed and just retries. This gives two list calls on each route
// but a single backup authentication. A second switch would raise that count.
TEST_F(SessionAgainstFake, ConcurrentFailuresOnOneRouteSwitchOnceAndRetryOnce) {
    start();
    auto session = signIn();
    // Both calls are in flight before either fails.
    addFault("main", "get_live_streams", Value{{"status", 503}, {"delay_ms", 300}});
    // Sized before the threads start, so each writes its own element and no lock is needed.
    std::vector<std::string> errors(2);
    std::vector<std::thread> callers;
    for (std::size_t i = 0; i < 2; ++i) {
        callers.emplace_back(
            [&, i] { errors[i] = ErrorOf([&] { session->request(context, "get_live_streams"); }); });
    }
    // Joining first is what makes it valid to read the errors and counts below.
    for (auto& caller : callers) caller.join();
    EXPECT_EQ(errors, (std::vector<std::string>{"(none)", "(none)"}));
    EXPECT_EQ(authCalls("backup").size(), 1u);
    EXPECT_EQ(authCalls("main").size(), 1u);  // sign-in only
    EXPECT_EQ(apiCalls("main", "get_live_streams").size(), 2u);
    EXPECT_EQ(apiCalls("backup", "get_live_streams").size(), 2u);
    EXPECT_EQ(session->Snapshot().activeURL, route("backup"));
}

// The first request marks main as failed and moves to the backup. When the backup then answers
// 429, also a route failure, main is still excluded and no route remains. The caller gets the 429
// itself, and the session stays where it was.
TEST_F(SessionAgainstFake, RoutesFailedInTheLastFiveMinutesAreNotRetried) {
    start();
    auto session = signIn();
    addFault("main", "get_live_streams", Value{{"status", 503}});
    session->request(context, "get_live_streams");
    EXPECT_EQ(session->Snapshot().activeURL, route("backup"));

    addFault("backup", "get_live_streams", Value{{"status", 429}});
    fake->ClearRequests();
    try {
        session->request(context, "get_live_streams");
        FAIL() << "no error";
    } catch (const HTTPError& error) {
        EXPECT_EQ(error.Status(), 429);
        EXPECT_STREQ(error.what(), "Le serveur répond HTTP 429. Réessayez ou consultez l’assistance.");
    }
    EXPECT_TRUE(fake->Requests("/prov/main").empty());
    EXPECT_TRUE(authCalls("backup").empty());
    EXPECT_EQ(session->Snapshot().activeURL, route("backup"));

    // Failing over from the current route finds no candidate: nothing switched, and no error
    // either, so the caller is left to report its own.
    const RouteSwitch again = session->Failover(context, route("backup"));
    EXPECT_FALSE(again.switched);
    EXPECT_FALSE(again.error);
    // A caller holding an outdated route is told to retry, without traffic.
    const RouteSwitch outdated = session->Failover(context, route("main"));
    EXPECT_TRUE(outdated.switched);
    EXPECT_TRUE(fake->Requests("/prov/main").empty());
}

// A 401 triggers one authentication on the same route and one retry. In the first half the fault
// wears off after one match, so the retry succeeds; the two authentications counted are sign-in
// and this renewal.
TEST_F(SessionAgainstFake, UnauthorizedCallAuthenticatesAndRetriesOnce) {
    start();
    auto session = signIn();
    addFault("main", "get_live_categories", Value{{"status", 401}, {"times", 1}});
    EXPECT_TRUE(session->request(context, "get_live_categories").isList());
    EXPECT_EQ(authCalls("main").size(), 2u);
    EXPECT_EQ(apiCalls("main", "get_live_categories").size(), 2u);

    // Refused again after the new authentication: the second answer is returned, no loop.
    fake->Control("faults/clear");
    // Now the fault persists, so the retry gets 401 too. One authentication and two calls show
    // that the cycle stops there, and the backup stays unused because a 401 isn't a route failure.
    addFault("main", "get_live_categories", Value{{"status", 401}});
    fake->ClearRequests();
    try {
        session->request(context, "get_live_categories");
        FAIL() << "no error";
    } catch (const HTTPError& error) {
        EXPECT_EQ(error.Status(), 401);
    }
    EXPECT_EQ(authCalls("main").size(), 1u);
    EXPECT_EQ(apiCalls("main", "get_live_categories").size(), 2u);
    EXPECT_TRUE(fake->Requests("/prov/backup").empty());
}

TEST_F(SessionAgainstFake, RevisionChangeEmptiesCachesButFoldersAndAuthenticatesAgain) {
    start();
    auto session = signIn(kConfigurationAlwaysDue);
    // Passes through the three caches: folders, lists and details. Run again with nothing changed,
    // it sends the provider no request, so any call logged later means that a cache was emptied.
    auto fillCaches = [&] {
        session->Folders(context, "live", false);
        session->Catalog(context, "live", "all", false);
        session->Metadata(context, "movie", "1");
    };
    fillCaches();
    // Same revision: the configuration is stored, nothing else happens.
    fake->ClearRequests();
    EXPECT_FALSE(session->Refresh(context).changed);
    fillCaches();
    EXPECT_TRUE(fake->Requests("/prov").empty());

    // The new revision is what empties the caches and forces a new authentication. The agent
    // changes with it, so the log can show that the new configuration was in use by then.
    fake->Control("range", Value{{"range", "7"}, {"route_revision", "2"}, {"user_agent", "Range/3"}});
    fake->ClearRequests();
    const ConfigRefresh refresh = session->Refresh(context);
    EXPECT_TRUE(refresh.changed);
    EXPECT_FALSE(refresh.error);
    EXPECT_EQ(session->Snapshot().config.routeRevision, "2");
    // The range's new agent is the first one tried.
    EXPECT_EQ(agentsOf(authCalls("main")), std::vector<std::string>{"Range/3"});
    // Lists and details come again from the provider; the folders were kept.
    fillCaches();
    EXPECT_TRUE(apiCalls("main", "get_live_categories").empty());
    EXPECT_EQ(apiCalls("main", "get_live_streams").size(), 1u);
    EXPECT_EQ(apiCalls("main", "get_vod_info").size(), 1u);
}

// Requests passing the 30 s mark together while the panel is slow: one of them reads the new
// revision, the caches are emptied once and the account authenticates once.
TEST_F(SessionAgainstFake, ConcurrentRefreshesEmptyTheCachesOnce) {
    start();
    auto session = signIn(kConfigurationAlwaysDue);
    session->Catalog(context, "live", "all", false);
    // Read before the revision changes, so that the generation after the refreshes can be compared
    // with it: exactly one more means one emptying.
    const std::uint64_t generation = session->CacheGeneration();
    fake->Control("range", Value{{"range", "7"}, {"route_revision", "2"}});
    // Holds the first configuration read for 500 ms, long enough for the other callers to arrive
    // while it is pending. With a zero lifetime each of them finds the configuration due.
    fake->AddFault(Value{{"match", Value{{"area", "panel"}, {"route", "/api/client/connection"}}},
                         {"mode", "delay"},
                         {"delay_ms", 500},
                         {"times", 1}});
    // Drops the sign-in from the log, so the one authentication expected below is the one caused
    // by the new revision.
    fake->ClearRequests();
    std::vector<std::string> errors(4);
    std::vector<std::thread> callers;
    for (std::size_t i = 0; i < errors.size(); ++i)
        callers.emplace_back([&, i] { errors[i] = ErrorOf([&] { session->Refresh(context); }); });
    for (auto& caller : callers) caller.join();
    EXPECT_EQ(errors, std::vector<std::string>(4, "(none)"));
    EXPECT_EQ(session->CacheGeneration(), generation + 1);
    EXPECT_EQ(authCalls("main").size(), 1u);
    EXPECT_EQ(session->Snapshot().config.routeRevision, "2");
}

// The old route is still listed as a fallback and works, so neither a failure nor a stale URL
// explains the move. The changed main URL alone takes the session to the backup.
TEST_F(SessionAgainstFake, MainURLChangeMovesTheActiveRoute) {
    start();
    auto session = signIn(kConfigurationAlwaysDue);
    fake->Control(
        "range",
        Value{{"range", "7"}, {"url", route("backup")}, {"fallback_urls", ValueList{route("main")}}});
    session->request(context, "get_live_categories");
    EXPECT_EQ(session->Snapshot().activeURL, route("backup"));
    EXPECT_EQ(apiCalls("backup", "get_live_categories").size(), 1u);
}

// The configuration is read before the provider is contacted, so maintenance or a panel failure
// stops the request there and the provider's log stays empty. An empty maintenance message leaves
// the prefix with its trailing space.
TEST_F(SessionAgainstFake, MaintenanceAndPanelFailuresStopRequestsBeforeTheProvider) {
    start();
    fake->Control("maintenance", Value{{"range", "7"}, {"active", true}, {"message", "Retour à 18 h."}});
    EXPECT_EQ(ErrorOf([&] { signIn(); }), "Maintenance de cette gamme : Retour à 18 h.");
    fake->Control("maintenance", Value{{"range", "7"}, {"active", true}, {"message", ""}});
    EXPECT_EQ(ErrorOf([&] { signIn(); }), "Maintenance de cette gamme : ");
    EXPECT_TRUE(fake->Requests("/prov").empty());

    fake->Control("maintenance", Value{{"range", "7"}, {"active", false}});
    auto session = signIn(kConfigurationAlwaysDue);
    fake->Control("maintenance", Value{{"range", "7"}, {"active", true}, {"message", "Travaux"}});
    fake->ClearRequests();
    EXPECT_EQ(ErrorOf([&] { session->request(context, "get_live_categories"); }),
              "Maintenance de cette gamme : Travaux");
    EXPECT_FALSE(Flag(session->Snapshot().config.maintenance["active"]));  // not stored

    fake->Control("maintenance", Value{{"range", "7"}, {"active", false}});
    fake->AddFault(Value{{"match", Value{{"area", "panel"}}}, {"status", 502}, {"times", 1}});
    EXPECT_EQ(ErrorOf([&] { session->request(context, "get_live_categories"); }),
              "Le serveur répond HTTP 502. Réessayez ou consultez l’assistance.");
    EXPECT_TRUE(fake->Requests("/prov").empty());
    // The failed read left the configuration due: the next request asks the panel again.
    EXPECT_TRUE(session->request(context, "get_live_categories").isList());
    // One read refused for maintenance, one failing with 502 and one that succeeds, all since the
    // log was cleared.
    EXPECT_EQ(fake->Requests("/VORNEX").size(), 3u);
}

// Separates two kinds of time-out. When an attempt's own limit of 150 ms expires, the route has
// failed and the next is tried, so both are contacted. When the caller's 300 ms run out during the
// first attempt, the whole operation ends with the deadline error and the backup is not asked.
TEST_F(SessionAgainstFake, SilentProviderIsUnreachableUnlessTheCallerGivesUp) {
    start();
    addFault("main", "", Value{{"mode", "hang"}});
    addFault("backup", "", Value{{"mode", "hang"}});
    using std::chrono::milliseconds;
    struct Case {
        const char* name;
        SessionTimings timings;
        std::optional<milliseconds> callerDeadline;
        std::string error;
        std::size_t backupCalls;
    };
    const Case cases[] = {
        // Each route's attempt times out: both are tried, and the user reads why.
        {"attempt time-out", SessionTimings{.attemptTimeout = milliseconds(150)}, std::nullopt,
         std::string(kUnreachableText), 1},
        {"caller's deadline", SessionTimings{}, milliseconds(300), "context deadline exceeded", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake->ClearRequests();
        auto session = newSession(account(), c.timings);
        // Derived for each case, so the deadline starts counting just before the call.
        const Context caller = c.callerDeadline ? context.WithTimeout(*c.callerDeadline) : context;
        EXPECT_EQ(ErrorOf([&] { session->Authenticate(caller, true); }), c.error);
        EXPECT_EQ(authCalls("main").size(), 1u);
        EXPECT_EQ(authCalls("backup").size(), c.backupCalls);
    }
}

// The caller's own context is still live, so the cancellation comes from the session alone, and it
// takes effect before anything is sent.
TEST_F(SessionAgainstFake, CancelledSessionCancelsItsRequests) {
    start();
    auto session = signIn();
    session->Cancel();
    EXPECT_EQ(ErrorOf([&] { session->request(context, "get_live_categories"); }), "context canceled");
    EXPECT_TRUE(apiCalls("main", "get_live_categories").empty());
}

}  // namespace
}  // namespace vornex
