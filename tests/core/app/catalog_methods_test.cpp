/*
 * Checks folders, catalogue pages, favourites, actor search and artwork as the page sees them,
 * with an account already signed in when a test starts. The tests change settings or favourites
 * through the App's own methods, then list again and compare ids, names and flags. Where it
 * matters whether something was fetched, they clear the fake's request log first and count what
 * arrives afterwards. Artwork takes two steps: an address and agent are registered in the open
 * account's scope, which yields a local path, and the end of that path is then asked for as an
 * asset.
 */
#include <gtest/gtest.h>

#include "core/app/catalog_fixture.hpp"
#include "core/support/error_of.hpp"

namespace vornex {
namespace {

using CatalogMethods = testing::CatalogAppTest;

// Values are compared as text, so a flag comes out as "true" or "false" and a numeric id could be
// matched like a string.
std::vector<std::string> field(const Value& list, std::string_view key) {
    std::vector<std::string> out;
    for (const Value& element : list.list()) out.push_back(Text(element[key]));
    return out;
}

Value page(const Value& result) {
    return result["items"];
}

TEST_F(CatalogMethods, FoldersCarryHiddenFlagsInTheUsersOrder) {
    call("settings.save", Value{{"kind", "live"}, {"folder", "2"}, {"hidden", true}});
    // "abc" is no folder and is dropped from the order; folder 2 is not named in it and follows
    // those that are, giving 3, 1, 2. Being hidden does not take it out of this list, it only sets
    // its flag.
    call("settings.save", Value{{"kind", "live"}, {"order", ValueList{"3", "abc", "1"}}});
    const Value folders = call("folders");  // live by default
    EXPECT_EQ(field(folders, "id"), (std::vector<std::string>{"3", "1", "2"}));
    EXPECT_EQ(field(folders, "hidden"), (std::vector<std::string>{"false", "false", "true"}));
    EXPECT_EQ(field(call("folders", Value{{"kind", "movie"}}), "id"), (std::vector<std::string>{"5", "6"}));
}

TEST_F(CatalogMethods, MoviesGroupVersionsAndCarryTheirArtwork) {
    const Value result = call("catalog", Value{{"kind", "movie"}, {"folder", "all"}});
    // Counts groups, not versions: the three "Film" entries make one, and ids 23 and 24 another.
    // "Canal+" and "Canal Plus" stay apart as films, although live channels with such names are
    // joined.
    EXPECT_EQ(Num(result["count"]), 5);
    EXPECT_EQ(Num(result["offset"]), 0);
    EXPECT_FALSE(Flag(result["actor_partial"]));
    const Value items = page(result);
    EXPECT_EQ(field(items, "name"), (std::vector<std::string>{"Film", "FR | Le Film (2019)", "Canal+",
                                                              "Canal Plus", "Le Parrain (1972)"}));
    EXPECT_EQ(field(items[0]["versions"], "name"), (std::vector<std::string>{"Film 4K", "Film HD", "Film"}));
    EXPECT_EQ(field(items[1]["versions"], "id"), (std::vector<std::string>{"23", "24"}));
    const std::string image = Text(items[0]["image"]);
    // "/art/" is 5 characters, followed by a 64-character key; the asset calls below cut off those
    // 5 to get the key.
    EXPECT_TRUE(image.starts_with("/art/") && image.size() == 5 + 64) << image;
    EXPECT_EQ(Text(items[1]["image"]), "");
    EXPECT_EQ(items[0].size(), 13u);  // the twelve keys and the versions
    EXPECT_EQ(items[0]["versions"][0].size(), 12u);

    // An offset past the end is brought back to the number of groups, so 99 becomes 5 and the page
    // is empty rather than an error.
    const Value beyond = call("catalog", Value{{"kind", "movie"}, {"offset", 99}, {"limit", 500}});
    EXPECT_EQ(Num(beyond["offset"]), 5);
    EXPECT_EQ(page(beyond).size(), 0u);
}

TEST_F(CatalogMethods, LiveChannelsGroupPlusSpelledOut) {
    const Value items = page(call("catalog", Value{{"kind", "live"}}));
    EXPECT_EQ(field(items, "name"), (std::vector<std::string>{"Canal+", "Sport 1"}));
    EXPECT_EQ(field(items[0]["versions"], "id"), (std::vector<std::string>{"11", "10"}));
    EXPECT_EQ(Text(items[1]["image"]), "");  // not a web address
}

TEST_F(CatalogMethods, HiddenCategoryLeavesEveryList) {
    call("catalog", Value{{"kind", "movie"}});
    // Id 24 lies in folder 6, so hiding that folder must win over the favourite: the film keeps
    // version 23 in the full list, and the favourites come back empty.
    EXPECT_TRUE(Flag(call("favorite", Value{{"kind", "movie"}, {"id", "24"}})["favorite"]));
    call("settings.save", Value{{"kind", "movie"}, {"folder", "6"}, {"hidden", true}});
    const Value all = page(call("catalog", Value{{"kind", "movie"}}));
    EXPECT_EQ(field(all[1]["versions"], "id"), std::vector<std::string>{"23"});
    EXPECT_EQ(page(call("catalog", Value{{"kind", "movie"}, {"folder", "6"}})).size(), 0u);
    EXPECT_EQ(page(call("catalog", Value{{"kind", "movie"}, {"folder", "favorites"}})).size(), 0u);
}

// The next pages of a request reuse its order; what the account changes in between still shows.
TEST_F(CatalogMethods, NextPagesFollowFavouritesAndHiddenFoldersChangedBetweenPages) {
    // Pages of two over five groups: offsets 0 and 2 give two each, offset 4 the last one.
    auto pageAt = [&](std::string_view folder, int offset) {
        return page(call(
            "catalog",
            Value{
                {"kind", "movie"}, {"folder", folder}, {"sort", "name"}, {"offset", offset}, {"limit", 2}}));
    };
    EXPECT_EQ(field(pageAt("all", 0), "name"), (std::vector<std::string>{"Canal+", "Canal Plus"}));
    call("favorite", Value{{"kind", "movie"}, {"id", "29"}});
    // The favourite set since the first page must not shift the order, or a film would be repeated
    // or skipped here.
    const Value next = pageAt("all", 2);
    EXPECT_EQ(field(next, "name"), (std::vector<std::string>{"Film", "FR | Le Film (2019)"}));
    EXPECT_EQ(field(pageAt("all", 4), "favorite"), std::vector<std::string>{"true"});  // Le Parrain

    EXPECT_EQ(field(pageAt("favorites", 0), "id"), std::vector<std::string>{"29"});
    call("favorite", Value{{"kind", "movie"}, {"id", "20"}});
    // The new favourite comes first because the list is sorted by name, "Film" before "Le
    // Parrain", not by when it was added.
    EXPECT_EQ(field(pageAt("favorites", 0), "id"), (std::vector<std::string>{"20", "29"}));

    call("settings.save", Value{{"kind", "movie"}, {"folder", "5"}, {"hidden", true}});
    // Only the version in folder 6 is left, so the group now shows that version's name, "Le Film",
    // instead of "FR | Le Film (2019)".
    EXPECT_EQ(field(pageAt("all", 0), "name"), std::vector<std::string>{"Le Film"});
}

TEST_F(CatalogMethods, ReplayFavouritesAreTheLiveOnesWithAnArchive) {
    call("catalog", Value{{"kind", "live"}});
    call("favorite", Value{{"kind", "live"}, {"id", "11"}});
    call("catalog", Value{{"kind", "replay"}});
    EXPECT_TRUE(Flag(call("favorite", Value{{"kind", "replay"}, {"id", "10"}})["favorite"]));
    // A replay favourite is stored under the live key and kind, so both sections share one entry.
    // Channel 11 is a favourite too but has no archive, which is why the replay list below holds
    // 10 alone.
    EXPECT_TRUE(prefs().favorites.contains("live:10"));
    EXPECT_EQ(prefs().favorites.at("live:10").kind, "live");

    const Value replay = page(call("catalog", Value{{"kind", "replay"}, {"folder", "favorites"}}));
    EXPECT_EQ(field(replay, "id"), std::vector<std::string>{"10"});
    EXPECT_EQ(Text(replay[0]["kind"]), "replay");
    EXPECT_TRUE(Flag(replay[0]["favorite"]));
    const Value live = page(call("catalog", Value{{"kind", "live"}, {"folder", "favorites"}}));
    ASSERT_EQ(live.size(), 1u);  // both are versions of one channel
    EXPECT_EQ(field(live[0]["versions"], "id"), (std::vector<std::string>{"11", "10"}));
}

TEST_F(CatalogMethods, ActorSearchAsksThePanelForTheFilmography) {
    fake->ClearRequests();
    const Value result = call("catalog", Value{{"kind", "movie"}, {"actor", "Brando"}});
    EXPECT_TRUE(Flag(result["actor_partial"]));
    EXPECT_EQ(field(page(result), "name"), std::vector<std::string>{"Le Parrain (1972)"});
    const auto calls = fake->Requests("/VORNEX");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].Header("Authorization").value_or(""), "Bearer tok");
    EXPECT_EQ(EncodeJSON(ParseJSON(calls[0].body)), R"({"actor":"Brando","kind":"movie","year":""})");

