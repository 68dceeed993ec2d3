/*
 * Checks the network diagnostic, the sending of its report to the panel, and the speed test. The
 * fixture points the probe's services at the fake and rebuilds the App, so address and network
 * holder come from data set here. Faults then make the provider or the outside services refuse,
 * hang or break off, and the tests look at which part of the result changes. Sending depends on an
 * earlier diagnostic of the same account, so the order of calls matters there. Two groups call the
 * report and figure functions directly, without an App.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <future>

#include "core/app/catalog_fixture.hpp"
#include "core/panel/diagnostic.hpp"
#include "core/panel/network_probe.hpp"
#include "core/panel/speed_test.hpp"
#include "support/scoped_env.hpp"

namespace vornex {
namespace {

// Given when there is no diagnostic to send, when it is too old, and when it was made for another
// account.
constexpr const char* kRunFirst =
    "Lancez d’abord le diagnostic réseau de ce compte, puis choisissez Envoyer.";

class DiagnosticMethods : public testing::CatalogAppTest {
protected:
    // The steps depend on each other: the fake must answer before the probe uses it, the probe
    // must be on the host before the App is built, and the sign-in needs that App.
    void SetUp() override {
        CatalogAppTest::SetUp();
        if (IsSkipped()) return;
        // The same network is listed twice on purpose. The result must name its holder once, as
        // "Orange".
        fake->Control("outside", Value{{"ip", "81.250.1.2"},
                                       {"asns", ValueList{Value{{"asn", 3215}, {"holder", "Orange"}},
                                                          Value{{"asn", 3215}, {"holder", "Orange"}}}}});
        Settings settings = LoadSettings();
        settings.ipEchoURL = fake->Base() + "/ip-echo";
        settings.directoryURL = fake->Base();
        host.Network = NewNetworkProbe(settings);
        buildApp();
        signIn("alice");
    }
};

TEST_F(DiagnosticMethods, AReachableServerAndTheNetworkFound) {
    const Value result = call("diagnostic");
    EXPECT_EQ(Text(result["result"]), "Accès réussi depuis cet ordinateur");
    EXPECT_EQ(Num(result["http_status"]), 200);
    EXPECT_EQ(Text(result["server"]), "Gamme");
    EXPECT_EQ(Text(result["version"]), "1.0.0");
    EXPECT_EQ(Text(result["ipv4"]), "81.250.1.2");
    EXPECT_EQ(Text(result["isp"]), "Orange");
    // The fake hands out an IPv4 address only, and the missing IPv6 one is reported as empty text
    // and not as an error.
    EXPECT_EQ(Text(result["ipv6"]), "");
    EXPECT_GT(Num(result["network_checked_at"]), 0);
    // The range was authenticated afresh and its live folders fetched again.
    bool folders = false;
    for (const auto& request : fake->Requests("/prov/main"))
        folders = folders || request.Param("action") == std::string("get_live_categories");
    EXPECT_TRUE(folders);
}

TEST_F(DiagnosticMethods, AFailedServerTestIsAResult) {
    // The empty action limits the fault to provider requests that name no action.
    fake->AddFault(Value{{"match", Value{{"area", "provider"}, {"action", ""}}}, {"status", 403}});
    const Value result = call("diagnostic");
    EXPECT_EQ(Num(result["http_status"]), 403);
    EXPECT_EQ(Text(result["result"]), "Le serveur répond HTTP 403. Réessayez ou consultez l’assistance.");
    // The address is still found, so a refusal by the server doesn't end the network part of the
    // diagnostic.
    EXPECT_EQ(Text(result["ipv4"]), "81.250.1.2");
}

TEST_F(DiagnosticMethods, ASilentEchoServiceLeavesTheAddressEmpty) {
    // Hanging is harder than refusing: the diagnostic has to stop waiting by itself and still give
    // the server's result.
    fake->AddFault(Value{{"match", Value{{"area", "outside"}}}, {"mode", "hang"}});
    const Value result = call("diagnostic");
    EXPECT_EQ(Text(result["result"]), "Accès réussi depuis cet ordinateur");
    EXPECT_EQ(Text(result["ipv4"]), "");
    EXPECT_EQ(Text(result["isp"]), "");
}

TEST_F(DiagnosticMethods, ASilentServerRunsOutOfTimeWithinTheBound) {
    fake->AddFault(Value{{"match", Value{{"area", "provider"}}}, {"mode", "hang"}});
    const OpenAccount open = app->currentProfile();
    // Calls the function directly to pass a limit of 300 ms, so the test needn't wait for the one
    // the App uses.
    const Value result = RunDiagnostic(Context::Background(), *open.session, open.profile, host.Network.get(),
                                       "Linux", std::chrono::milliseconds(300));
    EXPECT_EQ(Text(result["result"]), "Le serveur n’a pas répondu dans le délai prévu.");
    // Zero stands for no HTTP answer at all, unlike the 403 case, where the server did reply.
    EXPECT_EQ(Num(result["http_status"]), 0);
}

TEST_F(DiagnosticMethods, ClosingTheAccountMeanwhileCancelsIt) {
    fake->AddFault(Value{{"match", Value{{"area", "provider"}}}, {"mode", "hang"}});
    // The sign-in already asked the provider: wait for the diagnostic's own request.
    const std::size_t before = fake->Requests("/prov/main").size();
    // Runs on another thread because the provider hangs, leaving this one free to sign out
    // meanwhile.
    auto running = std::async(std::launch::async, [&] { return failure("diagnostic"); });
    // Waits until the diagnostic's request is logged. Signing out earlier could end the session
    // before the diagnostic had begun, which would test something else.
    while (fake->Requests("/prov/main").size() == before)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    call("logout");
    EXPECT_EQ(running.get(), "Diagnostic annulé. Relancez-le depuis le compte actuel.");
}

TEST_F(DiagnosticMethods, SendingNeedsARecentDiagnosticOfThisAccount) {
    EXPECT_EQ(failure("diagnostic.send"), kRunFirst);
    call("diagnostic");
    // Clears the diagnostic's own traffic, so the single panel request expected below is the
    // report.
    fake->ClearRequests();
    EXPECT_TRUE(Flag(call("diagnostic.send")["ok"]));
    const auto sent = fake->Requests("/VORNEX");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].Header("X-VORNEX-Session"), std::string("tok"));
    const Value body = ParseJSON(sent[0].body);
    EXPECT_EQ(Text(body["result"]), "Accès réussi depuis cet ordinateur");
    EXPECT_EQ(Text(body["platform"]), "windows");
    EXPECT_EQ(Num(body["http_status"]), 200);
    EXPECT_EQ(Text(body["isp"]), "Orange");

    clockShift = std::chrono::minutes(9);
    EXPECT_TRUE(Flag(call("diagnostic.send")["ok"]));
    // Nine minutes is accepted and eleven is refused, so the limit lies between them. Age counts
    // from the diagnostic: the last sending was only two minutes ago and didn't renew it.
    clockShift = std::chrono::minutes(11);
    EXPECT_EQ(failure("diagnostic.send"), kRunFirst);

    // With the clock back at zero the diagnostic is recent again, so bob's refusal is due to the
    // change of account alone.
    clockShift = std::chrono::seconds(0);
    signIn("bob");
    EXPECT_EQ(failure("diagnostic.send"), kRunFirst);
}

// Limits are 100 characters for the result and 160 for the network holder. é takes two bytes in
// UTF-8 and € three, so the cuts fall at 200 and 480 bytes; counting bytes instead could split a
// character.
TEST(DiagnosticReport, TextsAreCutByCharacters) {
    std::string result;
    std::string isp;
    for (int i = 0; i < 150; ++i) result += "é";
    for (int i = 0; i < 200; ++i) isp += "€";
    const Value report = DiagnosticReport(Value{{"result", result}, {"isp", isp}, {"http_status", "403"}});
    EXPECT_EQ(Text(report["result"]), result.substr(0, 100 * 2));
    EXPECT_EQ(Text(report["isp"]), isp.substr(0, 160 * 3));
    // The status was given as the text "403" and is sent as a number.
    EXPECT_EQ(Num(report["http_status"]), 403);
    EXPECT_EQ(Text(DiagnosticReport(Value{{"result", "court"}})["result"]), "court");
}

class SpeedMethod : public testing::CatalogAppTest {};

TEST_F(SpeedMethod, DownloadsTheFixedAmountAndGivesAFiniteFigure) {
    // Set after the fixture has built the App, so this works only because the address is read when
    // the test runs.
    testing::ScopedEnv service{"VORNEX_SPEEDTEST_URL", fake->Base()};
    const Value result = call("speed");
    EXPECT_EQ(Num(result["bytes"]), 5'000'000);
    EXPECT_TRUE(std::isfinite(result["mbps"].asDouble()));
    EXPECT_GT(result["mbps"].asDouble(), 0);
    EXPECT_GE(Num(result["latency_ms"]), 0);
    EXPECT_EQ(fake->Requests("/__down").back().Param("bytes"), std::string("5000000"));
}

TEST_F(SpeedMethod, FailuresSayWhetherTheTestCouldStart) {
    testing::ScopedEnv service{"VORNEX_SPEEDTEST_URL", fake->Base()};
    const long long refused = fake->AddFault(Value{{"match", Value{{"area", "outside"}}}, {"status", 503}});
    EXPECT_EQ(failure("speed"), "Test de débit indisponible.");
    // The first fault has to go, or its 503 would still answer and the broken transfer would never
    // be reached.
    fake->Control("faults/clear", Value{{"id", refused}});
    fake->AddFault(Value{{"match", Value{{"area", "outside"}}}, {"mode", "close_mid_body"}});
    EXPECT_EQ(failure("speed"), "Test interrompu.");
}

TEST(SpeedFigure, IsFiniteEvenForATransferTooShortToTime) {
    // 5,000,000 bytes are 40 million bits, or 40 megabits, and over 2.5 seconds that gives 16.
    EXPECT_DOUBLE_EQ(Megabits(5'000'000, 2.5), 16.0);
    EXPECT_TRUE(std::isfinite(Megabits(5'000'000, 0)));
    // Zero over zero would be NaN, which JSON can't express, so the figure has to be plain 0
    // before it is encoded below.
    EXPECT_EQ(Megabits(0, 0), 0);
    EXPECT_EQ(EncodeJSON(SpeedValue(SpeedResult{.mbps = Megabits(0, 0), .latencyMS = 0, .bytes = 0})),
              R"({"bytes":0,"latency_ms":0,"mbps":0})");
}

}  // namespace
}  // namespace vornex
