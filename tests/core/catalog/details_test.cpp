/*
 * Checks the functions that turn a provider's details answer into what is shown for a title: the
 * trailer choice, the merge of panel values, the details sheet and the flat episode list. Inputs
 * are JSON texts parsed by one helper, which lets the cases use loose shapes such as numbers
 * written as text, lists in place of objects and "0" in place of nothing. Each table row pairs
 * such an input with the result expected from it.
 */
#include "core/catalog/details.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/catalog/trailer.hpp"

namespace vornex {
namespace {

Value answer(std::string_view json) {
    // Numbers parsed this way read back through Text as they were written, so the panel rating 4.5
    // below is compared as "4.5".
    return ParseJSON(json, Numbers::KeepLiteral);
}

// Local addresses in the tests name the outside one they stand for.
std::string localArt(std::string_view address) {
    // Anything that does not begin with "http" becomes empty text. The sheet cases rely on this:
    // "not-a-web-address" leaves an empty image, and an ftp backdrop is passed over.
    return address.starts_with("http") ? "/art/" + std::string(address) : std::string();
}

Value itemSheet() {
    // The duration is a number on purpose: the sheet cases all expect it to be replaced by text
    // from the info, even by "" when the info has none, whereas year and rating survive as
    // fallbacks.
    return Value{{"id", "7"},     {"name", "Item"},  {"image", "/art/item"},       {"year", "2001"},
                 {"rating", "4"}, {"kind", "movie"}, {"duration", Value(5400000)}, {"favorite", false}};
}

TEST(TrailerValue, InfoThenMovieDataThenTheDetailsInKeyOrder) {
    struct Case {
        const char* details;
        const char* value;
    };
    // Empty text and null are skipped, and a key of info wins over movie_data: "b" is taken before
    // "d". An info or movie_data that is a list counts as having no keys, so the search goes on to
    // the next place.
    const Case cases[] = {
        {R"({"info":{"youtube_trailer":"","yt_trailer":"b","trailer":"c"},"movie_data":{"youtube_trailer":"d"}})",
         "b"},
        {R"({"info":{"youtube_trailer":"","trailer":"c"}})", "c"},
        {R"({"info":{"trailer_url":"0"}})", "0"},  // any non-empty text counts, "0" too
        {R"({"info":[],"movie_data":{"youtube_trailer_url":"u","trailer":"t"}})", "u"},
        {R"({"info":{"youtube_trailer":null},"movie_data":[],"trailer_url":"root"})", "root"},
        {R"({"info":{"name":"x"},"movie_data":{}})", ""},
        {R"([1,2])", ""},
    };
    for (const Case& c : cases) {
        const Value details = answer(c.details);
        // The row whose whole answer is a list also passes through here, so looking up "info" in a
        // list must yield something Object accepts.
        EXPECT_EQ(trailerValue(Object(details["info"]), details), c.value) << c.details;
    }
}

TEST(TrailerRules, YouTubeIdsAndMediaPaths) {
    // An identifier is exactly eleven characters out of letters, digits, "-" and "_". The refused
    // ones have ten or twelve characters, or eleven with one "/", ":", space or dot among them, or
    // none at all.
    EXPECT_TRUE(isYouTubeID("dQw4w9WgXcQ"));
    EXPECT_TRUE(isYouTubeID("a-b_c-d_e-f"));
    for (std::string_view notAnId :
         {"dQw4w9WgXc", "dQw4w9WgXcQQ", "dQw4w9/gXcQ", "dQw4w9:gXcQ", "dQw4w9 gXcQ", "dQw4w9.gXcQ", ""})
        EXPECT_FALSE(isYouTubeID(notAnId)) << notAnId;

    // The extension is matched without regard to case and only at the very end of the path, so
    // "/a.tsx" and "/a.mp4/" are refused, and "/mp4" fails for want of a dot.
    for (std::string_view media : {"/a.mp4", "/A.MP4", "/live/x.m3u8", "/b.mkv", "/c.WebM", "/d.ts"})
        EXPECT_TRUE(isTrailerMediaPath(media)) << media;
    for (std::string_view page : {"/watch", "/a.mp4/", "/a.mp3", "/a.tsx", "", "/mp4"})
        EXPECT_FALSE(isTrailerMediaPath(page)) << page;
}

TEST(MergePanelTitle, PanelValuesReplaceTheProvidersExceptEmptyOnesAndUnavailable) {
    Value info = answer(R"({"name":"Provider","plot":"Provider plot","year":"2000","rating":"3"})");
    // Three panel keys land under other names: title becomes name, trailer becomes
    // youtube_trailer, and year fills both year and release_date. The empty plot must not wipe out
    // the provider's.
    MergePanelTitle(info, answer(R"({"title":"X","year":"1999","unavailable":true,"plot":"","rating":4.5,
                                    "trailer":"dQw4w9WgXcQ","director":"D","backdrop":["http://b/1.jpg"]})"));
    EXPECT_EQ(Text(info["name"]), "X");
    EXPECT_EQ(Text(info["year"]), "1999");
    EXPECT_EQ(Text(info["release_date"]), "1999");
    EXPECT_EQ(Text(info["plot"]), "Provider plot");
    EXPECT_EQ(Text(info["rating"]), "4.5");
    EXPECT_EQ(Text(info["youtube_trailer"]), "dQw4w9WgXcQ");
    EXPECT_EQ(Text(info["director"]), "D");
    EXPECT_TRUE(info["backdrop"].isList());
    EXPECT_FALSE(info.contains("unavailable"));
    EXPECT_FALSE(info.contains("title"));
    EXPECT_FALSE(info.contains("trailer"));

    Value untouched = answer(R"({"name":"Provider"})");
    // A panel answer that is not an object changes nothing.
    MergePanelTitle(untouched, answer(R"(["not","an","object"])"));
    EXPECT_EQ(untouched, answer(R"({"name":"Provider"})"));
}

TEST(FillDetailsSheet, EveryKeyFromTheMergedInfoWithTheItemAsFallback) {
    struct Case {
        const char* name;
        const char* info;
        const char* expected;  // the members of the sheet that differ from the item's
    };
    // In the first row, the values "" and "0" both count as missing: cast "0" gives way to actors,
    // the empty duration to duration_secs, and the year is dug out of "le 3 mars 1998" after two
    // unusable keys. Of a backdrop list, the first address is used.
    const Case cases[] = {
        {"full provider info",
         R"({"name":"Titre","image":"http://img/p.jpg","plot":"","description":"Desc","overview":"Over",
             "cast":"0","actors":"A, B","director":"Dir","genre":"Drame","duration":"","duration_secs":5400,
             "year":"","releasedate":"0","releaseDate":"le 3 mars 1998","rating":"7.5",
             "backdrop_path":["http://img/b1.jpg","http://img/b2.jpg"]})",
         R"({"name":"Titre","image":"/art/http://img/p.jpg","plot":"Desc","cast":"A, B","director":"Dir",
             "genre":"Drame","duration":"5400","year":"1998","rating":"7.5","backdrop":"/art/http://img/b1.jpg",
             "trailer":true})"},
        {"empty info keeps the item", R"({})",
         R"({"plot":"","cast":"","director":"","genre":"","duration":"","trailer":false})"},
        {"overview when plot and description are empty; no year found keeps the item's",
         R"({"plot":"","description":"0","overview":"Ov","release_date":"bientôt","image":"not-a-web-address"})",
         R"({"plot":"Ov","cast":"","director":"","genre":"","duration":"","image":"","trailer":false})"},
        {"backdrop text, later keys only when the earlier ones are not web addresses",
         R"({"backdrop_path":"","backdrop":"none","background":"https://img/bg.jpg","duration":"01:30:00"})",
         R"({"plot":"","cast":"","director":"","genre":"","duration":"01:30:00","backdrop":"/art/https://img/bg.jpg",
             "trailer":false})"},
        {"no backdrop key when none begins with http",
         R"({"backdrop_path":"","backdrop":"none","background":["ftp://img/x.jpg"]})",
         R"({"plot":"","cast":"","director":"","genre":"","duration":"","trailer":false})"},
    };
    for (const Case& c : cases) {
        Value sheet = itemSheet();
        // The third argument says whether a trailer exists. It is true for the first row alone and
        // comes out as the sheet's "trailer" member.
        FillDetailsSheet(sheet, answer(c.info), std::string_view(c.name) == "full provider info", localArt);
        Value expected = itemSheet();
        const Value changed = answer(c.expected);
        // Laying the changes over a fresh item sheet means that a key not named in the row must
        // keep the item's value, and that an unexpected backdrop key fails the comparison.
        for (const auto& [key, value] : changed.map()) expected.set(key, value);
        EXPECT_EQ(EncodeJSON(sheet), EncodeJSON(expected)) << c.name;
    }
}

