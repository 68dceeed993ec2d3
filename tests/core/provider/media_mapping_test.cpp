#include "core/provider/media_mapping.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/base/errors.hpp"
#include "core/catalog/catalog_list.hpp"
#include "core/store/records.hpp"

namespace vornex {
namespace {

std::vector<Media> mediaOf(const CatalogList& list) {
    std::vector<Media> items;
    for (std::size_t i = 0; i < list.size(); ++i) items.push_back(list.media(i));
    return items;
}

// Both readers of a list answer, which must agree item for item (the straight one also reading
// the answer where it lies).
std::vector<Media> ingestBothWays(std::string_view kind, std::string_view folder, const std::string& answer) {
    // This result is the reference for the other two and the one returned to the test.
    std::vector<Media> straight = mediaOf(*IngestCatalog(kind, folder, answer));
    LargeText inPlace;
    inPlace.append(answer);
    const std::vector<Media> inPlaceItems = mediaOf(*IngestCatalog(kind, folder, inPlace));
    EXPECT_EQ(inPlaceItems.size(), straight.size()) << answer;
    // The size check above does not stop the function, because a fatal assertion cannot be used
    // where a value is returned. Stopping at the shorter list keeps the indexes valid when the
    // sizes differ.
    for (std::size_t i = 0; i < std::min(straight.size(), inPlaceItems.size()); ++i)
        EXPECT_EQ(EncodeJSON(ToValue(inPlaceItems[i])), EncodeJSON(ToValue(straight[i]))) << answer;
    // Numbers keep their literal text in the tree. Parsed to a number, a rating of 7.50 could lose
    // its final zero and differ from the straight reader.
    std::vector<Media> generic =
        mediaOf(*catalogItems(kind, folder, ParseJSON(answer, Numbers::KeepLiteral)));
    EXPECT_EQ(straight.size(), generic.size()) << answer;
    for (std::size_t i = 0; i < std::min(straight.size(), generic.size()); ++i)
        EXPECT_EQ(EncodeJSON(ToValue(straight[i])), EncodeJSON(ToValue(generic[i]))) << answer;
    return straight;
}

// Wraps one object in a list and expects one entry back. If the entry was dropped the test fails,
// and an empty Media is returned so that front() is not called on an empty vector.
Media one(std::string_view kind, const std::string& item, std::string_view folder = "all") {
    auto items = ingestBothWays(kind, folder, "[" + item + "]");
    EXPECT_EQ(items.size(), 1u) << item;
    return items.empty() ? Media{} : items.front();
}

// Several fields have a preferred key and a substitute, and the preferred one here is empty or
// "0": year gives way to releaseDate, rating to rating_5based, added to last_modified, cast to
// actors. With an empty extension the result is mp4. The categories 5, then 5, 9, "" and 5 become
// 5 and 9, without blanks or repeats.
TEST(MediaMapping, EachFieldFromItsSourceKeys) {
    const Media movie =
        one("movie", R"({"stream_id": 42, "name": "Heat", "stream_icon": "", "cover": "http://c/1.jpg",
        "container_extension": "", "year": "0", "releaseDate": "1995-12-15", "rating": "0", "rating_5based": 3.5,
        "added": "0", "last_modified": "1700000000", "actors": "Al Pacino", "cast": "", "description": "Braquage",
        "genre": "Crime", "epg_channel_id": "heat.fr", "category_id": "5", "category_ids": [5, 9, "", 5]})");
    EXPECT_EQ(movie.id, "42");
    EXPECT_EQ(movie.name, "Heat");
    EXPECT_EQ(movie.kind, "movie");
    EXPECT_EQ(movie.cover, "http://c/1.jpg");
    EXPECT_EQ(movie.extension, "mp4");
    EXPECT_EQ(movie.year, "1995-12-15");
    EXPECT_EQ(movie.rating, "3.5");
    EXPECT_EQ(movie.added, 1700000000);
    EXPECT_EQ(movie.cast, "Al Pacino");
    EXPECT_EQ(movie.plot, "Braquage");
    EXPECT_EQ(movie.genre, "Crime");
    EXPECT_EQ(movie.epgChannelID, "heat.fr");
    EXPECT_EQ(movie.categories, (std::vector<std::string>{"5", "9"}));
}

TEST(MediaMapping, ValueRules) {
    struct Case {
        const char* kind;
        std::string item;
        std::string field;  // compared through the stored form
        std::string expected;
    };
    const Case cases[] = {
        {"movie", R"({"stream_id": "1", "stream_icon": "", "cover": ""})", "cover", ""},
        {"movie", R"({"stream_id": "1", "stream_icon": "http://a", "cover": "http://b"})", "cover",
         "http://a"},
        {"movie", R"({"stream_id": "1", "rating": 7.50})", "rating", "7.50"},  // numbers keep their digits
        {"movie", R"({"stream_id": "1", "name": "null"})", "name", ""},
        {"movie", R"({"stream_id": "1", "name": 0})", "name", "0"},  // "0" is only skipped by first
        {"movie", R"({"stream_id": "1", "added": "12.5"})", "added",
         ""},  // zero is left out of the stored form
        {"movie", R"({"stream_id": "1", "added": "-5"})", "added", "-5"},
        {"live", R"({"stream_id": "1", "tv_archive": 1, "tv_archive_duration": 0})", "archive", "1"},
        {"live", R"({"stream_id": "1", "tv_archive": "TRUE", "tv_archive_duration": "7"})", "archive", "7"},
        {"live", R"({"stream_id": "1", "tv_archive": 0, "tv_archive_duration": "x"})", "archive", ""},
        {"series", R"({"series_id": "300", "stream_id": "9", "releasedate": "2001"})", "id", "300"},
        {"series", R"({"series_id": "300", "release_date": "2002", "releasedate": "2001"})", "year", "2002"},
        {"movie", R"({"stream_id": "1", "stream_id": "2"})", "id", "2"},  // the last duplicate wins
        {"movie", R"({"stream\u005fid": "3"})", "id", "3"},
        // quotes and escapes found past the first block of sixteen bytes
        {"movie", R"({"stream_id": "1", "name": "Un titre assez long pour deux blocs"})", "name",
         "Un titre assez long pour deux blocs"},
        {"movie", R"({"stream_id": "1", "name": "Un titre assez long \"Film\" \\ \u00e0"})", "name",
         "Un titre assez long \"Film\" \\ à"},
        {"movie", R"({"stream_id": "1", "a_key_longer_than_sixteen\u0021": "x", "genre": "Drame"})", "genre",
         "Drame"},
        {"movie", R"({"stream_id": "1", "category_ids": "7"})", "categories", "[]"},
        {"movie", R"({"stream_id": "1", "category_id": "", "category_ids": [8, 8]})", "categories",
         R"(["8"])"},
    };
    for (const auto& c : cases) {
        const Value stored = ToValue(one(c.kind, c.item));
        const Value& field = stored[c.field];
        // Scalars are compared as plain text and lists as JSON. A field left out of the stored
        // form reads as an empty text, which is what the rows expecting "" rely on.
        EXPECT_EQ(field.isList() ? EncodeJSON(field) : Text(field), c.expected) << c.item;
    }
}

