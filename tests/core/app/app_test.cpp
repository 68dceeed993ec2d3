/*
 * Drives the App's methods against the fake panel and provider and checks the outcome in the
 * returned value or error text, in the session and in the vault. Where an account is needed, alice
 * signs in through the login method, which also records the id that later vault edits use. Those
 * edits go straight into the book, so reading them back through the App shows that it works from
 * the vault's current content. The expiry table needs no vault and calls the summary function
 * directly.
 */
#include "core/app/app.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "core/app/account_summary.hpp"
#include "core/app/catalog_fixture.hpp"
#include "core/provider/session.hpp"

namespace vornex {
namespace {

// Success gives an empty string here, unlike the fixture's failure(), which gives "(none)", so the
// tables can write "" for a method that must succeed.
std::string errorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "";
}

Profile account(std::string id, Value info = {}) {
    Profile profile;
    profile.id = std::move(id);
    profile.username = "alice";
    profile.config.serverName = "Gamme Or";
    profile.info = std::move(info);
    return profile;
}

// Accounts open through the login method against the fake provider.
class AppTest : public testing::AppAgainstFake {
protected:
    AppTest() : AppAgainstFake(testing::kCatalogScenario) {}

    // Signs alice in and answers her session.
    std::shared_ptr<Session> openAccount() {
        // Has to run before a test uses accountID, which is empty until then.
        accountID = Text(login("1", "alice", "pw")["active"]);
        return app->openSession();
    }
    std::string answer(std::string_view method) {
        return errorOf([&] { app->Handle(Context::Background(), method, Value::EmptyMap()); });
    }

