// Removal, shutdown and other switches arriving while an account is still signing in.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "core/app/accounts.hpp"
#include "core/app/app_fixture.hpp"
#include "core/provider/session.hpp"

namespace vornex {
namespace {

using testing::AppAgainstFake;
using testing::ErrorOf;

const std::string kCanceled = "context canceled";

// Range 1 signs in on provider "main", whose authentication the tests hold; range 2 on "other".
constexpr std::string_view kScenario = R"({
  "ranges": [
    {"id": "1", "name": "Gamme Or", "connection": {"url": "{base}/prov/main", "client_token": "t1"}},
    {"id": "2", "name": "Gamme Argent", "connection": {"url": "{base}/prov/other", "client_token": "t2"}}
  ],
  "providers": [{"name": "main"}, {"name": "other"}],
  "accounts": [
    {"username": "alice", "password": "secret"},
    {"username": "bob", "password": "pw"},
    {"username": "carol", "password": "pw"}
  ]
})";

// Whether the session's lifetime has ended.
bool cancelled(const Session& session) {
    return session.context(Context::Background()).context.Done();
}

class AccountSwitchingTest : public AppAgainstFake {
protected:
    AccountSwitchingTest() : AppAgainstFake(kScenario) {}

    Value signIn(const std::string& range, const std::string& user, const std::string& password) {
        return Value{{"server_id", range}, {"username", user}, {"password", password}};
    }

    // Starts `method` on its own thread with the next authentication on "main" held for `hold`, and
    // returns once that authentication has reached the provider. The future gives the call's message.
    // The hold only has to outlast the test's next step; a cancelled sign-in does not wait it out.
    std::future<std::string> startHeld(std::string method, Value args,
                                       std::chrono::milliseconds hold = std::chrono::seconds(5)) {
        fake->AddFault(Value{{"match", Value{{"area", "provider"}, {"provider", "main"}, {"action", ""}}},
                             {"mode", "delay"},
                             {"delay_ms", static_cast<long long>(hold.count())},
                             {"times", 1}});
        fake->ClearRequests();
        auto result = std::async(
            std::launch::async,
            [this, method = std::move(method), args = std::move(args)] { return failure(method, args); });
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (fake->Requests("/prov/main").empty()) {
            if (std::chrono::steady_clock::now() > limit) {
                ADD_FAILURE() << "the sign-in never reached the provider";
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return result;
    }
};

TEST_F(AccountSwitchingTest, RemovingAnAccountWhileItSignsInKeepsItRemoved) {
    const std::string alice = Text(login("1", "alice", "secret")["active"]);
    const std::string bob = Text(login("2", "bob", "pw")["active"]);

    auto selecting = startHeld("accounts.select", Value{{"id", alice}});
    const Value summary = call("accounts.remove", Value{{"id", alice}});
    EXPECT_EQ(selecting.get(), kCanceled);

    EXPECT_FALSE(book->Profile(alice));
    EXPECT_EQ(book->Snapshot().active, bob);  // the failed switch left the vault as it was
    EXPECT_FALSE(app->hasSession());
    EXPECT_EQ(summary["accounts"].list().size(), 1u);
    EXPECT_EQ(Text(call("boot")["accounts"][0]["id"]), bob);
}

TEST_F(AccountSwitchingTest, RemovingAnotherAccountLetsTheSignInFinish) {
    const std::string bob = Text(login("2", "bob", "pw")["active"]);
    // The removal waits for the sign-in, so the hold is short.
    auto signingIn = startHeld("login", signIn("1", "alice", "secret"), std::chrono::milliseconds(500));
    call("accounts.remove", Value{{"id", bob}});
    EXPECT_EQ(signingIn.get(), "(none)");

    const std::string alice = AccountID("1", "alice");
    EXPECT_EQ(app->openSession()->Snapshot().id, alice);
    EXPECT_EQ(book->Snapshot().active, alice);
    EXPECT_FALSE(book->Profile(bob));
}

TEST_F(AccountSwitchingTest, CloseDuringASwitchInstallsNoSession) {
    auto signingIn = startHeld("login", signIn("1", "alice", "secret"));
    app->Close();
    EXPECT_EQ(signingIn.get(), kCanceled);
    EXPECT_FALSE(app->hasSession());

    // Nothing opens an account once the state is shut down.
    EXPECT_EQ(failure("login", signIn("2", "bob", "pw")), kCanceled);
    EXPECT_FALSE(book->Profile(AccountID("2", "bob")));
    EXPECT_FALSE(app->hasSession());
}

TEST_F(AccountSwitchingTest, TheLastOfTwoRacingSwitchesWins) {
    login("2", "bob", "pw");
    const auto bobSession = app->openSession();

    auto first = startHeld("login", signIn("1", "alice", "secret"));
    const std::string carol = Text(login("2", "carol", "pw")["active"]);
    EXPECT_EQ(first.get(), kCanceled);

    EXPECT_EQ(app->openSession()->Snapshot().id, carol);
    EXPECT_EQ(book->Snapshot().active, carol);
    EXPECT_FALSE(book->Profile(AccountID("1", "alice")));  // a failed switch saves nothing
    EXPECT_TRUE(cancelled(*bobSession));
    EXPECT_FALSE(cancelled(*app->openSession()));

    // A switch that has finished is replaced the same way: its session ends.
    const auto carolSession = app->openSession();
    login("2", "bob", "pw");
    EXPECT_TRUE(cancelled(*carolSession));
}

}  // namespace
}  // namespace vornex
