/*
 * Checks how the stored records turn into values and back. ToValue must write a fixed set of keys
 * for an empty record and add the optional ones only when they are set. FromValue must restore
 * what was written and throw RecordError on a wrong type, never convert it.
 */
#include "core/store/records.hpp"

#include <gtest/gtest.h>

namespace vornex {
namespace {

// Lists the keys in the map's own order, so the expected lists below are sorted and a missing or
// additional key fails the comparison.
std::vector<std::string> keysOf(const Value& object) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : object.map()) keys.push_back(key);
    return keys;
}

using Keys = std::vector<std::string>;

TEST(RecordsTest, EmptyRecordsWriteOnlyTheirAlwaysPresentKeys) {
    EXPECT_EQ(keysOf(ToValue(Vault{})), (Keys{"active", "profiles", "schema"}));
    EXPECT_EQ(keysOf(ToValue(Profile{})),
              (Keys{"agent", "config", "id", "info", "password", "prefs", "username"}));
    EXPECT_EQ(keysOf(ToValue(Config{})),
              (Keys{"client_token", "custom_user_agent", "maintenance", "route_revision", "server_id",
                    "server_name", "url", "user_agent"}));
    EXPECT_EQ(keysOf(ToValue(Preferences{})), (Keys{"compatibility"}));
    EXPECT_EQ(keysOf(ToValue(Media{})), (Keys{"categories", "id", "kind", "name"}));
    EXPECT_EQ(keysOf(ToValue(FamilyMember{})), (Keys{"id", "name", "prefs"}));
    // Absent preferences are written as an explicit null; the key itself stays.
    EXPECT_TRUE(ToValue(FamilyMember{})["prefs"].isNull());
    EXPECT_EQ(Num(ToValue(Vault{})["schema"]), 1);
}

TEST(RecordsTest, FilledPreferencesRoundTripWithTheirJSONNames) {
    Preferences prefs;
    prefs.family =
        FamilyState{.active = "m1", .members = {}, .clock = 3, .revisions = {{"k", 2}}, .baseline = {}};
    prefs.family->members["m1"] =
        FamilyMember{.id = "m1", .name = "Léa", .pinSalt = "", .pinHash = "", .prefs = Preferences{}};
    prefs.bufferMS = 1500;
    prefs.autoNext = false;
    prefs.hidden["live:3"] = true;
    prefs.folderOrder["movie"] = {"4", "2"};
    prefs.favorites["live:9"] = Media{.id = "9", .name = "Canal", .kind = "live", .archive = 7};
    prefs.lastChannel = Media{.id = "9", .name = "Canal", .kind = "live"};
    prefs.resumes["movie:5"] = Resume{.position = 60000, .length = 90000, .at = 1700000000};
    prefs.protectedSections["movie"] = true;
    prefs.watched["movie:5"] = Value(true);
    prefs.reminders.push_back(Value{{"id", "r1"}});

    Value encoded = clone(ToValue(prefs));
    // Eleven fields were set above; the twelfth key, compatibility, is written even for empty
    // preferences.
    EXPECT_EQ(keysOf(encoded),
              (Keys{"auto_next", "buffer_ms", "compatibility", "family", "favorites", "folder_order",
                    "hidden", "last_channel", "protected", "reminders", "resumes", "watched"}));
    EXPECT_EQ(encoded["auto_next"], Value(false));  // false is a choice, not an absence
    EXPECT_EQ(Num(encoded["favorites"]["live:9"]["archive"]), 7);

    Preferences decoded = FromValue<Preferences>(encoded);
    ASSERT_TRUE(decoded.autoNext.has_value());
    EXPECT_FALSE(*decoded.autoNext);
    ASSERT_TRUE(decoded.family.has_value());
    EXPECT_EQ(decoded.family->members.at("m1").name, "Léa");
    ASSERT_TRUE(decoded.family->members.at("m1").prefs.has_value());
    EXPECT_EQ(decoded.resumes.at("movie:5").length, 90000);
    EXPECT_EQ(decoded.folderOrder.at("movie"), (std::vector<std::string>{"4", "2"}));
    EXPECT_EQ(decoded.lastChannel->name, "Canal");
    // Comparing the whole texts also covers the fields not checked one by one, such as hidden,
    // protected and reminders.
    EXPECT_EQ(EncodeJSON(ToValue(decoded)), EncodeJSON(encoded));

    // Without the key the choice stays unset, which keeps "never chosen" apart from the false
    // decoded above.
    EXPECT_FALSE(FromValue<Preferences>(Value::EmptyMap()).autoNext.has_value());
}

TEST(RecordsTest, WrongTypesAreRefused) {
    // Each text has a single wrong field: a number for a text, a text for a list, a text for a
    // flag.
    for (const char* json :
         {R"({"server_id":7})", R"({"fallback_urls":"a"})", R"({"custom_user_agent":"yes"})"}) {
        SCOPED_TRACE(json);
        EXPECT_THROW(FromValue<Config>(ParseJSON(json)), RecordError);
    }
    // A fraction is refused for a whole number of milliseconds, not cut down to 2.
    EXPECT_THROW(FromValue<Preferences>(ParseJSON(R"({"buffer_ms":2.5})")), RecordError);
}

}  // namespace
}  // namespace vornex