TEST(MediaMapping, ListRulesOfTheCatalogue) {
    // Three of the ten elements have an id made of digits. The others have letters in it, have
    // none or are not objects, and are skipped without an error.
    const std::string answer = R"([
        {"stream_id": "10", "name": "A", "tv_archive": 1},
        {"stream_id": "abc", "name": "no id"},
        {"name": "missing id"},
        {"stream_id": "12a", "name": "not digits"},
        7, "text", null, [1],
        {"stream_id": "0011", "name": "B", "tv_archive_duration": 3, "category_id": "4"},
        {"stream_id": 12, "name": "C"}
    ])";
    const auto all = ingestBothWays("live", "all", answer);
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].id, "10");
    // The id stays text, so its leading zeros survive.
    EXPECT_EQ(all[1].id, "0011");
    EXPECT_EQ(all[2].id, "12");
    EXPECT_TRUE(all[0].categories.empty());

    // A folder id is a default, not a filter: A and C have no category and are filed under 6,
    // while B keeps its own category 4.
    const auto folder = ingestBothWays("live", "6", answer);
    ASSERT_EQ(folder.size(), 3u);
    EXPECT_EQ(folder[0].categories, std::vector<std::string>{"6"});  // filed under the folder asked for
    EXPECT_EQ(folder[1].categories, std::vector<std::string>{"4"});

    // The replay kind keeps entries with an archive: A through its flag, B through its duration
    // alone. C has neither and drops out.
    const auto replay = ingestBothWays("replay", "", answer);
    ASSERT_EQ(replay.size(), 2u);
    EXPECT_EQ(replay[0].kind, "replay");
    EXPECT_EQ(replay[1].archive, 3);

    // An object where a list was expected gives an empty catalogue instead of an error.
    EXPECT_TRUE(ingestBothWays("movie", "all", R"({"user_info": {}})").empty());
    EXPECT_TRUE(ingestBothWays("movie", "all", "[]").empty());
}

