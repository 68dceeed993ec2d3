/*
 * Checks the Client that talks to the panel and to providers: how it builds panel addresses, which
 * base addresses and range configurations it accepts, what headers and bodies it sends, and which
 * error text each failure gives. Address rules are tested as plain string work. Configuration,
 * tokens, limits and cancellation run against the fake services started by the fixture, with
 * faults added to bend single answers. Redirects use two loopback origins on different addresses,
 * so that the test can see what reaches the second server.
 */
#include "core/provider/client.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "core/base/errors.hpp"
#include "core/net/loopback_origin.hpp"
#include "core/provider/provider_fixture.hpp"

namespace vornex {
namespace {

using testing::ErrorOf;
using testing::ProviderAgainstFake;

constexpr const char* kStatus404 = "Le serveur répond HTTP 404. Réessayez ou consultez l’assistance.";
constexpr const char* kTooLarge = "Réponse trop volumineuse. Ouvrez un dossier plus précis.";
constexpr const char* kNotXtream = "Le serveur ne renvoie pas une réponse Xtream compatible.";
// Expected both when nothing answers and when a redirect to another server is refused.
constexpr const char* kUnreachable =
    "Le serveur est inaccessible depuis cet ordinateur. Vérifiez la connexion ou réessayez.";

// A base counts as PHP when its path ends in .php, in either case and with trailing slashes
// ignored. The route then goes, percent-encoded, into the parameter r, and a query carried by the
// route is split off: "/updates/windows?sha=ab12" gives r=%2Fupdates%2Fwindows and a separate
// sha=ab12. Names are sorted, while values of one name keep their order.
TEST(Endpoint, PutsTheRouteIntoTheSortedQueryOfAPhpBase) {
    struct Case {
        std::string panel, path, expected;
    };
    const std::string php = "https://panel.example/VORNEX/VORNEX-TV-RORIDU/index.php";
    const Case cases[] = {
        {php, "/api/servers", php + "?r=%2Fapi%2Fservers"},
        {php + "/", "/api/servers", php + "?r=%2Fapi%2Fservers"},
        {php + "///", "/api/servers", php + "?r=%2Fapi%2Fservers"},
        {php, "/updates/windows?sha=ab12", php + "?r=%2Fupdates%2Fwindows&sha=ab12"},
        // An r already in the base is replaced; other parameters stay, sorted with the rest.
        {php + "?z=1&r=old&a=b+c", "/api/notices", php + "?a=b+c&r=%2Fapi%2Fnotices&z=1"},
        // Extra values of a name the base already has come after the base's.
        {php + "?lang=fr", "/api/options?lang=en&x=%C3%A9",
         php + "?lang=fr&lang=en&r=%2Fapi%2Foptions&x=%C3%A9"},
        // An extra query that does not parse is left out.
        {php, "/api/options?bad=%zz", php + "?r=%2Fapi%2Foptions"},
        {"https://panel.example/Index.PHP", "/a", "https://panel.example/Index.PHP?r=%2Fa"},
        // Other bases are joined as they are.
        {"https://panel.example/api", "/x", "https://panel.example/api/x"},
        {"https://panel.example/api/", "/x", "https://panel.example/api/x"},
        {"https://panel.example", "/api/servers", "https://panel.example/api/servers"},
    };
    for (const auto& c : cases) {
        // Endpoint only composes text, so no server is needed behind these addresses.
        const Client client(c.panel, HttpClient(NewIPv4Transport()));
        EXPECT_EQ(client.Endpoint(c.path), c.expected) << c.panel << " + " << c.path;
    }
}

TEST(ValidBase, AcceptsHttpBasesWithoutUserQueryOrFragment) {
    struct Case {
        std::string text, expected;
    };
    const Case accepted[] = {
        {"http://provider.example:8080", "http://provider.example:8080"},
        {"https://provider.example/", "https://provider.example"},
        {"HTTP://Provider.example/path//", "http://Provider.example/path"},
        {"http://127.0.0.1:25461/sub/dir", "http://127.0.0.1:25461/sub/dir"},
    };
    for (const auto& c : accepted) {
        EXPECT_EQ(ValidBase(c.text).String(), c.expected) << c.text;
    }
    for (const char* text :
         {"", "provider.example", "ftp://provider.example", "http://", "http:///path",
          "http://user:pw@provider.example", "http://@provider.example", "http://h/?", "http://h/p?x=1",
          "http://h/#top", "http://h/a\nb", "http:provider.example", "http://exa mple.com"}) {
        EXPECT_EQ(ErrorOf([&] { ValidBase(text); }), "URL de gamme invalide.") << text;
    }
}

// Ranges 4 and 12 are valid and sit on the limits; each of the others breaks one rule. Range 1 has
// six fallback addresses against five in range 4, and range 9 an agent of 513 characters against
// 512 in range 12. Range 5 gives its server_id as a number and range 6 names another id than the
// one asked for; ranges 10 and 11 put text where another type is expected.
constexpr const char* kClientScenario = R"({
  "providers": [{"name": "main"}],
  "accounts": [{"username": "alice", "password": "pw"}],
  "ranges": [
    {"id": "1", "connection": {"url": "{base}/prov/main", "fallback_urls": ["{base}/a", "{base}/b", "{base}/c", "{base}/d", "{base}/e", "{base}/f"]}},
    {"id": "2", "connection": {"url": "{base}/prov/main", "fallback_urls": ["{base}/backup?x=1"]}},
    {"id": "3", "connection": {"url": "{base}/prov/main", "user_agent": "Agent\nInjected: 1"}},
    {"id": "4", "connection": {"url": "{base}/prov/main/", "fallback_urls": ["{base}/a/", "{base}/b", "{base}/c", "{base}/d", "{base}/e"], "user_agent": "", "client_token": "tok-4", "route_revision": "r9"}},
    {"id": "5", "connection": {"server_id": 5, "url": "{base}/prov/main"}},
    {"id": "6", "connection": {"server_id": "66", "url": "{base}/prov/main"}},
    {"id": "8", "connection": {"url": "ftp://127.0.0.1/x"}},
    {"id": "9", "connection": {"url": "{base}/prov/main", "user_agent": "{agent513}"}},
    {"id": "10", "connection": {"url": "{base}/prov/main", "custom_user_agent": "yes"}},
    {"id": "11", "connection": {"url": "{base}/prov/main", "maintenance": "on"}},
    {"id": "12", "connection": {"url": "{base}/prov/main", "user_agent": "{agent512}"}}
  ]
})";

