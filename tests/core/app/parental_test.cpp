/*
 * Tests the parental lock: a PIN kept as salt and hash in the account's preferences, the sections
 * it protects, a timed unlock and a block after repeated wrong PINs. Tests usually begin with
 * open(), which signs in and replaces the stored preferences. They then read answers as text
 * through outcome() for named calls and guard() for a section check, where empty means success.
 * The App reads its time from the fixture's clock, so minutes pass by changing one field, and
 * stored() shows what a save left in the book.
 */
#include "core/app/parental.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <vector>

#include "core/app/app.hpp"
#include "core/app/catalog_fixture.hpp"

namespace vornex {
namespace {

using namespace std::chrono_literals;

const std::string kNoAccount = "Choisissez un compte enregistré ou connectez-vous.";
const std::string kWrongPin = "Code parental incorrect.";
const std::string kBlocked = "Trop de tentatives. Réessayez dans une minute.";
const std::string kInvalidPin = "Choisissez un code de 4 à 8 chiffres.";

// Signed in to the fake provider through the login method, on a wall clock the test moves.
class ParentalTest : public testing::AppAgainstFake {
protected:
    ParentalTest() : AppAgainstFake(testing::kCatalogScenario) {}

    void SetUp() override {
        AppAgainstFake::SetUp();
        // A skip in the base SetUp returns from that function alone, so this one has to stop as
        // well before it uses the fake provider.
        if (IsSkipped()) return;
        // The clock reads the field on each call, so moving now takes effect at once in the
        // running App.
        app = std::make_unique<App>(*book, NewClient(fake->PanelURL()), nullptr,
                                    AppTimings{.wallClock = [this] { return now; }});
    }

    // Opens alice afresh (a new sign-in resets the unlock and the failure count) with `prefs`.
    void open(Preferences prefs = {}) {
        app->stopSession();  // a PIN of the open account would guard the login itself
        accountID = Text(login("1", "alice", "pw")["active"]);
        // Saving keeps the stored preferences of a known account: replace them explicitly.
        book->Change(Prefs(accountID, [&](Preferences& stored) { stored = prefs; }));
    }

    // The error text of a call, empty when it succeeded.
    std::string outcome(std::string_view method, Value args = Value::EmptyMap()) {
        try {
            call(method, args);
        } catch (const std::exception& error) {
            return error.what();
        }
        return "";
    }
    // Asks the App directly rather than through a named call, so the section rule is tested by
    // itself.
    std::string guard(std::string_view section) {
        try {
            app->Guard(section);
        } catch (const std::exception& error) {
            return error.what();
        }
        return "";
    }
    // Reads the book and not the App, so it shows what was really saved.
    Preferences stored() { return book->Profile(accountID)->prefs; }

