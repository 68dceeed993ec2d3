/*
 * Checks the catalogue list against the plain text functions it must agree with. Expected values
 * mostly come from calling canonicalKey, norm, yearNumber and their like on the original strings,
 * so these tests pin agreement with those functions more than fixed output. Lists are built both
 * through MakeCatalogList and through a Builder that is fed item by item and then finished.
 */
#include "core/catalog/catalog_list.hpp"

#include <gtest/gtest.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "core/catalog/variants.hpp"

namespace vornex {
namespace {

// The joined forms without building them: year(Year + " " + Name) and year(Year + Name).
TEST(CatalogList, YearsOfYearAndName) {
    struct Case {
        std::string releaseYear, name;
    };
    // Rows chosen so that the two joins can differ: "201" and "9 Film" hold "2019" only when
    // joined without the space, and "1" with "999" gives "1999" the same way. "20" with "1" stays
    // at three digits in either form.
    const Case cases[] = {{"201", "9 Film"}, {"2018", "Film 2019"}, {"", "Film 2019"}, {"x19", "99 A 2001"},
                          {"1", "999"},      {"20", "1"},           {"abc", "def"},    {"2", "0192020"}};
    for (const auto& c : cases) {
        EXPECT_EQ(titleYearOf(c.releaseYear, c.name), yearNumber(c.releaseYear + " " + c.name))
            << c.releaseYear << c.name;
        EXPECT_EQ(sortYearOf(c.releaseYear, c.name), yearNumber(c.releaseYear + c.name))
            << c.releaseYear << c.name;
    }
}

TEST(CatalogList, ItemsComeBackAsTheyWentIn) {
    Media media;
    media.epgChannelID = "tf1.fr";
    media.id = "7";
    media.name = "Le Film FHD";
    media.kind = "other";
    media.categories = {"3", "4"};
    media.cover = "http://c/7.png";
    media.year = "2001";
    media.rating = "7.5";
    media.archive = 2;
    media.added = 1700000000;
    media.cast = "A, B";
    media.plot = "P";
    media.genre = "G";
    // The blank Media in front puts the real item at index 1, so a lookup that always answered 0
    // would fail.
    const auto list = MakeCatalogList("movie", {Media{}, media});
    ASSERT_EQ(list->size(), 2u);
    Media expected = media;
    expected.kind = "movie";  // the list's kind
    EXPECT_EQ(EncodeJSON(ToValue(list->media(1))), EncodeJSON(ToValue(expected)));
    EXPECT_EQ(list->indexOf("7"), std::optional<std::size_t>(1));
    EXPECT_FALSE(list->indexOf("8"));
    const CatalogEntry& entry = list->entry(1);
    EXPECT_EQ(list->normName(entry), "le film fhd");
    EXPECT_EQ(entry.quality, 3);
    EXPECT_EQ(entry.ratingValue, 7.5);
    // The quality mark is left out of the key: "Le Film FHD" of 2001 is grouped under "le film",
    // while normName above still keeps "fhd".
    EXPECT_EQ(list->groupKey(entry.group), "movie|le film|2001");
}

// A list large enough to have its keys made on a second thread: every entry's keys as the text
// rules give them, and groups numbered in order of first appearance.
TEST(CatalogList, KeysOfALargeListFollowTheRules) {
    const char* const names[] = {"Film %",    "Film % 4K", "FR | Film % (2001)", "Été % FULL HD",
                                 "Canal+ %",  "ſd %",      "% VOSTFR",           "x\xFF%",
                                 "L’œuvre %", ""};
    std::vector<Media> items;
    for (int i = 0; i < 9000; ++i) {
        Media media;
        media.id = std::to_string(i);
        media.name = names[i % 10];
        // Each pattern gets the same number three times in thirty items: i = 0, 10 and 20 all
        // become "Film 0", with years "", "2000" and "2010". The empty name has no "%" and stays
        // empty.
        if (auto at = media.name.find('%'); at != std::string::npos)
            media.name.replace(at, 1, std::to_string(i / 30));
        media.year = i % 7 == 0 ? "" : std::to_string(1990 + i % 40);
        media.rating = i % 11 == 0 ? "n/a" : std::to_string(i % 10) + ".5";
        items.push_back(std::move(media));
    }
    for (std::string_view kind : {"movie", "live"}) {
        CatalogList::Builder builder(kind, 0, items.size());
        for (const Media& media : items) builder.add(media);
        const auto list = builder.finish();
        ASSERT_EQ(list->size(), items.size());
        std::unordered_map<std::string, std::uint32_t> groups;
        for (std::size_t i = 0; i < items.size(); ++i) {
            const Media& media = items[i];
            const CatalogEntry& entry = list->entry(i);
            const std::string key = canonicalKey(kind, media.name, media.year);
            // The size is read before the insertion, so a new key gets the next free number and a
            // known key keeps its first one.
            const std::uint32_t group = groups.try_emplace(key, groups.size()).first->second;
            ASSERT_EQ(entry.group, group) << i;
            ASSERT_EQ(list->groupKey(entry.group), key) << i;
            ASSERT_EQ(list->normName(entry), norm(media.name)) << i;
            ASSERT_EQ(entry.quality, qualityRankOfName(media.name)) << i;
            ASSERT_EQ(entry.ratingValue, ratingNumber(media.rating)) << i;
            ASSERT_EQ(entry.titleYear, yearNumber(media.year + " " + media.name)) << i;
            ASSERT_EQ(entry.sortYear, yearNumber(media.year + media.name)) << i;
            ASSERT_EQ(list->text(entry.id), media.id) << i;
        }
        EXPECT_EQ(list->groupCount(), groups.size());
    }
}

}  // namespace
}  // namespace vornex