// The panel address is given with a trailing slash, as users paste it.
class ClientAgainstFake : public ProviderAgainstFake {
protected:
    void SetUp() override {
        ProviderAgainstFake::SetUp();
        // A skip raised in the base SetUp only leaves that function, so it has to be checked here
        // before the fake is started.
        if (IsSkipped()) return;
        std::string scenario = kClientScenario;
        // The long agents are filled in before the start, because the fake is given the finished
        // scenario text.
        replace(scenario, "{agent513}", std::string(513, 'a'));
        replace(scenario, "{agent512}", std::string(512, 'a'));
        startFake(scenario, "/");
    }

    // Replaces the first occurrence only. The placeholder must be present: otherwise find gives
    // npos and std::string::replace throws std::out_of_range.
    static void replace(std::string& text, const std::string& from, const std::string& to) {
        text.replace(text.find(from), from.size(), to);
    }
};

TEST_F(ClientAgainstFake, ConfigurationChecksEveryRule) {
    const std::string incompatible = "Configuration de gamme incompatible. Vérifiez le panel.";
    const std::pair<const char*, std::string> refused[] = {
        {"1", "Trop d’adresses de secours."},
        {"2", "URL de gamme invalide."},
        {"3", "User-Agent invalide pour cette gamme."},
        {"9", "User-Agent invalide pour cette gamme."},
        {"5", incompatible},
        {"6", incompatible},
        {"10", incompatible},
        {"11", incompatible},
        {"8", "URL de gamme invalide."},
        {"404", "Le serveur répond HTTP 404. Réessayez ou consultez l’assistance."},
    };
    // Range "404" is not in the scenario, so its refusal comes from the HTTP status and not from a
    // rule on the content.
    for (const auto& [id, expected] : refused) {
        EXPECT_EQ(ErrorOf([&] { client->Configuration(context, id); }), expected) << "range " << id;
    }

    const Config config = client->Configuration(context, "4");
    // The answer for range 4 has no server_id, so the id that was asked for is filled in.
    EXPECT_EQ(config.serverID, "4");
    EXPECT_EQ(config.url, fake->Base() + "/prov/main/");  // kept as sent; routes trim it
    EXPECT_EQ(config.fallbackURLs.size(), 5u);
    // The scenario sends an empty agent, which counts as none given and yields the default.
    EXPECT_EQ(config.userAgent, kDefaultUserAgent);
    EXPECT_EQ(config.clientToken, "tok-4");
    EXPECT_EQ(config.routeRevision, "r9");
    // The answer has no maintenance entry at all, and that reads as not active.
    EXPECT_FALSE(Flag(config.maintenance["active"]));
    EXPECT_EQ(client->Configuration(context, "12").userAgent, std::string(512, 'a'));

    // The configuration call carries no token and the default agent, its body the range id.
    const auto calls = fake->Requests("/VORNEX");
    ASSERT_FALSE(calls.empty());
    // Refused ranges are covered too: the rules are checked on the answer, after the same request
    // has been sent.
    for (const auto& call : calls) {
        EXPECT_EQ(call.method, "POST");
        EXPECT_EQ(call.rawQuery, "r=%2Fapi%2Fclient%2Fconnection");
        EXPECT_EQ(call.Header("User-Agent"), std::string(kDefaultUserAgent));
        EXPECT_EQ(call.Header("Content-Type"), "application/json");
        EXPECT_FALSE(call.Header("Authorization"));
        EXPECT_FALSE(call.Header("X-VORNEX-Session"));
    }
    // Holds because range "12" was the last one asked for above; a Configuration call added after
    // it would change this body.
    EXPECT_EQ(calls.back().body, R"({"server_id":"12"})");
}