    std::string accountID;
    std::chrono::system_clock::time_point now =
        std::chrono::system_clock::time_point(std::chrono::seconds(1'750'000'000));
};

// Builds the preferences without parental.save, so a test can start with PIN 1234 set and locked.
// The hash has to be made with the very salt stored beside it.
Preferences withPin(std::initializer_list<std::string> sections) {
    Preferences prefs;
    prefs.pinSalt = "00112233445566778899aabbccddeeff";
    prefs.pinHash = pinHash("1234", prefs.pinSalt);
    for (const auto& section : sections) prefs.protectedSections[section] = true;
    return prefs;
}

TEST(PinHash, IteratesHmacOverTheSaltTextKeyedWithThePin) {
    // Reference value computed independently: 150,000 rounds of HMAC-SHA-256, key "1234".
    EXPECT_EQ(pinHash("1234", "00112233445566778899aabbccddeeff"),
              "c9F6IUpf4Vwt3oR27G95l/JKXbbhcamvlHZMF/cLQOg=");
}

TEST_F(ParentalTest, GuardFollowsThePinAndTheProtectedSections) {
    // Without a PIN nothing is asked, whatever is protected. With one, "account" is guarded as
    // soon as a section is protected: {"movie"} makes it ask, an empty list does not. An unknown
    // section is an error in both situations.
    struct Case {
        bool pin;
        std::vector<std::string> protectedSections;
        std::string section;
        std::string expected;
    } cases[] = {
        {false, {"movie", "live"}, "movie", ""},
        {false, {"movie", "live"}, "account", ""},
        {true, {"movie"}, "live", ""},
        {true, {"movie"}, "movie", "PIN_REQUIRED"},
        {true, {"movie"}, "account", "PIN_REQUIRED"},
        {true, {"movie"}, "series", ""},
        {true, {}, "account", ""},
        {true, {}, "replay", ""},
        {true, {"movie"}, "favorites", "Rubrique invalide."},
        {false, {}, "", "Rubrique invalide."},
    };
    for (const Case& c : cases) {
        Preferences prefs;
        // No PIN is entered in this test, so a non-empty hash is enough to count as set.
        if (c.pin) prefs.pinHash = "set";
        for (const auto& section : c.protectedSections) prefs.protectedSections[section] = true;
        open(prefs);
        EXPECT_EQ(guard(c.section), c.expected) << "section " << c.section << " pin " << c.pin;
    }
}

TEST_F(ParentalTest, EverythingNeedsAnOpenAccount) {
    EXPECT_EQ(guard("live"), kNoAccount);
    // The section name is checked before the account, so this error wins even when signed out.
    EXPECT_EQ(guard("favorites"), "Rubrique invalide.");
    EXPECT_EQ(outcome("parental.lock"), kNoAccount);
    EXPECT_EQ(outcome("parental.unlock", Value{{"pin", "1234"}}), kNoAccount);
    EXPECT_EQ(outcome("parental.save", Value{{"pin", "1234"}}), kNoAccount);
}

TEST_F(ParentalTest, RightPinUnlocksEverythingForFifteenMinutes) {
    open(withPin({"movie", "live"}));
    ASSERT_EQ(outcome("parental.unlock", Value{{"pin", "1234"}}), "");
    EXPECT_EQ(guard("movie"), "");
    EXPECT_EQ(guard("account"), "");
    // The unlock lasts 900 seconds, end excluded: it holds at 899 and is gone at 900. The
    // successful check at 899 does not prolong it.
    now += 899s;
    EXPECT_EQ(guard("live"), "");
    now += 1s;
    EXPECT_EQ(guard("live"), "PIN_REQUIRED");

    ASSERT_EQ(outcome("parental.unlock", Value{{"pin", "1234"}}), "");
    ASSERT_EQ(outcome("parental.lock"), "");
    EXPECT_EQ(guard("movie"), "PIN_REQUIRED");
}

TEST_F(ParentalTest, FiveWrongPinsBlockEntryForAMinute) {
    open(withPin({"movie"}));
    for (int attempt = 1; attempt <= 5; ++attempt)
        EXPECT_EQ(outcome("parental.unlock", Value{{"pin", "0000"}}), kWrongPin) << "attempt " << attempt;
    // The fifth wrong PIN still gets the ordinary answer; from the sixth entry on even the right
    // one is refused.
    EXPECT_EQ(outcome("parental.unlock", Value{{"pin", "1234"}}), kBlocked);
    // The block holds at 59 seconds and ends at 60. The entry tried in between does not start the
    // minute again.
    now += 59s;
    EXPECT_EQ(outcome("parental.unlock", Value{{"pin", "1234"}}), kBlocked);
    EXPECT_EQ(guard("movie"), "PIN_REQUIRED");
    now += 1s;
    EXPECT_EQ(outcome("parental.unlock", Value{{"pin", "1234"}}), "");
    EXPECT_EQ(guard("movie"), "");
}

TEST_F(ParentalTest, WrongPinsEnteredAtOnceEachCount) {
    struct Case {
        // The expected count is what remains of five, or the number entered together if that is
        // smaller: after 3, two of 2; after 0, five of 6; after 4, one of 2.
        int before;  // wrong PINs entered one by one first
        int together;
        int wrong;  // answers "Code parental incorrect." among those entered together
    } cases[] = {
        {3, 2, 2},  // the two reach five: blocked
        {0, 6, 5},  // the one beyond five is refused
        {4, 2, 1},  // the first settled blocks the other
    };
    for (const Case& c : cases) {
        open(withPin({"movie"}));
        now += 61s;  // past the block of the previous case
        for (int attempt = 0; attempt < c.before; ++attempt)
            ASSERT_EQ(outcome("parental.unlock", Value{{"pin", "0000"}}), kWrongPin);
        std::vector<std::future<std::string>> attempts;
        // launch::async forces real threads; a deferred task would wait for get() and the entries
        // would run one after another.
        for (int attempt = 0; attempt < c.together; ++attempt)
            attempts.push_back(std::async(std::launch::async, [this] {
                return outcome("parental.unlock", Value{{"pin", "0000"}});
            }));
        int wrong = 0;
        for (auto& attempt : attempts) {
            const std::string answer = attempt.get();
            EXPECT_TRUE(answer == kWrongPin || answer == kBlocked) << answer;
            // Adds one for a wrong-PIN answer. Which thread is refused varies from run to run, so
            // the answers are counted and not matched by position.
            wrong += answer == kWrongPin;
        }
        EXPECT_EQ(wrong, c.wrong) << "after " << c.before << ", " << c.together << " together";
        // If two entries at once were counted as one, the total would stay below five and this
        // right PIN would unlock.
        EXPECT_EQ(outcome("parental.unlock", Value{{"pin", "1234"}}), kBlocked)
            << "after " << c.before << ", " << c.together << " together";
    }
}

TEST_F(ParentalTest, ARightPinResetsTheFailureCount) {
    open(withPin({"movie"}));
    // Four failures are one short of the block. Had the right PIN not cleared them, the wrong one
    // below would be the fifth and the last unlock would be refused.
    for (int attempt = 0; attempt < 4; ++attempt) outcome("parental.unlock", Value{{"pin", "9999"}});
    ASSERT_EQ(outcome("parental.unlock", Value{{"pin", "1234"}}), "");
    ASSERT_EQ(outcome("parental.lock"), "");
    EXPECT_EQ(outcome("parental.unlock", Value{{"pin", "9999"}}), kWrongPin);
    EXPECT_EQ(outcome("parental.unlock", Value{{"pin", "1234"}}), "");
}

TEST_F(ParentalTest, WithoutPinAnyInputUnlocksAndSavingNeedsNoUnlock) {
    open();
    EXPECT_EQ(outcome("parental.unlock", Value{{"pin", "anything"}}), "");
    ASSERT_EQ(outcome("parental.lock"), "");
    // Eight digits is the longest PIN accepted, and no unlock is needed because none was set
    // before.
    EXPECT_EQ(outcome("parental.save", Value{{"pin", "12345678"}, {"protected", ValueList{"series"}}}), "");
    EXPECT_EQ(stored().protectedSections, (TextMap<bool>{{"series", true}}));
}

TEST_F(ParentalTest, SaveChecksThePinFormat) {
    open();
    // Three digits, a letter, nine digits, nothing, and a leading space, which is not trimmed
    // away.
    for (const char* pin : {"123", "12a4", "123456789", "", " 1234"})
        EXPECT_EQ(outcome("parental.save", Value{{"pin", pin}}), kInvalidPin) << "pin '" << pin << "'";
    EXPECT_TRUE(stored().pinHash.empty());
}

TEST_F(ParentalTest, SaveKeepsOnlyKnownContentSectionsAndLocksAgain) {
    open();
    // Entries that are not content sections are dropped without an error: "account" is guarded by
    // its own rule, "Movie" differs in case, and 5 is no text. Just "movie" remains.
    Value args{{"pin", "4321"}, {"protected", ValueList{"movie", "account", "favorites", 5, "Movie"}}};
    ASSERT_EQ(outcome("parental.save", args), "");
    const Preferences prefs = stored();
    EXPECT_EQ(prefs.protectedSections, (TextMap<bool>{{"movie", true}}));
    EXPECT_EQ(prefs.pinSalt.size(), 32u);
    EXPECT_EQ(prefs.pinHash, pinHash("4321", prefs.pinSalt));

    // A PIN is set now: changing it needs the unlock, and saving locks again.
    EXPECT_EQ(outcome("parental.save", Value{{"pin", "1111"}}), "PIN_REQUIRED");
    ASSERT_EQ(outcome("parental.unlock", Value{{"pin", "4321"}}), "");
    ASSERT_EQ(outcome("parental.save", Value{{"pin", "1111"}, {"protected", "movie"}}), "");
    EXPECT_TRUE(stored().protectedSections.empty());  // not a list: nothing protected
    // With no section protected the account guard lets the call pass, yet the save below still
    // asks for the PIN: saving depends on a PIN being set, not on that guard.
    EXPECT_EQ(guard("account"), "");
    EXPECT_EQ(outcome("parental.save", Value{{"disable", true}}), "PIN_REQUIRED");
}

TEST_F(ParentalTest, TwoSavesOfOnePinDifferInSaltAndHash) {
    open();
    ASSERT_EQ(outcome("parental.save", Value{{"pin", "2468"}}), "");
    const Preferences first = stored();
    // The first save locked the settings again, so the second needs an unlock even with the same
    // PIN.
    ASSERT_EQ(outcome("parental.unlock", Value{{"pin", "2468"}}), "");
    ASSERT_EQ(outcome("parental.save", Value{{"pin", "2468"}}), "");
    const Preferences second = stored();
    EXPECT_NE(first.pinSalt, second.pinSalt);
    EXPECT_NE(first.pinHash, second.pinHash);
}

TEST_F(ParentalTest, DisableRemovesThePinAndTheSections) {
    open(withPin({"movie", "series"}));
    ASSERT_EQ(outcome("parental.unlock", Value{{"pin", "1234"}}), "");
    // The text "1" counts as true here, and no new PIN has to be sent along.
    ASSERT_EQ(outcome("parental.save", Value{{"disable", "1"}}), "");
    const Preferences prefs = stored();
    EXPECT_TRUE(prefs.pinHash.empty());
    EXPECT_TRUE(prefs.pinSalt.empty());
    EXPECT_TRUE(prefs.protectedSections.empty());
}

TEST_F(ParentalTest, AccountMethodsAskForThePinOnlyWhileAnAccountIsOpen) {
    // Signed out, the call may end in some other way; what matters is that it does not ask for a
    // PIN.
    EXPECT_NE(outcome("logout"), "PIN_REQUIRED");
    open(withPin({"live"}));
    EXPECT_EQ(outcome("logout"), "PIN_REQUIRED");
    EXPECT_EQ(outcome("accounts.rename", Value{{"id", accountID}, {"label", "Salon"}}), "PIN_REQUIRED");
    // The label is still empty, so the refusal came before anything was written.
    EXPECT_EQ(book->Profile(accountID)->label, "");
    // The boot call stays available while locked.
    EXPECT_EQ(outcome("boot"), "");
}

}  // namespace
}  // namespace vornex
