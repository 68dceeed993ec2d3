/*
 * Checks how catalogue entries become pages: versions grouped by title, bounds applied to offset
 * and limit, entries filtered and groups sorted. Small helpers build the entries and the request,
 * MakeCatalogList turns the entries into a list, and ListPage cuts a page whose representative
 * names are compared with written-out results. Searched text goes through norm before it enters a
 * request. One larger random list is checked against a plain stable sort followed by groupMedia.
 * The last test covers the favourites and the history drawn from saved preferences.
 */
#include "core/catalog/listing.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/catalog/variants.hpp"

namespace vornex {
namespace {

// An empty year leaves the name as the only place in the entry where a year can be found. Rating,
// date, cast and archive are set afterwards by the tests that need them.
Media item(std::string id, std::string name, std::string releaseYear = "",
           std::vector<std::string> categories = {}) {
    Media media;
    media.id = std::move(id);
    media.name = std::move(name);
    media.kind = "movie";
    media.year = std::move(releaseYear);
    media.categories = std::move(categories);
    return media;
}

ListingRequest request(std::string kind = "movie") {
    ListingRequest listing;
    listing.kind = std::move(kind);
    return listing;
}

// Shows which groups are on the page and in what order, but not their versions, which have to be
// checked separately.
std::vector<std::string> names(const ListingPage& page) {
    std::vector<std::string> out;
    for (const auto& group : page.groups) out.push_back(group.representative.name);
    return out;
}

// Quality words, the "FR |" prefix and a year in brackets do not separate versions: "FR | Le Film
// (2019)" joins "Le Film" with 2019 in its year field. "Film" remains a different title from "Le
// Film".
TEST(ListPage, VersionsOfATitleFormOneGroupBestFirst) {
    const auto listed = MakeCatalogList(
        "movie", {item("1", "Film"), item("2", "Film HD"), item("3", "Autre"), item("4", "Film 4K"),
                  item("5", "FR | Le Film (2019)"), item("6", "Le Film", "2019")});
    const ListingPage page = ListPage(*listed, request());
    // The count is of groups, not entries: six entries make three groups.
    EXPECT_EQ(page.count, 3);
    // Groups stand where their first member stands in the list, and that member represents them.
    // The first group is therefore shown as "Film", even though "Film 4K" leads its versions.
    EXPECT_EQ(names(page), (std::vector<std::string>{"Film", "Autre", "FR | Le Film (2019)"}));
    ASSERT_EQ(page.groups[0].versions.size(), 3u);
    EXPECT_EQ(page.groups[0].versions[0].name, "Film 4K");
    EXPECT_EQ(page.groups[0].versions[1].name, "Film HD");
    EXPECT_EQ(page.groups[0].versions[2].name, "Film");
    EXPECT_EQ(page.groups[1].versions.size(), 1u);  // a lone title is its own version
    EXPECT_EQ(page.groups[2].versions.size(), 2u);
}

TEST(ListPage, PageBounds) {
    std::vector<Media> items;
    // Every title is different, so the 200 entries make 200 groups and offsets can be read
    // directly as title numbers.
    for (int i = 0; i < 200; ++i) items.push_back(item(std::to_string(i), "Titre " + std::to_string(i)));
    const auto listed = MakeCatalogList("movie", items);
    struct Case {
        std::int64_t offset, limit;
        std::int64_t usedOffset;
        std::size_t size;
        std::string firstName;
    };
    // Limits of 0, -3 and 500 all give 80 groups, so a limit that is too large falls back to 80
    // and is not cut to 160. A negative offset becomes 0, and one past the end becomes the count:
    // 999 gives 200 and an empty page. From 150, a limit of 80 finds only the 50 groups left.
    const Case cases[] = {
        {0, 0, 0, 80, "Titre 0"},   {0, 500, 0, 80, "Titre 0"}, {0, 160, 0, 160, "Titre 0"},
        {0, 1, 0, 1, "Titre 0"},    {0, -3, 0, 80, "Titre 0"},  {150, 80, 150, 50, "Titre 150"},
        {-5, 10, 0, 10, "Titre 0"}, {200, 10, 200, 0, ""},      {999, 10, 200, 0, ""},
    };
    for (const auto& c : cases) {
        ListingRequest listing = request();
        listing.offset = c.offset;
        listing.limit = c.limit;
        const ListingPage page = ListPage(*listed, listing);
        EXPECT_EQ(page.count, 200);
        EXPECT_EQ(page.offset, c.usedOffset) << c.offset << "/" << c.limit;
        ASSERT_EQ(page.groups.size(), c.size) << c.offset << "/" << c.limit;
        // An empty page has no first group to look at.
        if (c.size) {
            EXPECT_EQ(page.groups[0].representative.name, c.firstName);
        }
    }
}

TEST(ListPage, YearFilter) {
    // The second entry has 2019 in its name and 2018 in its year field. The field wins, so it is
    // found under 2018 and not under 2019.
    const auto listed = MakeCatalogList(
        "movie", {item("1", "Movie 2019"), item("2", "Autre 2019", "2018"), item("3", "Sans année"),
                  item("4", "Détails", "2001"), item("5", "Corrigé", "1990")});
    struct Case {
        std::string year;
        std::vector<std::string> names;
    };
    // The year must match exactly: "19" does not match the start of 2019, and the leading space in
    // " 2019" is not trimmed. An empty year turns the filter off.
    const Case cases[] = {
        {"2019", {"Movie 2019"}},
        {"2018", {"Autre 2019"}},
        {"2015", {"Détails"}},  // the year of its cached details comes first
        {"2001", {}},
        {"2020", {"Corrigé"}},  // the corrected year
        {"19", {}},
        {" 2019", {}},
        {"", {"Movie 2019", "Autre 2019", "Sans année", "Détails", "Corrigé"}},
    };
    for (const auto& c : cases) {
        ListingRequest listing = request();
        listing.year = c.year;
        listing.detailsYears["4"] = "2015-03-01";
        listing.detailsYears["1"] = "";  // details without a year leave the entry's own
        listing.corrections["5"] = Value{{"year", "2020"}};
        EXPECT_EQ(names(ListPage(*listed, listing)), c.names) << c.year;
    }
}

TEST(ListPage, HiddenCategoriesQueryAndActor) {
    // This entry carries its own cast, while "Ronin" gets one only through castLines, so the actor
    // filter is tried on both sources.
    Media withCast = item("4", "Heat", "1995", {"1"});
    withCast.cast = "Al Pacino";
    const auto listed =
        MakeCatalogList("movie", {item("1", "Été meurtrier", "", {"1", "9"}), item("2", "Visible", "", {"1"}),
                                  item("3", "Ronin", "1998"), withCast, item("5", "Le Parrain (1972)")});
    ListingRequest hidden = request();
    // "Été meurtrier" is in folders 1 and 9, and one hidden folder is enough to leave it out.
    // Entries without a folder stay.
    hidden.hiddenCategories = {"9"};
    EXPECT_EQ(names(ListPage(*listed, hidden)),
              (std::vector<std::string>{"Visible", "Ronin", "Heat", "Le Parrain (1972)"}));

    ListingRequest query = request();
    // norm removes both case and accents, so "ETE" finds "Été". The actor search for "Jean Réno"
    // finds "Jean Reno" in the same way.
    query.query = norm("ETE");
    EXPECT_EQ(names(ListPage(*listed, query)), std::vector<std::string>{"Été meurtrier"});

    ListingRequest actor = request();
    actor.actor = norm("pacino");
    actor.castLines["3"] = "Robert De Niro, Jean Reno";
    EXPECT_EQ(names(ListPage(*listed, actor)), std::vector<std::string>{"Heat"});
    actor.actor = norm("Jean Réno");
    EXPECT_EQ(names(ListPage(*listed, actor)), std::vector<std::string>{"Ronin"});
    actor.actor = norm("brando");
    // A match counts by title or original title together with the year. "Le Parrain (1972)" is
    // found through the original title and the year in its name, while "Ronin" from 1998 is not
    // the 1999 one.
    actor.discoverMatches = {
        Value{{"title", "The Godfather"}, {"original_title", "Le Parrain"}, {"year", "1972"}},
        Value{{"title", "Ronin"}, {"year", "1999"}}};  // another year: another title
    EXPECT_EQ(names(ListPage(*listed, actor)), std::vector<std::string>{"Le Parrain (1972)"});
    // A corrected cast makes "Visible" match as well. It comes before "Le Parrain (1972)" because
    // the page keeps list order, whichever source matched.
    actor.corrections["2"] = Value{{"cast", "Marlon Brando"}};
    EXPECT_EQ(names(ListPage(*listed, actor)), (std::vector<std::string>{"Visible", "Le Parrain (1972)"}));
}

TEST(ListPage, Sorts) {
    Media a = item("1", "beta", "2001"), b = item("2", "Alpha"), c = item("3", "gamma", "", {}),
          d = item("4", "Delta 2010");
    a.rating = "7.5";
    b.rating = "n/a";
    c.rating = "9";
    d.rating = "+8";
    a.added = 30;
    b.added = 10;
    c.added = 40;
    d.added = 20;
    const auto listed = MakeCatalogList("movie", {a, b, c, d});
    struct Case {
        std::string sort;
        std::vector<std::string> names;
    };
    // Names compare without regard to case. The year in "Delta 2010" counts as its year, and the
    // two entries without one come last in list order. "+8" ranks as 8, between 9 and 7.5, and
    // "n/a" comes last. An unknown sort leaves the list order.
    const Case cases[] = {
        {"name", {"Alpha", "beta", "Delta 2010", "gamma"}},
        {"year", {"Delta 2010", "beta", "Alpha", "gamma"}},
        {"rating", {"gamma", "Delta 2010", "beta", "Alpha"}},
        {"new", {"gamma", "beta", "Delta 2010", "Alpha"}},
        {"other", {"beta", "Alpha", "gamma", "Delta 2010"}},
    };
    for (const auto& c : cases) {
        ListingRequest listing = request();
        listing.sort = c.sort;
        EXPECT_EQ(names(ListPage(*listed, listing)), c.names) << c.sort;
    }
}

// A page far into a large selection by name, placed without sorting the rest, is the page of a sort.
TEST(ListPage, NameOrderOfALargeSelectionMatchesASort) {
    std::mt19937 random(7);
    std::vector<Media> items;
    // About three entries share each of the 3000 titles, so names tie often and groups have
    // several versions.
    for (int i = 0; i < 9000; ++i)
        items.push_back(
            item(std::to_string(i), "Titre " + std::to_string(random() % 3000) + (i % 2 ? " HD" : "")));
    const auto listed = MakeCatalogList("movie", items);
    ListingRequest listing = request();
    listing.sort = "name";
    listing.limit = 160;
    listing.offset = 1000;
    const ListingPage large = ListPage(*listed, listing);

    std::vector<Media> sorted = items;
    // The sort must be stable: entries with equal normalised names have to stay in list order,
    // because the first member of a group gives the id compared below.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const Media& x, const Media& y) { return norm(x.name) < norm(y.name); });
    const MediaGroups groups = groupMedia(sorted);
    EXPECT_EQ(large.count, static_cast<std::int64_t>(groups.list.size()));
    // Stops here if the page is short, since the loop reads all 160 groups by index.
    ASSERT_EQ(large.groups.size(), 160u);
    for (std::size_t i = 0; i < 160; ++i) {
        EXPECT_EQ(large.groups[i].representative.id, groups.list[1000 + i].id);
        EXPECT_EQ(large.groups[i].versions.size(),
                  groups.versions.at(canonicalMedia(groups.list[1000 + i])).size());
    }
}

TEST(Favorites, OfAKindAndOfReplay) {
    Preferences prefs;
    auto add = [&](std::string kind, std::string id, std::string name, std::int64_t archive) {
        // The id is copied, not moved, because the key below still needs it.
        Media media = item(id, std::move(name));
        media.kind = kind;
        media.archive = archive;
        prefs.favorites[kind + ":" + id] = media;
    };
    // Live channels are added with ids 3, 2, 1, so the expected order cannot come from the order
    // of insertion.
    add("live", "3", "Canal+", 1);
    add("live", "2", "arte", 0);
    add("live", "1", "Canal+", 3);
    add("movie", "4", "Heat", 0);
    const auto live = favoritesOf(prefs, "live");
    ASSERT_EQ(live.size(), 3u);
    // "arte" comes before "Canal+" only when case is ignored, as a plain byte comparison puts
    // capitals first.
    EXPECT_EQ(live[0].name, "arte");
    EXPECT_EQ(live[1].id, "1");  // equal names by identifier
    EXPECT_EQ(live[2].id, "3");
    // Replay favourites are the live ones with an archive: "arte" has 0 and is left out. The
    // copies returned have their kind changed to "replay".
    const auto replay = favoritesOf(prefs, "replay");
    ASSERT_EQ(replay.size(), 2u);
    EXPECT_EQ(replay[0].kind, "replay");
    EXPECT_EQ(replay[1].id, "3");

    // A live entry sits between two movies. The movie history must skip it and keep the other two
    // in their order, so "8" comes second.
    prefs.recents = {item("9", "R1"), live[0], item("8", "R2")};
    const auto history = historyOf(prefs, "movie");
    ASSERT_EQ(history.size(), 2u);
    EXPECT_EQ(history[1].id, "8");
}

}  // namespace
}  // namespace vornex