TEST(EpisodeList, SeasonsByNumberEpisodesByNumberDigitIdsOnly) {
    // Seasons are deliberately out of order and compared as numbers, so "10" must come after "4".
    // The ids "abc" and "2x3" are dropped for not being all digits, and season "3" for not being a
    // list.
    const Value details = answer(R"({"episodes":{
        "10":[{"id":"1001","episode_num":1,"title":"Dix","container_extension":"mkv","info":{"duration_secs":"2460"}}],
        "2":[{"id":202,"episode_num":"2","title":"B","info":{"duration":"00:41:00","duration_secs":2460}},
             {"id":"abc","episode_num":0,"title":"Sans id"},
             {"id":"201","episode_num":1,"title":"A","info":[]},
             {"id":"2x3","episode_num":3}],
        "1":[{"id":"101","episode_num":"1","title":"Pilote","container_extension":""}],
        "bonus":[{"id":"9","episode_num":1,"title":"Coulisses"}],
        "3":"not a list",
        "4":[5,{"id":"401","episode_num":1}]}})");
    const ValueList episodes = EpisodeList(details);
    std::vector<std::string> summary;
    for (const Value& episode : episodes)
        summary.push_back(Text(episode["season"]) + "/" + Text(episode["number"]) + "/" +
                          Text(episode["id"]) + "/" + Text(episode["index"]) + "/" +
                          Text(episode["extension"]) + "/" + Text(episode["duration"]));
    // "bonus" counts as season 0; the element 5 counts as an empty object and has no id.
    EXPECT_EQ(summary,
              (std::vector<std::string>{"bonus/1/9/0//", "1/1/101/1//", "2/1/201/2//", "2/2/202/3//00:41:00",
                                        "4/1/401/4//", "10/1/1001/5/mkv/2460"}));
    EXPECT_EQ(Text(episodes[1]["title"]), "Pilote");
    // The six members joined in the summary plus the title; they are present even when their text
    // is empty, as the extension is here.
    EXPECT_EQ(episodes[0].size(), 7u);

    // Seasons must sit in an object: a list yields no episodes, even when it holds a well-formed
    // one.
    for (std::string_view none : {R"({"episodes":[]})", R"({"episodes":[[{"id":"1","episode_num":1}]]})",
                                  R"({"info":{}})", R"("text")"})
        EXPECT_TRUE(EpisodeList(answer(none)).empty()) << none;
}

}  // namespace
}  // namespace vornex
