/*
 * Checks the rules that turn the answers of a provider or the panel into guide events and stream
 * addresses, without any network. Tables of cases are fed to one function at a time, and a failing
 * case is named in the message. The time and text rules come first, then whole answers, in which
 * entries are also filtered, sorted and cut down to a limit. The current time is passed in as a
 * number, so results do not depend on the clock.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "core/base/crypto.hpp"
#include "core/provider/guide.hpp"
#include "core/provider/guide_time.hpp"
#include "core/provider/stream_urls.hpp"

namespace vornex {
namespace {

// The zone belongs to the date library's database, so callers must not free it. Cases below rely
// on its offsets: one hour in winter, two in summer, with the 2024 changes on 31 March and 27
// October.
const date::time_zone* paris() {
    return date::locate_zone("Europe/Paris");
}

// A positive number wins; otherwise the text is read as local time in the given zone. 0 means no
// usable time.
TEST(GuideStamp, SecondsMillisecondsAndZonedText) {
    struct Case {
        const char* note;
        Value listing;
        std::int64_t want;
    };
    // A number up to 100000000000 counts as seconds; a larger one is divided by 1000 and the
    // remainder dropped, so 100000000001 gives 100000000. Text needs padded fields and seconds. On
    // 31 March 02:30 does not exist in Paris and gives 01:00 UTC, the moment of the change. On 27
    // October 02:30 happens twice and the summer one, 00:30 UTC, is taken.
    const Case cases[] = {
        {"ten-digit seconds", Value{{"start_timestamp", "1709667900"}}, 1709667900},
        {"the same in milliseconds", Value{{"start_timestamp", "1709667900000"}}, 1709667900},
        {"a JSON number", Value{{"start_timestamp", Value(1709667900LL)}}, 1709667900},
        {"largest seconds", Value{{"start_timestamp", "100000000000"}}, 100000000000},
        {"smallest milliseconds", Value{{"start_timestamp", "100000000001"}}, 100000000},
        {"text in Paris winter time", Value{{"start", "2024-03-05 20:45:00"}}, 1709667900},
        {"zero stamp falls back to the text",
         Value{{"start_timestamp", "0"}, {"start", "2024-03-05 20:45:00"}}, 1709667900},
        {"negative stamp falls back to the text",
         Value{{"start_timestamp", "-5"}, {"start", "2024-07-01 00:00:00"}}, 1719784800},
        {"a time skipped by summer time gives the change", Value{{"start", "2024-03-31 02:30:00"}},
         1711846800},
        {"a repeated autumn time gives its first occurrence", Value{{"start", "2024-10-27 02:30:00"}},
         1729989000},
        {"no seconds", Value{{"start", "2024-03-05 20:45"}}, 0},
        {"a one-digit month", Value{{"start", "2024-3-05 20:45:00"}}, 0},
        {"no such day", Value{{"start", "2024-02-30 20:45:00"}}, 0},
        {"hour 24", Value{{"start", "2024-03-05 24:00:00"}}, 0},
        {"ISO form", Value{{"start", "2024-03-05T20:45:00"}}, 0},
        {"nothing", Value::EmptyMap(), 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(stamp(c.listing, "start_timestamp", "start", paris()), c.want) << c.note;
}

// An unknown or empty zone name, or account data of the wrong shape, ends in UTC instead of an
// error.
TEST(GuideZone, ServerZoneOfTheAccountOrUTC) {
    struct Case {
        Value info;
        std::string want;
    };
    const Case cases[] = {
        {Value{{"server_info", Value{{"timezone", "Europe/Paris"}}}}, "Europe/Paris"},
        {Value{{"server_info", Value{{"timezone", "Europe/Nowhere"}}}}, "UTC"},
        {Value{{"server_info", Value{{"timezone", ""}}}}, "UTC"},
        {Value{{"server_info", "Europe/Paris"}}, "UTC"},
        {Value(), "UTC"},
    };
    for (const auto& c : cases) {
        Profile profile;
        profile.info = c.info;
        // The same zone, whatever the name: Linux's zoneinfo has a file named UTC, the text database
        // of the Windows build a link to Etc/UTC.
        EXPECT_EQ(zone(profile), date::locate_zone(c.want)) << jsonText(c.info);
    }
}

TEST(GuideLocalTexts, DatesAndCatchUpStartsInTheServerZone) {
    // The catch-up form drops the seconds and puts a dash between hour and minute: 19:45 UTC is
    // written 20-45 in Paris.
    EXPECT_EQ(catchUpStartText(1709667900, paris()), "2024-03-05:20-45");
    EXPECT_EQ(localDate(1709667900, paris()), "2024-03-05");
    EXPECT_EQ(localDate(1709681400, paris()), "2024-03-06");  // 23:30 UTC is already the next day
    EXPECT_EQ(localDate(1709681400, date::locate_zone("UTC")), "2024-03-05");
}

// The bounds are half-open: the first second of the day, then the first second of the next one.
TEST(GuideLocalDay, BoundsOfADayInTheServerZone) {
    using Bounds = std::optional<std::pair<std::int64_t, std::int64_t>>;
    struct Case {
        const char *day, *zone;
        Bounds want;
    };
    // Adding 86400 to the start would be wrong on a day of change: 31 March lasts 82800 seconds in
    // Paris. In Santiago 8 September begins at 01:00 local time, 04:00 UTC, and is 23 hours long
    // too. A day without padding, with an extra character or missing from the calendar has no
    // bounds.
    const Case cases[] = {
        {"2024-03-05", "Europe/Paris", std::pair{1709593200LL, 1709679600LL}},
        {"2024-03-31", "Europe/Paris", std::pair{1711839600LL, 1711922400LL}},      // 23 hours long
        {"2024-09-08", "America/Santiago", std::pair{1725768000LL, 1725850800LL}},  // its midnight is skipped
        {"2024-3-5", "Europe/Paris", std::nullopt},
        {"2024-02-30", "Europe/Paris", std::nullopt},
        {"2024-03-05 ", "Europe/Paris", std::nullopt},
        {"", "Europe/Paris", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(localDay(c.day, date::locate_zone(c.zone)), c.want) << c.day;
}

TEST(GuideLocalDay, HoldsExactlyTheTimesWrittenWithThatDate) {
    // Every quarter hour over the changes of offset of a few zones.
    for (const char* name : {"Europe/Paris", "America/Santiago", "Australia/Lord_Howe", "UTC"}) {
        const date::time_zone* tz = date::locate_zone(name);
        // The eleven days hold the Paris change of 31 March and those of 7 April in the two
        // southern zones. Steps of 900 seconds also land inside Lord Howe's change, which is half
        // an hour.
        for (std::int64_t t = 1711670400; t < 1712620800; t += 900) {  // 29 March to 9 April 2024
            const auto day = localDay(localDate(t, tz), tz);
            // The bounds are dereferenced next, so a missing day has to stop the test here.
            ASSERT_TRUE(day) << name << " " << t;
            EXPECT_TRUE(day->first <= t && t < day->second) << name << " " << t;
            EXPECT_EQ(localDate(day->first, tz), localDate(t, tz)) << name << " " << t;
            // The start carries the date and the second before it must not, which pins the start
            // to the exact second.
            EXPECT_NE(localDate(day->first - 1, tz), localDate(t, tz)) << name << " " << t;
        }
    }
}

// A text is decoded when it is valid Base64 and its bytes are valid UTF-8; failing either, it
// comes back as it was. A plain title that happens to pass both tests is decoded too: QUJD becomes
// ABC.
TEST(GuideDecode, Base64OfUTF8OnlyElseUnchanged) {
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {Base64Encode("Journal"), "Journal"},  // eight characters
        {Base64Encode("Météo des régions"), "Météo des régions"},
        {"Arte", "Arte"},                        // Base64 of bytes that are not UTF-8
        {"TF1 HD", "TF1 HD"},                    // length not a multiple of four
        {Base64Encode("\xFF\xFE\xFD"), "//79"},  // valid Base64, invalid UTF-8
        {"Le*Journal**", "Le*Journal**"},        // not Base64 at all
        {"QUJD", "ABC"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(decode(c.in), c.out) << c.in;
}

// The times are sent as numeric stamps, so the zone handed to providerEvents does not affect these
// entries.
Value listing(std::int64_t start, std::int64_t end, std::string archive = "1") {
    return Value{{"id", "p"},
                 {"start_timestamp", std::to_string(start)},
                 {"stop_timestamp", std::to_string(end)},
                 {"has_archive", archive}};
}

TEST(GuideEvents, CatchUpNeedsTheArchiveFlagAnEndInThePastAndAtMostOneDay) {
    constexpr std::int64_t start = 1709600000, day = 86400;
    struct Case {
        const char* note;
        Value listing;
        std::int64_t now;
        bool replay;
    };
    // Both limits are inclusive: 86400 seconds pass and 86401 do not, and an end equal to now
    // counts as past while one a second ahead does not. The flag may be the text or the number 1,
    // but not a JSON true.
    const Case cases[] = {
        {"exactly a day, ended", listing(start, start + day), start + day, true},
        {"a day and a second", listing(start, start + day + 1), start + 2 * day, false},
        {"not ended yet", listing(start, start + 3600), start + 3599, false},
        {"no archive", listing(start, start + 3600, "0"), start + day, false},
        {"archive written as a number",
         Value{{"start_timestamp", std::to_string(start)},
               {"stop_timestamp", std::to_string(start + 60)},
               {"has_archive", Value(1LL)}},
         start + day, true},
        {"archive written as true",
         Value{{"start_timestamp", std::to_string(start)},
               {"stop_timestamp", std::to_string(start + 60)},
               {"has_archive", true}},
         start + day, false},
    };
    for (const auto& c : cases) {
        // Going through JSON text keeps the difference between a flag sent as text, as a number
        // and as a boolean.
        const auto events =
            providerEvents(EncodeJSON(Value{{"epg_listings", ValueList{c.listing}}}), paris(), c.now).value();
        // A programme without catch-up stays in the guide with its flag off.
        ASSERT_EQ(events.size(), 1u) << c.note;
        EXPECT_EQ(events[0].replay, c.replay) << c.note;
    }
}

TEST(GuideEvents, EntriesAreReadSkippedAndSortedAsProvidersSendThem) {
    // Seven entries go in and three come out: an end at or before the start, a missing start, and
    // an entry that is not an object are dropped. Premier is dated by its text, 20:45 in Paris or
    // 1709667900, and so moves ahead of b, which was sent before it.
    const Value answer{
        {"epg_listings",
         ValueList{
             Value{{"id", "b"},
                   {"start_timestamp", "1709670000"},
                   {"stop_timestamp", "1709673600"},
                   {"title", Base64Encode("Deuxième")},
                   {"description", "Arte"},
                   {"genre", "Film"}},
             Value{{"start", "2024-03-05 20:45:00"},
                   {"end", "2024-03-05 21:00:00"},
                   {"title", "Premier"},
                   {"category", "Info"},
                   {"sport", "x"}},
             Value{{"id", "same"}, {"start_timestamp", "1709670000"}, {"stop_timestamp", "1709671000"}},
             Value{{"id", "ends-first"}, {"start_timestamp", "1709670000"}, {"stop_timestamp", "1709669999"}},
             Value{{"id", "no-start"}, {"stop_timestamp", "1709669999"}},
             Value{{"id", "empty"}, {"start_timestamp", "1709670000"}, {"stop_timestamp", "1709670000"}},
             Value("not an object"),
         }}};
    const auto events = providerEvents(EncodeJSON(answer), paris(), 0).value();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].id, "1709667900@1709667900");  // no id: the start stands in
    EXPECT_EQ(events[0].title, "Premier");
    // Category, genre and sport are joined by single spaces, and a missing one counts as empty.
    // Info and x therefore have two spaces between them, and Film alone has one on each side.
    EXPECT_EQ(events[0].genre, "Info  x");
    EXPECT_EQ(events[1].id, "b@1709670000");
    EXPECT_EQ(events[1].title, "Deuxième");
    EXPECT_EQ(events[1].plot, "Arte");
    EXPECT_EQ(events[1].genre, " Film ");
    EXPECT_EQ(events[2].id, "same@1709670000");  // equal starts keep the provider's order
    // Missing texts still give their keys, as empty strings, and the genre is just its two joining
    // spaces.
    EXPECT_EQ(ToValue(events[2]), (Value{{"id", "same@1709670000"},
                                         {"start", Value(1709670000LL)},
                                         {"end", Value(1709671000LL)},
                                         {"title", ""},
                                         {"plot", ""},
                                         {"replay", false},
                                         {"genre", "  "}}));

    // No table: the short list is asked for; a table that is not a list has no entries.
    EXPECT_FALSE(providerEvents(R"({"epg_listings": null})", paris(), 0));
    EXPECT_FALSE(providerEvents("[]", paris(), 0));
    EXPECT_FALSE(providerEvents("{}", paris(), 0));
    EXPECT_TRUE(providerEvents(R"({"epg_listings": {"a": 1}})", paris(), 0).value().empty());
}

// Hourly programmes from `first`, each `title` long.
std::string hourlyGuide(std::int64_t first, int count, const std::string& title = "Journal") {
    std::string text = R"({"epg_listings": [)";
    for (int i = 0; i < count; ++i) {
        // Each programme ends where the next begins, so one and no more is on at a given moment.
        const std::int64_t start = first + i * 3600LL;
        text += (i ? "," : "") + std::string(R"({"id": ")") + std::to_string(i) +
                R"(", "start_timestamp": ")" + std::to_string(start) + R"(", "stop_timestamp": ")" +
                std::to_string(start + 3600) + R"(", "title": ")" + title + R"("})";
    }
    return text + "]}";
}

TEST(GuideEvents, AHugeAnswerKeepsTheProgrammesNearestToNow) {
    const std::int64_t now = 1709667900;
    const int count = 100'000;  // about eleven years of programmes around now
    // Entry 50,000 starts exactly at now. The kept part must begin 1,500 hours earlier, at entry
    // 48,500.
    const auto events = providerEvents(hourlyGuide(now - 50'000 * 3600LL, count), paris(), now).value();
    ASSERT_EQ(events.size(), kGuideMostEvents);
    EXPECT_TRUE(std::ranges::is_sorted(events, {}, &Event::start));
    // As many hours before now as after it, the programme on now among them.
    EXPECT_EQ(events.front().start, now - 50'000 * 3600LL + (50'000 - 1'500) * 3600LL);
    // Starts are an hour apart, so a last start at this distance from the first leaves no room for
    // a gap.
    EXPECT_EQ(events.back().start, events.front().start + (kGuideMostEvents - 1) * 3600LL);
    EXPECT_TRUE(std::ranges::any_of(events, [&](const Event& e) { return e.start <= now && now < e.end; }));
}

TEST(GuideEvents, LongTextsAreCutBetweenCharacters) {
    std::string title;
    // An é takes two bytes in UTF-8, so the title is 10,000 bytes long.
    for (int i = 0; i < 5'000; ++i) title += "é";
    const auto events = providerEvents(hourlyGuide(1709667900, 1, title), paris(), 0).value();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_LE(events[0].title.size(), kGuideTitleBytes);
    // Moving the cut back to a character's edge costs one byte at most here.
    EXPECT_GE(events[0].title.size(), kGuideTitleBytes - 1);
    EXPECT_EQ(events[0].title, title.substr(0, events[0].title.size()));
    EXPECT_EQ(events[0].title.size() % 2, 0u);  // whole two-byte characters only
}

// The provider's rules are not applied to the panel's list: an end before the start is kept, and
// an entry that is not an object becomes an event with empty fields instead of being dropped.
TEST(GuideEvents, PanelEntriesAreTakenAsSent) {
    const Value answer{{"events", ValueList{Value{{"id", "p2"},
                                                  {"start", Value(200LL)},
                                                  {"end", Value(100LL)},
                                                  {"title", "QUJD"},
                                                  {"synopsis", "Résumé"}},
                                            Value(3LL)}}};
    const auto events = panelEvents(answer);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].id, "p2");  // no "@", no sorting, no filtering, no Base64
    EXPECT_EQ(events[0].start, 200);
    EXPECT_EQ(events[0].end, 100);
    EXPECT_EQ(events[0].title, "QUJD");
    EXPECT_EQ(events[0].plot, "Résumé");
    EXPECT_FALSE(events[0].replay);
    EXPECT_EQ(events[0].genre, "");
    EXPECT_EQ(events[1].id, "");
}

// HLS is chosen when the list holds m3u8 but not ts and compatibility is off. All the other cases,
// a value that is not a list included, give ts.
TEST(LiveExtension, TransportStreamUnlessOnlyHLSIsAllowedWithoutCompatibility) {
    struct Case {
        Value formats;
        bool compatibility;
        std::string want;
    };
    const Case cases[] = {
        {ValueList{"m3u8"}, false, "m3u8"},
        {ValueList{"m3u8"}, true, "ts"},
        {ValueList{"m3u8", "ts"}, false, "ts"},
        {ValueList{"rtmp"}, false, "ts"},
        {ValueList{"M3U8"}, false, "ts"},  // compared exactly
        {ValueList{}, false, "ts"},
        {Value("m3u8"), false, "ts"},  // not a list
        {Value(), false, "ts"},
    };
    for (const auto& c : cases) {
        const Value info{{"user_info", Value{{"allowed_output_formats", c.formats}}}};
        EXPECT_EQ(LiveExtension(info, c.compatibility), c.want) << jsonText(c.formats) << c.compatibility;
    }
}

// A slash, question mark or hash inside a name would be read as part of the address's structure,
// and a bare percent sign as the start of an escape. Escapes are written per UTF-8 byte, so é
// becomes %C3%A9.
TEST(PathSegment, EscapesWhatWouldChangeThePath) {
    struct Case {
        std::string in, out;
    };
    // One or two dots alone have a meaning in a path and are escaped; three dots are an ordinary
    // name and stay.
    const Case cases[] = {
        {"alice", "alice"},
        {"dan/é", "dan%2F%C3%A9"},
        {"p@ss word", "p@ss%20word"},
        {"a?b#c%d", "a%3Fb%23c%25d"},
        {"x;y,z", "x%3By%2Cz"},
        {"-._~$&+:=", "-._~$&+:="},
        {"..", "%2E%2E"},  // would climb one folder
        {".", "%2E"},
        {"...", "..."},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(PathSegment(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace vornex
