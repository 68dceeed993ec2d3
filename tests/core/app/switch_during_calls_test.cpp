// What the page meets while an account is being opened: its calls are answered for that account,
// a removal sent by the panel waits for the sign-in, and a sign-in that cannot be saved leaves the
// account open before as it was.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "core/app/accounts.hpp"
#include "core/app/playback_fixture.hpp"
#include "core/support/test_protector.hpp"

namespace vornex::testing {
namespace {

using namespace std::chrono_literals;

class SwitchDuringCalls : public PlaybackAppTest {
protected:
    const std::string bob = AccountID("1", "bob");

    // Bob's sign-in takes `ms` at the provider; true once it has reached the provider.
    void slowSignIn(int ms) {
        fake->AddFault(Value{{"match", Value{{"provider", "main"}, {"action", ""}}},
                             {"mode", "delay"},
                             {"delay_ms", ms},
                             {"times", 1}});
        fake->ClearRequests();
    }
    bool signInReachedTheProvider() {
        for (int i = 0; i < 500; ++i) {
            for (const auto& request : fake->Requests("/prov/main/player_api.php"))
                if (!request.Param("action") && request.Param("username") == "bob") return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }
    std::future<std::string> signInBob() {
        return std::async(std::launch::async, [this] { return ErrorOf([&] { login("1", "bob", "pw"); }); });
    }
};

TEST_F(SwitchDuringCalls, ACallDuringASwitchIsAnsweredForTheAccountItOpens) {
    slowSignIn(800);
    auto signIn = signInBob();
    ASSERT_TRUE(signInReachedTheProvider());
    // Alice is closed, Bob not open yet: the call waits for him rather than refusing.
    EXPECT_EQ(failure("folders", Value{{"kind", "movie"}}), "(none)");
    EXPECT_EQ(Text(call("boot")["active"]), bob);
    EXPECT_EQ(signIn.get(), "(none)");
}

TEST_F(SwitchDuringCalls, ARemovalFromThePanelWaitsForTheSignInThenRemoves) {
    slowSignIn(800);
    auto signIn = signInBob();
    ASSERT_TRUE(signInReachedTheProvider());
    fake->Control("device-command", Value{{"installation_id", app->identity().ID},
                                          {"command", Value{{"type", "remove_account"},
                                                            {"id", std::string(32, 'c')},
                                                            {"server_id", "1"},
                                                            {"username", "bob"}}}});
    const Value answer = call("device.commands");
    // The sign-in was not cut short: it answered, then its account went.
    EXPECT_EQ(signIn.get(), "(none)");
    EXPECT_TRUE(Flag(answer["account_removed"]));
    EXPECT_EQ(Text(answer["summary"]["active"]), "");
    EXPECT_FALSE(book->Profile(bob));
}

TEST_F(SwitchDuringCalls, ASignInThatCannotBeSavedKeepsTheOpenAccount) {
    const Vault before = book->Snapshot();
    auto& protector = dynamic_cast<TestProtector&>(*book->protector());
    protector.failProtect = true;  // as a full disk refuses the write
    EXPECT_EQ(failure("login", Value{{"server_id", "1"}, {"username", "bob"}, {"password", "pw"}}),
              "Impossible d’enregistrer les comptes pour le moment.");
    EXPECT_EQ(Text(call("boot")["active"]), accountID);
    EXPECT_EQ(book->Snapshot().active, before.active);
    // Browsing goes on: nothing in it writes.
    EXPECT_EQ(failure("catalog", Value{{"kind", "movie"}}), "(none)");
    EXPECT_EQ(failure("guide", Value{{"kind", "live"}, {"id", "11"}}), "(none)");
    protector.failProtect = false;
}

}  // namespace
}  // namespace vornex::testing