    // A failing panel only takes its matches away.
    fake->AddFault(Value{{"match", Value{{"route", "/api/client/experience/discover"}}}, {"status", 500}});
    // The same search found a film a moment ago, so this also shows that the panel is asked again
    // and its earlier answer not reused.
    EXPECT_EQ(page(call("catalog", Value{{"kind", "movie"}, {"actor", "Brando"}})).size(), 0u);
}

TEST_F(CatalogMethods, AnAbandonedActorSearchStopsWithItsOwnError) {
    call("catalog", Value{{"kind", "movie"}});  // the list is cached: only the panel is waited for
    fake->AddFault(Value{{"match", Value{{"route", "/api/client/experience/discover"}}}, {"mode", "hang"}});
    // The panel hangs, so the 300 ms deadline is what ends the call. Its error has to reach the
    // caller, unlike the panel's own failure, which is swallowed and gives an empty page.
    const Context request = Context::Background().WithTimeout(std::chrono::milliseconds(300));
    EXPECT_EQ(testing::ErrorOf([&] {
                  app->Handle(request, "catalog", Value{{"kind", "movie"}, {"actor", "Brando"}});
              }),
              "context deadline exceeded");
}

TEST_F(CatalogMethods, RefusalsComeFirst) {
    EXPECT_EQ(failure("catalog", Value{{"kind", "movie"}, {"folder", "abc"}}),
              "Identifiant de contenu invalide.");
    // Both settings are needed for the lock: a PIN hash that is not empty and the section marked
    // as protected. The hash is not checked here, so "x" will do.
    changePrefs([](Preferences& p) {
        p.pinHash = "x";
        p.protectedSections["movie"] = true;
    });
    fake->ClearRequests();
    EXPECT_EQ(failure("catalog", Value{{"kind", "movie"}}), "PIN_REQUIRED");
    EXPECT_EQ(failure("folders", Value{{"kind", "movie"}}), "PIN_REQUIRED");
    // The refusal has to come before any loading, so the provider must have seen no request from
    // the two calls above.
    EXPECT_TRUE(fake->Requests("/prov").empty());
    changePrefs([](Preferences& p) { p.pinHash.clear(); });
    call("logout");
    EXPECT_EQ(failure("catalog", Value{{"kind", "live"}}),
              "Choisissez un compte enregistré ou connectez-vous.");
}

