/*
 * Checks the calls that read and change an account's preferences, along with contact and the
 * panel's options and notices. Tests plant values with changePrefs, make a call, then compare its
 * answer or what prefs returns. The fake server's request log, emptied with ClearRequests, shows
 * whether a call went out to the server or was answered from what the App already holds.
 */
#include <gtest/gtest.h>

#include "core/app/catalog_fixture.hpp"

namespace vornex {
namespace {

using PreferenceMethods = testing::CatalogAppTest;
constexpr const char* kNoAccount = "Choisissez un compte enregistré ou connectez-vous.";

TEST_F(PreferenceMethods, SettingsOfAnAccountThatNeverSavedAny) {
    const Value settings = call("settings");
    EXPECT_FALSE(Flag(settings["compatibility"]));
    // An account without a saved buffer length reports 0.
    EXPECT_EQ(Num(settings["buffer_ms"]), 0);
    // autoNext is optional in the preferences, and an unset one reads as true, while an unset
    // compatibility reads as false.
    EXPECT_TRUE(Flag(settings["auto_next"]));
    EXPECT_FALSE(Flag(settings["pin"]));
    EXPECT_TRUE(settings["protected"].isNull());
    EXPECT_TRUE(settings["hidden"].isNull());
    EXPECT_EQ(Text(settings["profile"]["id"]), accountID);
    EXPECT_TRUE(Flag(settings["profile"]["active"]));
}

TEST_F(PreferenceMethods, SaveChangesOnlyWhatItIsGiven) {
    changePrefs([](Preferences& p) { p.compatibility = true; });
    EXPECT_TRUE(Flag(call("settings.save", Value{{"auto_next", false}})["ok"]));
    EXPECT_EQ(prefs().autoNext, std::optional<bool>(false));
    EXPECT_TRUE(prefs().compatibility);

    // A false value is stored as an entry of its own rather than removing the key, as the map
    // compared below shows.
    call("settings.save", Value{{"kind", "live"}, {"folder", "7"}, {"hidden", false}});
    // Ids that are not whole numbers are dropped and the others keep their order as text: "abc",
    // the empty text and "12a" go, the number 1 becomes "1", and "3", "1" remain.
    call("settings.save", Value{{"kind", "movie"}, {"order", ValueList{"3", "abc", 1, "", "12a"}}});
    // An order that is not a list is stored as an empty order instead of being refused.
    call("settings.save", Value{{"kind", "series"}, {"order", "3"}});
    // Flags also arrive as the texts "0" and "1", and one call can change a setting and a folder
    // together.
    call("settings.save", Value{{"compatibility", "0"}, {"kind", "live"}, {"folder", "8"}, {"hidden", "1"}});
    const Preferences saved = prefs();
    EXPECT_EQ(saved.hidden, (TextMap<bool>{{"live:7", false}, {"live:8", true}}));
    EXPECT_EQ(saved.folderOrder.at("movie"), (std::vector<std::string>{"3", "1"}));
    EXPECT_TRUE(saved.folderOrder.at("series").empty());
    EXPECT_FALSE(saved.compatibility);
    EXPECT_EQ(EncodeJSON(call("settings")["hidden"]), R"({"live:7":false,"live:8":true})");
}

TEST_F(PreferenceMethods, ClearEmptiesTheCatalogueOrTheResumePoints) {
    changePrefs([](Preferences& p) { p.resumes["movie:20"] = Resume{1000, 5000, 1}; });
    call("catalog", Value{{"kind", "movie"}});
    fake->ClearRequests();
    // The target "history" is answered with ok but touches neither store: the list is still served
    // without a request, and the resume point remains.
    EXPECT_TRUE(Flag(call("settings.clear", Value{{"target", "history"}})["ok"]));
    call("catalog", Value{{"kind", "movie"}});
    EXPECT_TRUE(fake->Requests("/prov").empty());
    EXPECT_EQ(prefs().resumes.size(), 1u);

    call("settings.clear", Value{{"target", "catalog"}});
    call("catalog", Value{{"kind", "movie"}});
    // After the catalogue is cleared, the list has to be fetched again, which takes exactly one
    // request.
    EXPECT_EQ(fake->Requests("/prov").size(), 1u);
    call("settings.clear", Value{{"target", "resumes"}});
    EXPECT_TRUE(prefs().resumes.empty());
}

TEST_F(PreferenceMethods, FavoriteTogglesAndNeedsAKnownItem) {
    EXPECT_EQ(failure("favorite", Value{{"kind", "movie"}, {"id", "20"}}),
              "Actualisez ce dossier puis réessayez.");
    // The list must be loaded first, because the favourite is stored with the item's name and not
    // just its id.
    call("catalog", Value{{"kind", "movie"}});
    EXPECT_TRUE(Flag(call("favorite", Value{{"kind", "movie"}, {"id", "20"}})["favorite"]));
    EXPECT_EQ(prefs().favorites.at("movie:20").name, "Film");
    EXPECT_FALSE(Flag(call("favorite", Value{{"kind", "movie"}, {"id", "20"}})["favorite"]));
    EXPECT_FALSE(prefs().favorites.contains("movie:20"));

    // A recent item is found without any list.
    Media recent;
    recent.id = "77";
    recent.kind = "series";
    recent.name = "Série";
    changePrefs([&](Preferences& p) { p.recents.push_back(recent); });
    EXPECT_TRUE(Flag(call("favorite", Value{{"kind", "series"}, {"id", "77"}})["favorite"]));
}

TEST_F(PreferenceMethods, LastChannelIsFiledForLaterLookups) {
    EXPECT_TRUE(call("last").isNull());
    Media channel;
    channel.id = "555";
    channel.kind = "live";
    channel.name = "Chaîne";
    channel.cover = fake->Base() + "/img/logo/555.png";
    changePrefs([&](Preferences& p) { p.lastChannel = channel; });
    // This call must come before the favorite below: it files the channel where the look-up can
    // find it, as no live list has been loaded.
    const Value last = call("last");
    EXPECT_EQ(Text(last["id"]), "555");
    // The answer carries a local /art/ path in place of the provider's address that was stored as
    // the cover.
    EXPECT_TRUE(Text(last["image"]).starts_with("/art/"));
    // The look-up now finds it before the live lists are loaded.
    EXPECT_TRUE(Flag(call("favorite", Value{{"kind", "live"}, {"id", "555"}})["favorite"]));
}

TEST_F(PreferenceMethods, ContactOpensTheLinkThroughTheHost) {
    EXPECT_EQ(failure("contact"), "Aucune application ne peut ouvrir Telegram.");
    std::string opened;
    host.External = [&](const std::string& address) { opened = address; };
    // The App is built again so that it takes up the changed host, and the new App needs its own
    // sign-in.
    buildApp();
    signIn("alice");
    EXPECT_TRUE(call("contact").isNull());
    EXPECT_EQ(opened, LoadSettings().contactURL);
    host.External = [](const std::string&) { throw Error("Ouverture refusée."); };
    buildApp();
    signIn("alice");
    // The text of an Error thrown by the host reaches the caller unchanged.
    EXPECT_EQ(failure("contact"), "Ouverture refusée.");
}

TEST_F(PreferenceMethods, PanelPassThroughsNeedNoAccount) {
    call("logout");
    EXPECT_EQ(failure("settings"), kNoAccount);
    EXPECT_EQ(failure("settings.save", Value{{"auto_next", true}}), kNoAccount);
    EXPECT_EQ(failure("last"), kNoAccount);
    fake->ClearRequests();
    EXPECT_EQ(EncodeJSON(call("options")), R"({"update":{"version":"1.0.0"}})");
    EXPECT_EQ(EncodeJSON(call("notices")), R"({"notices":[{"id":"n1","text":"Bonjour"}]})");
    const auto calls = fake->Requests("/VORNEX");
    // The count is asserted before calls[0] is read, since indexing an empty log would be
    // undefined behaviour. The first entry belongs to options, which was called first.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(Text(ParseJSON(calls[0].body)["platform"]), "windows");
    EXPECT_FALSE(calls[0].Header("Authorization"));
}

}  // namespace
}  // namespace vornex