// Each source key alone, so that a key the straight reader files under the wrong field shows.
TEST(MediaMapping, EverySourceKeyReadByBothReaders) {
    // The last two are near misses: "stream_ic0n" has the length of a real key with one character
    // changed, and "nam" is a real key cut short. Both readers must treat them alike.
    const char* const keys[] = {"name",
                                "year",
                                "cast",
                                "plot",
                                "added",
                                "cover",
                                "genre",
                                "rating",
                                "actors",
                                "series_id",
                                "tv_archive",
                                "category_id",
                                "stream_icon",
                                "releaseDate",
                                "releasedate",
                                "description",
                                "release_date",
                                "rating_5based",
                                "last_modified",
                                "epg_channel_id",
                                "tv_archive_duration",
                                "container_extension",
                                "stream_ic0n",
                                "nam"};
    for (const char* key : keys)
        for (const char* kind : {"movie", "series", "live"}) {
            const std::string id = std::string(kind) == "series" ? "series_id" : "stream_id";
            // The result is not needed, since the helper does the comparing. The value "7" can be
            // read as text and as a number, so it suits every key. When the key is the id key
            // itself, the entry simply holds it twice.
            ingestBothWays(kind, "all", "[{\"" + id + "\": \"1\", \"" + key + "\": \"7\"}]");
        }
}

// An answer of several megabytes: titles in versions across the whole list, some with escapes;
// `tricky` items hold what looks like a cut between elements, in a string or a nested array.
std::string largeAnswer(int items, const std::function<bool(int)>& tricky) {
    std::string answer = "[";
    for (int i = 0; i < items; ++i) {
        if (i > 0) answer += i % 41 == 0 ? ",\n  " : ",";
        if (i % 61 == 0) {
            answer += i % 2 ? "7" : R"({"name": "sans identifiant"})";
            continue;
        }
        answer += R"({"stream_id": )" + std::to_string(i) + R"(, "name": ")" +
                  (i % 29 ? "Film " : "\u00c9t\u00e9 ") + std::to_string(i % 997) + (i % 3 ? " HD" : "") +
                  R"(", "year": ")" + std::to_string(1990 + i % 30) + R"(", "category_ids": [)" +
                  std::to_string(i % 7) + "]";
        if (tricky(i) && i % 2) answer += R"(, "backdrop_path": [{"u": 1}, {"u": 2}])";
        answer += R"(, "plot": ")" + std::string(200, 'p') + (tricky(i) ? R"(},{x}, {)" : "") + "\"}";
    }
    return answer + "]";
}

// Read in parts on several threads, the answer gives the list read whole: the same items, each in
// the same group, numbered as they first appear.
TEST(MediaMapping, ALargeAnswerReadInPartsIsTheAnswerReadWhole) {
    // Tricky items away from the cuts, which then fall between elements; then everywhere, so that
    // the cuts fall in strings and nested values, and the answer is read whole.
    const std::function<bool(int)> tricky[] = {[](int i) { return i % 1000 == 500; },
                                               [](int) { return true; }};
    for (const auto& isTricky : tricky) {
        const std::string answer = largeAnswer(36000, isTricky);
        ASSERT_GT(answer.size(), 9'000'000u);
        LargeText inPlace;
        inPlace.append(answer);
        const auto whole = catalogItems("movie", "all", ParseJSON(answer, Numbers::KeepLiteral));
        ASSERT_EQ(whole->size(), 36000u - 591u);  // every 61st element has no identifier
        for (const auto& list :
             {IngestCatalog("movie", "all", answer), IngestCatalog("movie", "all", inPlace)}) {
            ASSERT_EQ(list->size(), whole->size());
            ASSERT_EQ(list->groupCount(), whole->groupCount());
            for (std::size_t i = 0; i < list->size(); ++i) {
                const CatalogEntry &entry = list->entry(i), &wholeEntry = whole->entry(i);
                ASSERT_EQ(EncodeJSON(ToValue(list->media(i))), EncodeJSON(ToValue(whole->media(i)))) << i;
                ASSERT_EQ(entry.group, wholeEntry.group) << i;
                ASSERT_EQ(list->groupKey(entry.group), whole->groupKey(wholeEntry.group)) << i;
                ASSERT_EQ(list->normName(entry), whole->normName(wholeEntry)) << i;
            }
        }
    }
}