// A token travels twice, as a bearer Authorization header and as X-VORNEX-Session. Without one,
// both headers are absent and not merely empty.
TEST_F(ClientAgainstFake, TokenHeadersOnlyWhenATokenIsGiven) {
    client->PanelCall(context, "/api/notices", Value::EmptyMap(), "tok-4");
    client->PanelCall(context, "/api/notices", Value::EmptyMap());
    const auto calls = fake->Requests("/VORNEX");
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].Header("Authorization"), "Bearer tok-4");
    EXPECT_EQ(calls[0].Header("X-VORNEX-Session"), "tok-4");
    EXPECT_EQ(calls[0].body, "{}");
    EXPECT_FALSE(calls[1].Header("Authorization"));
    EXPECT_FALSE(calls[1].Header("X-VORNEX-Session"));
}

TEST_F(ClientAgainstFake, StatusOutsideSuccessIsAnHTTPErrorWithItsNumber) {
    try {
        // After the address, Read takes the user agent, the token, an optional body and a flag
        // that lets a larger answer through.
        client->Read(context, "GET", fake->Base() + "/nothing-here", "", "", std::nullopt, false);
        // Leaves the test if Read returns normally; an exception other than HTTPError is not
        // caught here and fails the test as well.
        FAIL() << "no error";
    } catch (const HTTPError& error) {
        EXPECT_EQ(error.Status(), 404);
        EXPECT_STREQ(error.what(), kStatus404);
    }
}

