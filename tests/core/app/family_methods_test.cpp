// family.list, family.create and family.select on the open account.
#include <gtest/gtest.h>

#include "core/app/playback_fixture.hpp"
#include "core/playback/player.hpp"
#include "core/store/family.hpp"

namespace vornex::testing {
namespace {

constexpr const char* kBadMember = "Nom invalide ou limite de 8 profils atteinte.";
constexpr const char* kBadPin = "Code PIN : 4 à 8 chiffres.";
constexpr const char* kWrongPin = "Code PIN du profil incorrect.";
constexpr const char* kBlocked = "Patientez une minute avant de réessayer.";

class FamilyMethods : public PlaybackAppTest {
protected:
    // The id of the new member named `name`.
    std::string create(const std::string& name, const std::string& pin = "") {
        // The new id is looked up by name, because the answer holds the whole member list in name
        // order and the new one can be anywhere in it. The name has to match as stored, so one
        // with outer spaces would not be found here.
        const Value list = call("family.create", Value{{"name", name}, {"pin", pin}});
        for (const Value& member : list["members"].list())
            if (Text(member["name"]) == name) return Text(member["id"]);
        ADD_FAILURE() << "no member " << name;
        return "";
    }
    // Gives the error text of the selection, or "(none)" when it succeeded.
    std::string select(const std::string& id, const std::string& pin = "") {
        return failure("family.select", Value{{"id", id}, {"pin", pin}});
    }
};

TEST_F(FamilyMethods, ListsMembersByNameWithoutTheirPinHashes) {
    EXPECT_EQ(EncodeJSON(call("family.list")),
              R"({"active":"00000000000000000000000000000000","members":[{"id":"00000000000000000000000000000000","name":"Principal","pin":false}]})");
    // Created in reverse order, so that Alex in front and Zoé behind Principal can only come from
    // sorting by name.
    create("Zoé", "1234");
    call("family.create", Value{{"name", "  Alex  "}});
    const Value list = call("family.list");
    ASSERT_EQ(list["members"].size(), 3u);
    EXPECT_EQ(Text(list["members"][0]["name"]), "Alex");
    EXPECT_FALSE(Flag(list["members"][0]["pin"]));
    EXPECT_EQ(Text(list["members"][2]["name"]), "Zoé");
    EXPECT_TRUE(Flag(list["members"][2]["pin"]));
    // The underscore matters: each member has a plain "pin" flag, which is allowed, while keys
    // that start with "pin_" must not leave the store.
    EXPECT_EQ(EncodeJSON(list).find("pin_"), std::string::npos);
}

TEST_F(FamilyMethods, CreateChecksNameAndPin) {
    // 40 characters but 41 bytes, as "é" takes two in UTF-8. It is accepted and one more letter is
    // not, so the limit of 40 counts characters.
    const std::string forty = "é" + std::string(39, 'a');
    struct Case {
        std::string name, pin, error;
    };
    // The PIN rows sit on both sides of each bound: 3 and 9 digits fail, 4 and 8 pass. Three rows
    // succeed and leave their members behind, which the count after the loop relies on.
    const Case cases[] = {
        {forty, "", "(none)"},          {forty + "a", "", kBadMember}, {"", "", kBadMember},
        {"   ", "", kBadMember},        {"Trois", "123", kBadPin},     {"Neuf", "123456789", kBadPin},
        {"Lettre", "12a4", kBadPin},    {"Huit", "12345678", "(none)"}, {"Quatre", "0000", "(none)"},
    };
    for (const Case& test : cases)
        EXPECT_EQ(failure("family.create", Value{{"name", test.name}, {"pin", test.pin}}), test.error)
            << test.name << " / " << test.pin;
    // Principal, the three members accepted above and these four make 8, the limit, so the next
    // valid name is refused.
    for (int i = 0; i < 4; ++i) create("Membre " + std::to_string(i));
    EXPECT_EQ(call("family.list")["members"].size(), 8u);
    EXPECT_EQ(failure("family.create", Value{{"name", "Neuvième"}}), kBadMember);
}

TEST_F(FamilyMethods, FiveWrongPinsBlockEverySelectionForAMinute) {
    const std::string locked = create("Léa", "2468");
    const std::string open = create("Tom");
    for (int attempt = 1; attempt <= 4; ++attempt) EXPECT_EQ(select(locked, "0000"), kWrongPin);
    EXPECT_EQ(select(locked, "2468"), "(none)") << "the fourth wrong PIN does not block";
    EXPECT_EQ(select(kPrincipalMemberID), "(none)");
    // The success counted from zero again: four more are not enough.
    for (int attempt = 1; attempt <= 4; ++attempt) EXPECT_EQ(select(locked, "1111"), kWrongPin);
    // The fifth wrong PIN still gets the ordinary answer; the block shows from the next call on,
    // where even the right PIN is refused.
    EXPECT_EQ(select(locked, "1111"), kWrongPin);
    EXPECT_EQ(select(locked, "2468"), kBlocked);
    EXPECT_EQ(select(open), kBlocked) << "a member without PIN waits too";
    // Moves the app's clock just past the minute instead of waiting for it.
    clockShift = std::chrono::seconds(61);
    EXPECT_EQ(select(locked, "2468"), "(none)");
    // Asked only now, because during the block the answer would be the one about waiting, whatever
    // the id.
    EXPECT_EQ(select("ffffffffffffffffffffffffffffffff"), "Profil introuvable.");
}

TEST_F(FamilyMethods, SelectStopsPlaybackAndSwapsPreferences) {
    changePrefs([](Preferences& p) { p.favorites["movie:501"] = Media{.id = "501", .name = "Le Convoi", .kind = "movie"}; });
    call("parental.save", Value{{"pin", "9999"}, {"protected", ValueList{"movie"}}});
    // The unlock lets both the creation of a member and the protected movie through; its loss is
    // what the last check of this test looks for.
    call("parental.unlock", Value{{"pin", "9999"}});
    const std::string child = create("Léa");
    playMovie("501");
    // Gives the player a position worth saving, so the switch has a resume point to store before
    // the preferences change hands.
    player->SetState(PlayerState{.Playing = true, .Time = 60000, .Length = 130000});
    const int stopsBefore = player->Stops();

    const Value list = call("family.select", Value{{"id", child}});
    EXPECT_EQ(Text(list["active"]), child);
    EXPECT_GT(player->Stops(), stopsBefore);
    // The new member starts with nothing of the principal's; the resume point went to the principal.
    EXPECT_TRUE(prefs().favorites.empty());
    EXPECT_TRUE(prefs().resumes.empty());
    EXPECT_EQ(Text(call("boot")["family_name"]), "Léa");

    call("family.select", Value{{"id", kPrincipalMemberID}});
    EXPECT_EQ(prefs().favorites.count("movie:501"), 1u);
    // The position was saved under the member who was watching: had the swap come before the stop,
    // it would have landed in Léa's preferences.
    EXPECT_EQ(prefs().resumes.at("movie:501").position, 60000);
    // The unlock made before the switch is gone.
    EXPECT_EQ(failure("play", Value{{"kind", "movie"}, {"id", "501"}}), "PIN_REQUIRED");
}

TEST_F(FamilyMethods, CreateIsAnAccountSettingBehindTheParentalPin) {
    // Only live is protected and nothing is unlocked, so the refusal below comes from the PIN
    // being set, not from the section it covers.
    call("parental.save", Value{{"pin", "9999"}, {"protected", ValueList{"live"}}});
    EXPECT_EQ(failure("family.create", Value{{"name", "Léa"}}), "PIN_REQUIRED");
}

TEST_F(FamilyMethods, EveryMethodNeedsAnOpenAccount) {
    call("logout");
    // Only the fact of a refusal is checked, so these calls can do without the arguments that each
    // would need on an open account.
    for (const char* method : {"family.list", "family.create", "family.select", "sync"})
        EXPECT_NE(failure(method, Value{{"name", "x"}}), "(none)") << method;
}

}  // namespace
}  // namespace vornex::testing