    std::string accountID;
};

const std::string kNoAccount = "Choisissez un compte enregistré ou connectez-vous.";

// One table answers every name: an unknown one is unknown with or without an account, and the
// methods of the experience features require an open account first.
TEST_F(AppTest, DispatchNamesTheUnknownThenRequiresTheAccount) {
    struct Case {
        std::string method;
        std::string withoutAccount;
        std::string withAccount;
    } cases[] = {
        {"family.x", "Action inconnue.", "Action inconnue."},
        {"pair.nothing", "Action inconnue.", "Action inconnue."},
        {"reminders.", "Action inconnue.", "Action inconnue."},
        {"reminders.list", kNoAccount, ""},
        {"experience", kNoAccount, ""},
        {"experiencex", "Action inconnue.", "Action inconnue."},
        {"familyx", "Action inconnue.", "Action inconnue."},
        {"", "Action inconnue.", "Action inconnue."},
        {"Boot", "Action inconnue.", "Action inconnue."},
        {"boot ", "Action inconnue.", "Action inconnue."},
        {"boot", "", ""},
    };
    // This pass must come before the sign-in: on the same App, "experience" fails now for want of
    // an account and succeeds in the pass below, while "experiencex" stays unknown in both.
    for (const Case& c : cases) EXPECT_EQ(answer(c.method), c.withoutAccount) << "method " << c.method;
    openAccount();
    for (const Case& c : cases) EXPECT_EQ(answer(c.method), c.withAccount) << "method " << c.method;
}

TEST_F(AppTest, BootSummarisesAnEmptyVault) {
    Value summary = app->Handle(Context::Background(), "boot", Value::EmptyMap());
    EXPECT_EQ(
        EncodeJSON(summary),
        R"({"accounts":[],"active":"","family_name":"Principal","platform":"","saved_active":"","version":"1.0.0","version_code":1})");
}

TEST_F(AppTest, SummaryMarksTheOpenAccountAndReadsItsExpiry) {
    // A missing exp_date is unknown, but one present as null, "" or "0" means unlimited. The
    // number can survive an unknown state: "-5" still gives expires_at -5, while "soon" and 1.5
    // give 0.
    struct Case {
        std::string info;
        std::string state;
        std::int64_t expiresAt;
    } cases[] = {
        {"null", "unknown", 0},
        {R"({"user_info":[]})", "unknown", 0},
        {R"({"user_info":{}})", "unknown", 0},
        {R"({"user_info":{"exp_date":null}})", "unlimited", 0},
        {R"({"user_info":{"exp_date":""}})", "unlimited", 0},
        {R"({"user_info":{"exp_date":"0"}})", "unlimited", 0},
        {R"({"user_info":{"exp_date":"1767139200"}})", "dated", 1767139200},
        {R"({"user_info":{"exp_date":1767139200}})", "dated", 1767139200},
        {R"({"user_info":{"exp_date":"-5"}})", "unknown", -5},
        {R"({"user_info":{"exp_date":"soon"}})", "unknown", 0},
        {R"({"user_info":{"exp_date":1.5}})", "unknown", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.info);
        Value entry = Summary(account("x", ParseJSON(c.info)), false);
        EXPECT_EQ(Text(entry["expiry_state"]), c.state);
        EXPECT_EQ(Num(entry["expires_at"]), c.expiresAt);
    }

    // Expected first in the list, so index 0 below is this account and index 1 the one alice
    // opened. It carries no info, hence its unknown expiry.
    book->Change(Save(account("saved"), false));
    openAccount();
    book->Change(Rename(accountID, "Salon"));
    book->Change(Prefs(accountID, [](Preferences& prefs) {
        // The active id has to match a key in members for the name to be found: "m2" leads to
        // "Léa", which takes the place of "Principal".
        prefs.family =
            FamilyState{.active = "m2", .members = {}, .clock = 0, .revisions = {}, .baseline = {}};
        FamilyMember member;
        member.id = "m2";
        member.name = "Léa";
        prefs.family->members["m2"] = member;
    }));

    Value summary = app->Handle(Context::Background(), "boot", Value::EmptyMap());
    EXPECT_EQ(Text(summary["active"]), accountID);
    EXPECT_EQ(Text(summary["saved_active"]), accountID);
    EXPECT_EQ(Text(summary["family_name"]), "Léa");
    ASSERT_EQ(summary["accounts"].size(), 2u);
    EXPECT_EQ(
        EncodeJSON(summary["accounts"][0]),
        R"({"active":false,"expires_at":0,"expiry_state":"unknown","id":"saved","label":"Gamme Or · alice","server":"Gamme Or","username":"alice"})");
    EXPECT_EQ(Text(summary["accounts"][1]["label"]), "Salon");
    EXPECT_TRUE(summary["accounts"][1]["active"].boolean());
}

TEST_F(AppTest, OpenAccountWithoutFamilyStateIsPrincipal) {
    openAccount();
    EXPECT_EQ(Text(app->Handle(Context::Background(), "boot", Value::EmptyMap())["family_name"]),
              "Principal");
}

TEST_F(AppTest, CurrentProfileReadsTheVaultCopy) {
    EXPECT_EQ(errorOf([&] { app->currentProfile(); }), kNoAccount);
    openAccount();
    book->Change(Prefs(accountID, [](Preferences& prefs) { prefs.bufferMS = 3000; }));
    EXPECT_EQ(app->currentProfile().profile.prefs.bufferMS, 3000);
    // The session is still open after this removal, so the failure concerns the missing vault
    // entry and its message differs from the one before sign-in.
    book->Change(Remove(accountID));
    EXPECT_EQ(errorOf([&] { app->currentProfile(); }), "Compte introuvable.");
}

TEST_F(AppTest, StopSessionEndsTheSessionAndKeepsTheAccount) {
    // Holding the pointer keeps the session object alive after the App lets go of it, so its
    // lifetime can still be read.
    auto session = openAccount();
    ASSERT_TRUE(app->hasSession());
    app->stopSession();
    EXPECT_TRUE(session->lifetime.Done());
    EXPECT_FALSE(app->hasSession());
    EXPECT_EQ(errorOf([&] { app->openSession(); }), kNoAccount);
    EXPECT_TRUE(book->Profile(accountID).has_value());
    EXPECT_EQ(Text(app->Handle(Context::Background(), "boot", Value::EmptyMap())["active"]), "");
}

TEST_F(AppTest, CloseEndsTheSessionAndRemovesTheExternalPlaylist) {
    auto session = openAccount();
    // The temporary stream closes at the end of this statement, so the file is complete on disk
    // before Close runs.
    std::ofstream(folder / "Lecture-externe.m3u") << "#EXTM3U\n";
    app->Close();
    app.reset();  // closed once
    EXPECT_TRUE(session->lifetime.Done());
    EXPECT_FALSE(std::filesystem::exists(folder / "Lecture-externe.m3u"));
    EXPECT_TRUE(std::filesystem::exists(folder / "accounts.dat"));
}

// Nobody signs in here, yet the error is about the image and not about the missing account.
TEST_F(AppTest, UnregisteredArtworkIsNotFound) {
    EXPECT_EQ(errorOf([&] { app->Asset(Context::Background(), "abc"); }), "Image introuvable.");
}

}  // namespace
}  // namespace vornex