TEST_F(ClientAgainstFake, AnswerLimitsAndUndecodableBodies) {
    const std::string address = fake->Base() + "/prov/main/player_api.php?username=alice&password=pw";
    // Clears the earlier fault before adding the next, so that only one size is in force. The
    // fault has no "times" and therefore serves several calls.
    auto oversized = [&](long long size) {
        fake->Control("faults/clear");
        fake->AddFault(Value{{"match", Value{{"area", "provider"}}}, {"mode", "oversized"}, {"size", size}});
    };
    oversized(8388608);
    // The fake sends one JSON string whose quotes count towards the size: 8388608 bytes leave
    // 8388606 characters. This is the largest answer accepted without the flag.
    EXPECT_EQ(client->Read(context, "GET", address, "", "", std::nullopt, false).string().size(), 8388606u);
    oversized(8388609);
    EXPECT_EQ(ErrorOf([&] { client->Read(context, "GET", address, "", "", std::nullopt, false); }),
              kTooLarge);
    // The same 8388609 bytes refused just above pass with the flag set, leaving 8388607 characters
    // inside the quotes.
    EXPECT_EQ(client->Read(context, "GET", address, "", "", std::nullopt, true).string().size(), 8388607u);

    fake->Control("faults/clear");
    // Status 200 keeps this apart from an HTTP error: the call succeeds, and only decoding the
    // body can fail.
    fake->AddFault(Value{{"match", Value{{"area", "provider"}}}, {"mode", "non_json"}, {"status", 200}});
    EXPECT_EQ(ErrorOf([&] { client->Read(context, "GET", address, "", "", std::nullopt, false); }),
              kNotXtream);

    fake->Control("faults/clear");
    fake->AddFault(Value{{"match", Value{{"area", "provider"}}}, {"mode", "close_mid_body"}});
    EXPECT_EQ(ErrorOf([&] { client->Read(context, "GET", address, "", "", std::nullopt, false); }),
              "Le transfert a été interrompu.");
}

TEST_F(ClientAgainstFake, AnswersKeepLargeNumbersAndIgnoreTrailingContent) {
    fake->AddFault(Value{{"match", Value{{"area", "provider"}}},
                         {"status", 200},
                         {"body", R"({"id": 123456789012345678901234567890, "n": 2.50} trailing <html>)"}});
    const Value answer = client->Read(context, "GET", fake->Base() + "/prov/main/player_api.php", "Agent/1",
                                      "", std::nullopt, false);
    // Numbers keep the digits they were sent with: a 30-digit id is not rounded, and 2.50 does not
    // shrink to 2.5, as both would when going through a double.
    EXPECT_EQ(Text(answer["id"]), "123456789012345678901234567890");
    EXPECT_EQ(Text(answer["n"]), "2.50");
    EXPECT_EQ(fake->Requests("/prov").back().Header("User-Agent"), "Agent/1");
}

TEST_F(ClientAgainstFake, AnEndedContextGivesItsOwnErrorNotTheUnreachableText) {
    fake->AddFault(Value{{"match", Value{{"area", "provider"}}}, {"mode", "hang"}});
    const Context cancelled = context.WithCancel();
    // Read blocks on the hanging answer, so the cancellation has to come from a second thread; the
    // pause gives the request time to get under way.
    std::thread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        cancelled.Cancel();
    });
    const std::string error = ErrorOf([&] {
        client->Read(cancelled, "GET", fake->Base() + "/prov/main/player_api.php", "", "", std::nullopt,
                     false);
    });
    // Joined before the check, since destroying a std::thread that is still joinable ends the
    // program.
    canceller.join();
    EXPECT_EQ(error, "context canceled");

    // The hang fault has no "times", so it is still in force and only the deadline can end this
    // call.
    const Context expiring = context.WithTimeout(std::chrono::milliseconds(200));
    EXPECT_EQ(ErrorOf([&] {
                  client->Read(expiring, "GET", fake->Base() + "/prov/main/player_api.php", "", "",
                               std::nullopt, false);
              }),
              "context deadline exceeded");
}

