/*
 * Drives the account calls (login, accounts.select, accounts.rename, accounts.remove, logout,
 * restore, boot, servers) through the App against a fake provider, then compares three views of
 * the result: the returned summary, the saved book and whether a session is open. The summary
 * carries both "active", the account open now, and "saved_active", the one a later restore
 * reopens; several tests turn on the two differing. login, call and failure come from the fixture,
 * and failure gives "(none)" when the call succeeds. Sign-in order matters throughout, since the
 * last successful login is the active account.
 */
#include "core/app/accounts.hpp"

#include <gtest/gtest.h>

#include "core/app/app_fixture.hpp"
#include "core/provider/session.hpp"

namespace vornex {
namespace {

using testing::AppAgainstFake;

// One message covers every refused field, so a test can tell a refusal by the field check from one
// by the provider.
const std::string kMissingCredentials = "Choisissez la gamme et renseignez les identifiants.";

// Four accounts whose provider answers give the three expiry shapes.
constexpr std::string_view kScenario = R"({
  "ranges": [
    {"id": "1", "name": "Gamme Or", "connection": {"url": "{base}/prov/main", "client_token": "t1"}},
    {"id": "2", "name": "Gamme Argent", "connection": {"url": "{base}/prov/main", "client_token": "t2"}},
    {"id": "3", "name": "Gamme Fermée", "connection": {"url": "{base}/prov/main", "client_token": "t3",
      "maintenance": {"active": true, "message": "Retour à 18 h."}}}
  ],
  "providers": [{"name": "main"}],
  "accounts": [
    {"username": "alice", "password": "secret", "user_info": {"exp_date": "1900000000"}},
    {"username": "bob", "password": "pw", "user_info": {"exp_date": null}},
    {"username": "dan", "password": "pw", "user_info": {"exp_date": 1800000000}}
  ]
})";

class AccountsTest : public AppAgainstFake {
protected:
    AccountsTest() : AppAgainstFake(kScenario) {}

    // The result points into the summary, which must outlive it, and is null when no account has
    // that user name.
    static const Value* entry(const Value& summary, std::string_view username) {
        for (const Value& account : summary["accounts"].list())
            if (Text(account["username"]) == username) return &account;
        return nullptr;
    }
};

TEST(AccountID, SameRangeAndTrimmedUserGiveOneIdentifier) {
    EXPECT_EQ(AccountID("1", "  alice\t"), AccountID("1", "alice"));
    // Trimming covers Unicode spaces too, here a no-break space before the name and an ideographic
    // space after it.
    EXPECT_EQ(AccountID("1", "\u00a0alice\u3000"), AccountID("1", "alice"));
    EXPECT_NE(AccountID("1", "alice"), AccountID("2", "alice"));
    // The zero byte keeps "1" + "2alice" apart from "12" + "alice".
    EXPECT_NE(AccountID("1", "2alice"), AccountID("12", "alice"));
    // The length is explicit because a string built from the bare literal would stop at the zero
    // byte: 1 + 1 + 5 = 7 bytes. Saved accounts are found by this identifier, so another recipe
    // would no longer match them.
    EXPECT_EQ(AccountID("1", "alice"), Hash(std::string("1\0alice", 7)));
}

TEST_F(AccountsTest, SigningInTwiceKeepsOneAccountWithItsLabelAndPreferences) {
    const std::string id = Text(login("1", "alice", "secret")["active"]);
    ASSERT_EQ(id, AccountID("1", "alice"));
    call("accounts.rename", Value{{"id", id}, {"label", "  Salon  "}});
    // Written straight to the book, so the second sign-in has a non-default preference to
    // preserve.
    book->Change(Prefs(id, [](Preferences& prefs) { prefs.compatibility = true; }));
    // The provider now accepts only the new password, so the next login must both send it and
    // replace the saved one.
    fake->Control("account", Value{{"username", "alice"}, {"password", "changed"}});

    // The padded name must lead back to the same identifier, or a second account would appear.
    const Value summary = login("1", "  alice \t", "changed");
    ASSERT_EQ(summary["accounts"].list().size(), 1u);
    EXPECT_EQ(Text(summary["active"]), id);
    EXPECT_EQ(Text(summary["saved_active"]), id);
    EXPECT_EQ(Text(summary["accounts"][0]["label"]), "Salon");
    const Profile saved = *book->Profile(id);
    EXPECT_EQ(saved.username, "alice");
    EXPECT_EQ(saved.password, "changed");
    EXPECT_TRUE(saved.prefs.compatibility);
    EXPECT_EQ(saved.config.serverName, "Gamme Or");
}