// ---- artwork ----

// The local path a catalogue page gives the image at `address` fetched with `agent`.
std::string artworkPath(App& app, const std::string& address, const std::string& agent) {
    // Needs an open account, since currentProfile throws without one. The path is empty for an
    // address that is not accepted, such as an ftp one.
    return app.currentProfile().scope->artwork.Register(address, agent);
}

TEST_F(CatalogMethods, ArtworkPathsByAddressAndAgent) {
    const std::string address = fake->Base() + "/img/poster/1.png";
    EXPECT_EQ(artworkPath(*app, address, "agent"), artworkPath(*app, address, "agent"));
    EXPECT_NE(artworkPath(*app, address, "agent"), artworkPath(*app, address, "other"));
    EXPECT_EQ(artworkPath(*app, "ftp://host/a.png", "agent"), "");
    EXPECT_EQ(artworkPath(*app, "", "agent"), "");
}

TEST_F(CatalogMethods, ArtworkIsCheckedFetchedOnceAndServedFromMemory) {
    // Gives the image's type or the error text, so one comparison covers both. An empty path would
    // make substr throw inside the try and show up as an unexpected text.
    auto serve = [&](const std::string& path, const std::string& agent = "agent") -> std::string {
        const std::string local = artworkPath(*app, fake->Base() + path, agent);
        try {
            return app->Asset(Context::Background(), local.substr(5)).type;
        } catch (const std::exception& error) {
            return error.what();
        }
    };
    EXPECT_EQ(serve("/img/poster/2.png"), "image/png");
    EXPECT_EQ(serve("/img/octet/3.png"), "image/png");  // sniffed from its bytes
    EXPECT_EQ(serve("/img/gif/4.gif"), "image/gif");
    EXPECT_EQ(serve("/img/page/5.html"), "Image invalide.");
    // The limit is inclusive: 8388608 bytes, 8 × 1024 × 1024, still pass and one byte more is
    // refused.
    EXPECT_EQ(serve("/img/sized/8388608.png"), "image/png");
    EXPECT_EQ(serve("/img/sized/8388609.png"), "Image trop volumineuse.");
    EXPECT_EQ(serve("/img/none/6.png"), "Image indisponible.");

    fake->ClearRequests();
    EXPECT_EQ(serve("/img/poster/2.png"), "image/png");
    EXPECT_TRUE(fake->Requests("/img").empty());
    serve("/img/poster/7.png", "Agent/7");
    ASSERT_EQ(fake->Requests("/img").size(), 1u);
    EXPECT_EQ(fake->Requests("/img")[0].Header("User-Agent").value_or(""), "Agent/7");

    // The key has the right length but was not registered, so its form alone does not get an
    // image.
    EXPECT_THROW(app->Asset(Context::Background(), std::string(64, 'a')), Error);
}

TEST_F(CatalogMethods, AnAccountSwitchForgetsTheArtwork) {
    const std::string local = artworkPath(*app, fake->Base() + "/img/poster/1.png", "agent");
    app->Asset(Context::Background(), local.substr(5));
    // The path was registered in alice's scope; after this sign-in the same key must no longer be
    // found, even though its image had already been fetched.
    signIn("bob");
    try {
        app->Asset(Context::Background(), local.substr(5));
        ADD_FAILURE() << "served after the switch";
    } catch (const Error& error) {
        EXPECT_STREQ(error.what(), "Image introuvable.");
    }
}

}  // namespace
}  // namespace vornex