TEST(ClientRead, FailuresWithoutAnAnswer) {
    const auto client = NewClient("http://127.0.0.1:9/index.php");
    const Context context;
    // Nothing listens on the discard port of the loopback address.
    EXPECT_EQ(ErrorOf([&] { client->PanelCall(context, "/api/servers", Value::EmptyMap()); }), kUnreachable);
    // Read is given a complete address and does not use the panel's. Text that is no address gets
    // its own message, distinct from that of an unreachable server.
    EXPECT_EQ(ErrorOf([&] { client->Read(context, "GET", "not an address", "", "", std::nullopt, false); }),
              "Adresse serveur invalide.");
}

TEST(ClientRead, RedirectsOfCallsWithATokenOrABodyStayOnTheirServer) {
    using testing::Answering;
    using testing::LoopbackOrigin;
    using testing::OriginRequest;
    using testing::Reply;
    // Another loopback address is another server.
    std::mutex mu;
    // Filled by the second origin's handler and read by the test body, hence the mutex. Both are
    // declared before the origins so that they outlive the handler that refers to them.
    std::vector<OriginRequest> seenElsewhere;
    LoopbackOrigin elsewhere(Answering([&](const OriginRequest& request) {
                                 std::lock_guard lock(mu);
                                 seenElsewhere.push_back(request);
                                 return Reply(200, R"({"elsewhere": true})");
                             }),
                             "127.0.0.2");
    LoopbackOrigin server(Answering([&](const OriginRequest& request) {
        // Status 307 makes a client repeat the method and body at the new address, so following it
        // blindly would hand the token and body to the other server.
        if (request.target == "/away") return Reply(307, "", {"Location: " + elsewhere.Url("/landing")});
        if (request.target == "/near") return Reply(307, "", {"Location: /landing"});
        // Echoes what arrived after any redirect: the method, the token header, and whether there
        // was a body.
        return Reply(200, R"({"method": ")" + request.method + R"(", "token": ")" +
                              request.header("X-VORNEX-Session") + R"(", "body": ")" +
                              std::string(request.body.empty() ? "" : "sent") + R"("})");
    }));
    const auto client = NewClient(server.Url("/index.php"));
    const Context context;
    struct Case {
        const char* name;
        std::string method, path, token;
        std::optional<Value> body;
        std::string answer;  // or the error
    };
    const Value secretBody{{"installation_key", "k"}};
    const Case cases[] = {
        {"token, other server", "POST", "/away", "tok", Value::EmptyMap(), kUnreachable},
        {"body, other server", "POST", "/away", "", secretBody, kUnreachable},
        {"token and body, same server", "POST", "/near", "tok", secretBody,
         R"({"body":"sent","method":"POST","token":"tok"})"},
        // A provider call carries neither: its redirects are followed anywhere.
        {"neither", "GET", "/away", "", std::nullopt, R"({"elsewhere":true})"},
    };
    for (const auto& c : cases) {
        std::string outcome;
        try {
            // Encoding the decoded answer again gives compact text with its keys in sorted order,
            // which is why the expected text starts with "body" although the server writes
            // "method" first.
            outcome =
                EncodeJSON(client->Read(context, c.method, server.Url(c.path), "", c.token, c.body, false));
        } catch (const std::exception& error) {
            outcome = error.what();
        }
        EXPECT_EQ(outcome, c.answer) << c.name;
    }
    // The handler may run on another thread, so the list is read under the same lock it is filled
    // under.
    std::lock_guard lock(mu);
    ASSERT_EQ(seenElsewhere.size(), 1u);  // only the call without a secret
    // GET belongs to the last case alone, so the one recorded request is the call that carries
    // neither token nor body.
    EXPECT_EQ(seenElsewhere[0].method, "GET");
    EXPECT_FALSE(seenElsewhere[0].has("X-VORNEX-Session"));
}

}  // namespace
}  // namespace vornex