TEST_F(AccountsTest, BadSignInFieldsAreRefusedBeforeAnyNetworkCall) {
    // Empties the log so that the check after the loop counts only requests made by these cases.
    fake->ClearRequests();
    const std::string longName(257, 'a');
    // Each case but the last spoils a single field: a name or password of 257 bytes is one over
    // the limit, a name of spaces is empty once trimmed, and "1a" is not a number. The last gives
    // no field at all.
    const Value cases[] = {
        Value{{"server_id", "1"}, {"username", longName}, {"password", "secret"}},
        Value{{"server_id", "1"}, {"username", "alice"}, {"password", ""}},
        Value{{"server_id", "1"}, {"username", "   "}, {"password", "secret"}},
        Value{{"server_id", "1"}, {"username", "alice"}, {"password", std::string(257, 'p')}},
        Value{{"server_id", ""}, {"username", "alice"}, {"password", "secret"}},
        Value{{"server_id", "1a"}, {"username", "alice"}, {"password", "secret"}},
        Value::EmptyMap(),
    };
    for (const Value& args : cases)
        EXPECT_EQ(failure("login", args), kMissingCredentials) << EncodeJSON(args);
    EXPECT_TRUE(fake->Requests().empty());
    EXPECT_TRUE(book->Snapshot().profiles.empty());
    // 256 bytes is still a user name (the provider refuses it, but only after asking).
    EXPECT_NE(
        failure("login", Value{{"server_id", "1"}, {"username", std::string(256, 'a')}, {"password", "x"}}),
        kMissingCredentials);
}

TEST_F(AccountsTest, ExpiryStatesFollowTheProvidersAnswer) {
    login("1", "alice", "secret");
    login("1", "bob", "pw");
    // dan signs in last, which makes him the one active account expected below.
    login("1", "dan", "pw");
    // Shapes a provider does not give at sign-in here but a stored account may hold.
    auto stored = [&](std::string name, Value info) {
        Profile profile;
        // The identifier is computed before the name is moved into the profile; after the move,
        // name could no longer be relied on.
        profile.id = AccountID("2", name);
        profile.username = std::move(name);
        profile.info = std::move(info);
        // With false the profile is saved without becoming the active one, so dan stays active.
        book->Change(Save(profile, false));
    };
    stored("carol", Value{{"server_info", Value::EmptyMap()}});
    stored("erin", Value{{"user_info", Value{{"exp_date", "0"}}}});
    stored("fred", Value{{"user_info", Value{{"exp_date", "bientôt"}}}});
    stored("gina", Value{{"user_info", Value{{"exp_date", -5}}}});
    stored("hugo", Value{{"user_info", "none"}});
    const Value summary = call("boot");
    // A null date or "0" means unlimited, while a missing or malformed user_info or an unreadable
    // date means unknown. A negative date is unknown too, yet its value is still passed on: -5
    // gives "unknown" with expires_at -5.
    struct Case {
        std::string username;
        std::string state;
        std::int64_t expiresAt;
    } cases[] = {
        {"alice", "dated", 1900000000}, {"bob", "unlimited", 0},  {"carol", "unknown", 0},
        {"dan", "dated", 1800000000},   {"erin", "unlimited", 0}, {"fred", "unknown", 0},
        {"gina", "unknown", -5},        {"hugo", "unknown", 0},
    };
    for (const Case& c : cases) {
        const Value* account = entry(summary, c.username);
        // Stops the test here when the account is missing, before the pointer is dereferenced.
        ASSERT_TRUE(account) << c.username;
        EXPECT_EQ(Text((*account)["expiry_state"]), c.state) << c.username;
        EXPECT_EQ(Num((*account)["expires_at"]), c.expiresAt) << c.username;
        EXPECT_EQ(Flag((*account)["active"]), c.username == "dan") << c.username;
    }
    EXPECT_EQ(Text(summary["version"]), "1.0.0");
    EXPECT_EQ(Num(summary["version_code"]), 1);
    EXPECT_EQ(Text(summary["family_name"]), "Principal");
}

TEST_F(AccountsTest, RestoreReopensTheSavedActiveAccountOnly) {
    EXPECT_EQ(Text(call("restore")["active"]), "");
    const std::string id = Text(login("2", "alice", "secret")["active"]);

    // A second App over the same book plays the part of a restarted program: boot only lists the
    // accounts, and restore is what opens the saved one.
    App restarted(*book, NewClient(fake->PanelURL()), nullptr);
    EXPECT_EQ(Text(restarted.Handle(Context::Background(), "boot", Value::EmptyMap())["active"]), "");
    EXPECT_EQ(Text(restarted.Handle(Context::Background(), "restore", Value::EmptyMap())["active"]), id);
    restarted.Close();

    // Goes through the fixture's own App, whose session is still open, and clears the saved choice
    // in the shared book.
    call("logout");
    App signedOut(*book, NewClient(fake->PanelURL()), nullptr);
    const Value summary = signedOut.Handle(Context::Background(), "restore", Value::EmptyMap());
    EXPECT_EQ(Text(summary["active"]), "");
    EXPECT_EQ(summary["accounts"].list().size(), 1u);
    EXPECT_FALSE(signedOut.hasSession());
}

