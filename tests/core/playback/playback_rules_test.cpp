/*
 * Checks the decisions taken around playing a title: whether to offer a resume point and under
 * which key, how the countdown runs, which buffer and decoder to use, what the episode queue holds
 * and how the recent list changes. The functions get their input as arguments, including elapsed
 * time and the panel's policy, so each rule is checked with plain values at its limits.
 */
#include "core/playback/playback_rules.hpp"

#include <gtest/gtest.h>

#include <chrono>

namespace vornex {
namespace {

using std::chrono::milliseconds;

TEST(PlaybackRules, ResumesOnlyWellInsideAMinuteLongMedia) {
    struct Case {
        std::int64_t position, length;
        bool worth;
    };
    // Four limits must hold together: at least 15 s in, a media of at least 60 s, more than 30 s
    // left and less than 95 % played. The last two need separate rows: 70000 of 100000 is only 70
    // % but leaves exactly 30 s, while 950000 of 1000000 leaves 50 s but is exactly 95 %. A length
    // of -1 fails the one-minute minimum.
    const Case cases[] = {
        {15000, 60000, true},                               // the smallest point offered
        {15000, 59999, false},                              // too short a media
        {14999, 60000, false},                              // too close to the start
        {70000, 100000, false},                             // exactly 30 s before the end
        {69999, 100000, true},   {950000, 1000000, false},  // exactly 95 %
        {949999, 1000000, true}, {0, 0, false},             // no point stored
        {50000, -1, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WorthResuming(c.position, c.length), c.worth) << c.position << " of " << c.length;
}

TEST(PlaybackRules, ResumeKeysFileReplaysUnderLive) {
    EXPECT_EQ(ResumeKey("movie", "501"), "movie:501");
    EXPECT_EQ(ResumeKey("series", "6010201"), "series:6010201");
    EXPECT_EQ(ResumeKey("replay", "11"), "live:11");
}

TEST(PlaybackRules, CountdownDropsFractionsAndReachesZeroAtTenSeconds) {
    // The result is 10 minus the whole seconds elapsed: 9999 ms counts as 9 and gives 1. Long
    // after zero it stays at -1 and does not go on falling. The last row is a year, 31536000000
    // ms, which does not fit 32 bits, hence the LL before the multiplication.
    const std::pair<milliseconds, int> cases[] = {
        {milliseconds(0), 10},
        {milliseconds(999), 10},
        {milliseconds(1000), 9},
        {milliseconds(9999), 1},
        {milliseconds(10000), 0},
        {milliseconds(60000), -1},
        {milliseconds(86400000LL * 365), -1},
    };
    for (const auto& [since, want] : cases) EXPECT_EQ(NextCountdown(since), want) << since.count();
}

TEST(PlaybackRules, BufferComesFromTheAccountThenAValidPanelSetting) {
    struct Case {
        std::int64_t account;
        Value policy;
        std::int64_t want;
    };
    // A positive account value wins over the panel. At 0 or below, the panel's buffer_ms is used
    // if it lies from 300 to 20000, also when written as a string; otherwise the result is 3000.
    const Case cases[] = {
        {0, Value::EmptyMap(), 3000},
        {5000, Value{{"buffer_ms", 8000}}, 5000},
        {0, Value{{"buffer_ms", 8000}}, 8000},
        {0, Value{{"buffer_ms", "300"}}, 300},
        {0, Value{{"buffer_ms", 20000}}, 20000},
        {0, Value{{"buffer_ms", 299}}, 3000},
        {0, Value{{"buffer_ms", 20001}}, 3000},
        {0, Value{{"buffer_ms", 1500.5}}, 3000},  // a non-integer reads as 0
        {-1, Value{{"buffer_ms", 700}}, 700},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ChooseBufferMS(c.account, c.policy), c.want) << c.account << " " << EncodeJSON(c.policy);
}

TEST(PlaybackRules, SoftwareDecodingOnlyWhenThePanelSaysNoHardware) {
    // A missing key leaves hardware decoding on. A key that is present is read as a boolean, so
    // null and "yes", which do not read as true, force software.
    EXPECT_FALSE(PolicyForcesSoftware(Value::EmptyMap()));
    EXPECT_FALSE(PolicyForcesSoftware(Value{{"hardware", true}}));
    EXPECT_FALSE(PolicyForcesSoftware(Value{{"hardware", "1"}}));
    EXPECT_TRUE(PolicyForcesSoftware(Value{{"hardware", false}}));
    EXPECT_TRUE(PolicyForcesSoftware(Value{{"hardware", Value()}}));
    EXPECT_TRUE(PolicyForcesSoftware(Value{{"hardware", "yes"}}));
}

std::vector<std::string> ids(const std::vector<Media>& episodes) {
    std::vector<std::string> out;
    for (const Media& episode : episodes) out.push_back(episode.id);
    return out;
}

TEST(PlaybackRules, EpisodesInSeasonAndEpisodeOrderWithoutInvalidIDs) {
    // Seasons sort by number, so "10" follows "2", and the non-numeric "x" comes first. Episode
    // numbers may be strings. Episodes 202 and 203 share number 2 and come out as listed. The id
    // "abc", the bare 7 and the season that is not a list are dropped.
    const Value details = ParseJSON(R"({"episodes": {
        "10": [{"id": "1001", "episode_num": 1, "title": "Dix", "container_extension": "mkv"}],
        "2": [{"id": "202", "episode_num": 2}, {"id": "201", "episode_num": "1"}, {"id": "abc", "episode_num": 3},
              {"id": "203", "episode_num": 2}, 7],
        "x": [{"id": "1", "episode_num": 1}],
        "1": 2
    }})");
    Media series;
    series.id = "601";
    series.categories = {"20"};
    const EpisodeQueue queue = BuildEpisodeQueue(details, series, "1001");
    EXPECT_EQ(ids(queue.episodes), (std::vector<std::string>{"1", "201", "202", "203", "1001"}));
    // Stops the test here if the episode was not found, since the index is used next. It counts
    // from 0, so the fifth episode is at 4.
    ASSERT_TRUE(queue.found);
    EXPECT_EQ(queue.at, 4u);
    // The series above has no kind, so "series" is set while the queue is built; the categories
    // are copied from the show, as the episode JSON has none.
    const Media& last = queue.episodes[4];
    EXPECT_EQ(last.kind, "series");
    EXPECT_EQ(last.name, "Dix");
    EXPECT_EQ(last.extension, "mkv");
    EXPECT_EQ(last.categories, series.categories);