// A list as the catalogue keeps it, entry by entry (the group numbering included), or the error
// that reading it gave.
std::vector<std::string> outcomeOf(const std::function<std::shared_ptr<const CatalogList>()>& read) {
    std::shared_ptr<const CatalogList> list;
    try {
        list = read();
    } catch (const Error& error) {
        return {std::string("error: ") + error.what()};
    }
    std::vector<std::string> entries;
    for (std::size_t i = 0; i < list->size(); ++i) {
        const CatalogEntry& entry = list->entry(i);
        entries.push_back(EncodeJSON(ToValue(list->media(i))) + " group " + std::to_string(entry.group) +
                          " " + list->groupKey(entry.group) + " " + std::string(list->normName(entry)));
    }
    return entries;
}

// The answer handed over in pieces of `piece` bytes, as the client receives it.
std::shared_ptr<const CatalogList> ingestWhileArriving(const std::string& answer, std::size_t piece) {
    StreamedIngest ingest("movie", "all");
    ingest.Text().reserve(answer.size());
    for (std::size_t at = 0; at < answer.size(); at += piece) {
        ingest.Text().append(std::string_view(answer).substr(at, piece));
        ingest.Arrived(answer.size());
    }
    return ingest.Finish();
}

// Read while it arrives, an answer gives what it gives read whole, whatever the pieces and wherever
// the cuts fall.
TEST(MediaMapping, AnAnswerReadWhileItArrivesIsTheAnswerReadWhole) {
    const std::string plain = largeAnswer(36000, [](int i) { return i % 1000 == 500; });
    // Elements that are arrays holding objects: a cut between those objects leaves parts that read.
    std::string arrays = "[";
    for (int i = 0; i < 12000; ++i)
        arrays += std::string(i ? "," : "") + R"([{"stream_id": )" + std::to_string(i) + R"(, "plot": ")" +
                  std::string(150, 'p') + R"("}, {"stream_id": 1, "name": "imbriqué"}])";
    arrays += "]";
    std::string malformedMiddle = plain;
    malformedMiddle.insert(malformedMiddle.size() / 2, "\xFF");
    std::string unclosedMiddle = plain;
    unclosedMiddle.erase(unclosedMiddle.find("\"year\"", unclosedMiddle.size() / 2), 1);
    const struct Case {
        const char* name;
        std::string answer;
    } cases[] = {
        {"cuts between elements", plain},
        {"cuts in strings holding },{ and in nested arrays", largeAnswer(36000, [](int) { return true; })},
        {"elements that are arrays", arrays},
        {"a byte that is not UTF-8 in the middle", malformedMiddle},
        {"a key without its opening quote in the middle", unclosedMiddle},
        {"an answer that ends early", plain.substr(0, plain.size() * 2 / 3)},
        {"noise after the list", plain + "<br>Notice: x"},
        {"no list", R"({"error": ")" + std::string(1'000'000, 'e') + R"("})"},
    };
    for (const Case& c : cases) {
        ASSERT_GT(c.answer.size(), 1'000'000u) << c.name;
        const std::vector<std::string> whole =
            outcomeOf([&] { return IngestCatalog("movie", "all", c.answer); });
        for (std::size_t piece : {std::size_t{65536 + 13}, std::size_t{1'000'003}, c.answer.size()})
            EXPECT_EQ(outcomeOf([&] { return ingestWhileArriving(c.answer, piece); }), whole)
                << c.name << ", pieces of " << piece;
    }
}

TEST(MediaMapping, MalformedTextIsRefused) {
    // Long enough for the listing keys to be made beside the reader, which must stop cleanly.
    std::string large = "[";
    for (int i = 0; i < 6000; ++i)
        large += R"({"stream_id": )" + std::to_string(i) + R"(, "name": "Film", "plot": ")" +
                 std::string(200, 'p') + "\"},";
    large += R"({"stream_id": }])";
    // Large enough to be read in parts, one of them malformed in its middle.
    std::string parts = largeAnswer(36000, [](int) { return false; });
    parts.insert(parts.size() / 2, "\xFF");
    for (const std::string& text : {std::string("[{"), std::string("[{\"stream_id\": }]"), std::string(),
                                    std::string("[{\"stream_id\": 1, \"name\": \"\xFF\"}]"), large, parts}) {
        try {
            IngestCatalog("movie", "all", text);
            ADD_FAILURE() << "accepted: " << text.substr(0, 40);
        } catch (const Error& e) {
            EXPECT_STREQ(e.what(), "JSON invalide.");
        }
    }
}

}  // namespace
}  // namespace vornex