TEST_F(AccountsTest, LogoutKeepsTheAccountAndForgetsWhichToReopen) {
    login("1", "alice", "secret");
    const Value summary = call("logout");
    EXPECT_EQ(summary["accounts"].list().size(), 1u);
    EXPECT_EQ(Text(summary["active"]), "");
    EXPECT_EQ(Text(summary["saved_active"]), "");
    EXPECT_FALSE(app->hasSession());
}

TEST_F(AccountsTest, RemovingTheOpenAccountClosesIt) {
    const std::string alice = Text(login("1", "alice", "secret")["active"]);
    const std::string bob = Text(login("1", "bob", "pw")["active"]);

    // bob signed in last and is open, so removing alice must leave his session alone.
    Value summary = call("accounts.remove", Value{{"id", alice}});
    EXPECT_EQ(Text(summary["active"]), bob);
    EXPECT_EQ(summary["accounts"].list().size(), 1u);

    summary = call("accounts.remove", Value{{"id", bob}});
    EXPECT_EQ(Text(summary["active"]), "");
    EXPECT_EQ(Text(summary["saved_active"]), "");
    EXPECT_TRUE(summary["accounts"].list().empty());
    EXPECT_FALSE(app->hasSession());
    // Removing an identifier that does not exist counts as success, so a repeated removal does no
    // harm.
    EXPECT_EQ(failure("accounts.remove", Value{{"id", "unknown"}}), "(none)");
}

TEST_F(AccountsTest, AFailedSwitchLeavesNoAccountOpen) {
    const std::string alice = Text(login("1", "alice", "secret")["active"]);
    // Range 3 is under maintenance; the error joins a fixed prefix to the range's own message.
    EXPECT_EQ(failure("login", Value{{"server_id", "3"}, {"username", "bob"}, {"password", "pw"}}),
              "Maintenance de cette gamme : Retour à 18 h.");
    // alice's session is gone although the new sign-in failed: a switch does not fall back to the
    // previous account.
    EXPECT_FALSE(app->hasSession());
    const Value summary = call("boot");
    EXPECT_EQ(Text(summary["active"]), "");
    EXPECT_EQ(Text(summary["saved_active"]), alice);  // the vault is unchanged
    EXPECT_EQ(summary["accounts"].list().size(), 1u);

    EXPECT_NE(failure("login", Value{{"server_id", "1"}, {"username", "alice"}, {"password", "wrong"}}),
              "(none)");
    EXPECT_FALSE(app->hasSession());
    // A refused password must not overwrite the one that worked.
    EXPECT_EQ(book->Profile(alice)->password, "secret");
}

TEST_F(AccountsTest, SelectRenameAndServers) {
    const std::string alice = Text(login("1", "alice", "secret")["active"]);
    login("2", "bob", "pw");
    EXPECT_EQ(Text(call("accounts.select", Value{{"id", alice}})["active"]), alice);
    // An unknown identifier is refused before the open session is touched, unlike a sign-in that
    // fails at the provider.
    EXPECT_EQ(failure("accounts.select", Value{{"id", "nope"}}), "Compte introuvable.");
    EXPECT_TRUE(app->hasSession());

    // The label is measured after trimming, so three spaces count as 0 characters.
    EXPECT_EQ(failure("accounts.rename", Value{{"id", alice}, {"label", "   "}}),
              "Choisissez un nom de 1 à 80 caractères.");
    EXPECT_EQ(failure("accounts.rename", Value{{"id", "nope"}, {"label", "Salon"}}), "Compte introuvable.");
    const Value renamed = call("accounts.rename", Value{{"id", alice}, {"label", "Chambre"}});
    EXPECT_EQ(Text(entry(renamed, "alice")->operator[]("label")), "Chambre");
    // An account never renamed shows its range name and user name as its label.
    EXPECT_EQ(Text(entry(renamed, "bob")->operator[]("label")), "Gamme Argent · bob");

    const Value ranges = call("servers");
    ASSERT_TRUE(ranges["servers"].isList());
    // The range under maintenance is listed as well, hence three.
    EXPECT_EQ(ranges["servers"].list().size(), 3u);
    EXPECT_EQ(Text(ranges["servers"][0]["name"]), "Gamme Or");
}

}  // namespace
}  // namespace vornex
