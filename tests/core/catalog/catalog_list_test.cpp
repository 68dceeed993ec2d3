#include "core/catalog/catalog_list.hpp"

#include <gtest/gtest.h>

#include "core/catalog/variants.hpp"

namespace vornex {
namespace {

// The joined forms without building them: year(Year + " " + Name) and year(Year + Name).
TEST(CatalogList, YearsOfYearAndName) {
    struct Case {
        std::string releaseYear, name;
    };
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
    EXPECT_EQ(list->groupKey(entry.group), "movie|le film|2001");
}

}  // namespace
}  // namespace vornex