    EXPECT_FALSE(BuildEpisodeQueue(details, series, "abc").found) << "an invalid id is never reached";
    EXPECT_TRUE(BuildEpisodeQueue(Value{{"episodes", "none"}}, series, "1").episodes.empty());
}

TEST(PlaybackRules, RecentsPutTheTitleFirstOnceAndKeepAHundred) {
    std::vector<Media> recents;
    // Each title goes in at the front, so the last one added, 99, leads and 0 ends the list.
    for (int i = 0; i < 100; ++i) {
        Media media;
        media.kind = "movie";
        media.id = std::to_string(i);
        recents = WithRecent(recents, media);
    }
    ASSERT_EQ(recents.size(), 100u);
    EXPECT_EQ(recents.front().id, "99");
    EXPECT_EQ(recents.back().id, "0");

    Media again;
    again.kind = "movie";
    again.id = "50";
    // Moving 50 to the front removes its old entry, so the size stays at 100 and nothing is pushed
    // out.
    recents = WithRecent(recents, again);
    EXPECT_EQ(recents.size(), 100u);
    EXPECT_EQ(recents.front().id, "50");
    EXPECT_EQ(std::count_if(recents.begin(), recents.end(), [](const Media& m) { return m.id == "50"; }), 1);

    Media other;
    other.kind = "series";
    other.id = "1";
    // Titles match on kind and id together, so series 1 is new beside movie 1. It would be the
    // 101st entry, so movie 0 drops off and movie 1 becomes the last.
    recents = WithRecent(recents, other);
    EXPECT_EQ(recents.front().kind, "series");
    EXPECT_EQ(recents.back().id, "1") << "the same id of another kind stays";
    EXPECT_EQ(std::count_if(recents.begin(), recents.end(), [](const Media& m) { return m.id == "0"; }), 0)
        << "the oldest went out";
}

}  // namespace
}  // namespace vornex
