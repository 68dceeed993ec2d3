/*
 * Checks the rules that surround playback of a live channel, without running a player. Tables of
 * requests go through PlaybackOptions to pin the caching it asks for, and LiveGrace turns such a
 * caching into the time a channel may stand still. LiveWatch is then fed timed reports, in order,
 * and must say at which one the channel has stalled. The remaining tests cover the JSON at the
 * edges: a rectangle read from loosely typed arguments and a player state written out.
 */
#include "core/playback/live_playback.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "core/playback/player.hpp"

namespace vornex {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// A caching from 300 to 20000 ms is used as given; anything outside falls back to the default of
// the kind, 3000 for live and 1500 for the others. Compatibility then raises the result to at
// least 3000 and turns hardware decoding off.
TEST(PlaybackOptions, NormalisesCachingPerKindAndMode) {
    struct Case {
        const char* kind;
        std::int64_t bufferMS;
        bool compatibility;
        std::vector<std::string> want;
    };
    // The edges are tried from both sides: 299 gives the default and 300 is kept, 20000 is kept
    // and 20001 gives the default instead of being cut to 20000. With compatibility 2999 becomes
    // 3000, while 8000 stays.
    const Case cases[] = {
        {"live", 0, false, {":network-caching=3000"}},
        {"movie", 0, false, {":network-caching=1500"}},
        {"series", -5, false, {":network-caching=1500"}},
        {"trailer", 299, false, {":network-caching=1500"}},
        {"live", 300, false, {":network-caching=300"}},
        {"movie", 20000, false, {":network-caching=20000"}},
        {"live", 20001, false, {":network-caching=3000"}},
        {"replay", 20001, false, {":network-caching=1500"}},
        {"movie", 0, true, {":network-caching=3000", ":avcodec-hw=none"}},
        {"movie", 2999, true, {":network-caching=3000", ":avcodec-hw=none"}},
        {"live", 8000, true, {":network-caching=8000", ":avcodec-hw=none"}},
    };
    for (const auto& c : cases) {
        PlayRequest request;
        request.Kind = c.kind;
        request.BufferMS = c.bufferMS;
        request.Compatibility = c.compatibility;
        EXPECT_EQ(PlaybackOptions(request), c.want) << c.kind << " " << c.bufferMS << " " << c.compatibility;
    }
}

// The timeshift buffer absorbs the provider's jitter: on its loopback address a live channel asks
// for little caching whatever the account chose, except that software decoding keeps its floor.
TEST(PlaybackOptions, LiveFromTheTimeshiftBufferAsksForLittleCaching) {
    struct Case {
        const char* url;
        const char* kind;
        std::int64_t bufferMS;
        bool compatibility;
        const char* want;
    };
    // The low value needs a live channel on the loopback address: a provider's own address with
    // /dvr/ in it does not qualify, nor does a movie served from the buffer. An account's 8000 is
    // overridden, but compatibility still gives 3000.
    const Case cases[] = {
        {"http://127.0.0.1:41234/dvr/0a1b?at=800", "live", 0, false, ":network-caching=100"},
        {"http://127.0.0.1:41234/dvr/0a1b?at=800", "live", 8000, false, ":network-caching=100"},
        {"http://127.0.0.1:41234/dvr/0a1b?at=800", "live", 0, true, ":network-caching=3000"},
        {"http://provider.example/live/u/p/1.ts", "live", 0, false, ":network-caching=3000"},
        {"http://provider.example/dvr/1.ts", "live", 0, false, ":network-caching=3000"},
        {"http://127.0.0.1:41234/dvr/0a1b?at=800", "movie", 0, false, ":network-caching=1500"},
    };
    for (const auto& c : cases) {
        PlayRequest request;
        request.URL = c.url;
        request.Kind = c.kind;
        request.BufferMS = c.bufferMS;
        request.Compatibility = c.compatibility;
        // Only the first option is compared, as compatibility adds a second one that the test
        // above covers.
        EXPECT_EQ(PlaybackOptions(request).front(), c.want) << c.url << " " << c.kind << " " << c.bufferMS;
    }
}

// The two rules meet at 7000 ms, where 7000 + 8000 is exactly 15 seconds; one millisecond more of
// caching gives one more of grace.
TEST(LiveGrace, IsAtLeastFifteenSecondsElseCachingPlusEight) {
    EXPECT_EQ(LiveGrace(3000), seconds(15));
    EXPECT_EQ(LiveGrace(7000), seconds(15));
    EXPECT_EQ(LiveGrace(7001), milliseconds(15001));
    EXPECT_EQ(LiveGrace(20000), seconds(28));
}

// One report to the watch: when it happens (ms after the start) and what the player said.
struct Report {
    int atMS;
    // The playback position; any change of it counts as progress.
    std::int64_t time;
    // Pictures counted so far, which mean something only when stats is true.
    std::int64_t frames;
    // Whether the player could give picture statistics at all. When false, the count must not be
    // taken for frozen pictures.
    bool stats;
    // The answer expected from the watch for this report.
    bool stalled;
    // The flags from here on default to false, so a row names them only when it needs them, in
    // this order.
    bool paused = false;
    bool error = false;
    bool ended = false;
};

struct Scenario {
    const char* name;
    int graceMS;  // 0: leave the watch unreset (zero progressAt)
    // Given to one watch in order of time, because each answer depends on the reports before it.
    std::vector<Report> reports;
};

// A channel stalls when its position, or a picture count that has moved before, stays the same for
// the whole grace. The limit itself already counts: pictures last move at 1000 ms, so with 15000
// ms of grace 15999 is still fine and 16000 is a stall. A pause restarts the clock, so after one
// last seen at 60000 the stall comes at 75000.
TEST(LiveWatch, StalledFollowsPositionAndPictures) {
    const Scenario scenarios[] = {
        {"fresh watch resets itself with 15 s grace",
         0,
         {{0, 100, 0, false, false}, {14999, 100, 0, false, false}, {15000, 100, 0, false, true}}},
        {"moving position never stalls without picture statistics",
         15000,
         {{0, 0, 0, false, false},
          {10000, 1, 0, false, false},
          {20000, 2, 0, false, false},
          {30000, 3, 0, false, false}}},
        {"frozen position stalls exactly at the grace",
         20000,
         {{0, 500, 10, true, false},
          {1000, 500, 20, true, false},
          {19999, 500, 30, true, false},
          {20000, 500, 40, true, true}}},
        {"frozen pictures stall once they have moved",
         15000,
         {{0, 1, 5, true, false},
          {1000, 2, 6, true, false},
          {15999, 3, 6, true, false},
          {16000, 4, 6, true, true}}},
        {"pictures that never moved do not count",
         15000,
         {{0, 1, 0, true, false}, {10000, 2, 0, true, false}, {30000, 3, 0, true, false}}},
        {"pictures unavailable later do not stall a moving position",
         15000,
         {{0, 1, 5, true, false}, {1000, 2, 6, true, false}, {30000, 3, 0, false, false}}},
        {"pause holds the watch and restarts its clock",
         15000,
         {{0, 1, 1, true, false},
          {10000, 2, 2, true, false, true},
          {60000, 2, 2, true, false, true},
          {74999, 2, 2, true, false},
          {75000, 2, 2, true, true}}},
        {"the player's own error is never a stall",
         15000,
         {{0, 1, 1, true, false}, {40000, 1, 1, true, false, false, true}}},
        {"an ended live stream is stalled at once",
         15000,
         {{0, 1, 1, true, false}, {100, 2, 2, true, true, false, false, true}}},
    };
    // Every report is placed relative to this one instant, so minutes of playback are checked
    // without sleeping.
    const auto start = Clock::now();
    for (const auto& scenario : scenarios) {
        // A new watch for each scenario, since it remembers the last progress and whether pictures
        // ever moved.
        LiveWatch watch;
        if (scenario.graceMS > 0) watch.Reset(start, milliseconds(scenario.graceMS));
        for (const auto& report : scenario.reports) {
            PlayerState state;
            state.Time = report.time;
            state.Paused = report.paused;
            state.Error = report.error;
            state.Ended = report.ended;
            state.Playing = !report.paused && !report.error && !report.ended;
            // Asked exactly once per report, because the call also records the progress it sees.
            EXPECT_EQ(watch.Stalled(start + milliseconds(report.atMS), report.frames, report.stats, state),
                      report.stalled)
                << scenario.name << " at " << report.atMS << " ms";
        }
    }
}

// Each key is judged on its own. Text is not converted to a number, 640.5 is not accepted as a
// whole width and 1 is not taken for true; those fields stay at zero or false while the good ones
// beside them are kept.
TEST(DecodeRect, KeepsGoodKeysWhenOthersHaveTheWrongType) {
    const Value args =
        ParseJSON(R"({"x":"12","y":34,"width":640.5,"height":360,"scale":"2","visible":true,"full":1})");
    const Rect rect = DecodeRect(args);
    EXPECT_EQ(rect.x, 0);
    EXPECT_EQ(rect.y, 34);
    EXPECT_EQ(rect.width, 0);
    EXPECT_EQ(rect.height, 360);
    EXPECT_EQ(rect.scale, 0);
    EXPECT_TRUE(rect.visible);
    EXPECT_FALSE(rect.full);

    // The scale may have a fraction, unlike the sizes, and a missing key leaves its field at the
    // default.
    const Rect good = DecodeRect(ParseJSON(R"({"x":1,"y":2,"width":3,"height":4,"scale":1.25,"full":true})"));
    EXPECT_EQ(good.width, 3);
    EXPECT_DOUBLE_EQ(good.scale, 1.25);
    EXPECT_TRUE(good.full);
    EXPECT_FALSE(good.visible);
}

TEST(PlayerStateJSON, OmitsStalledOnlyWhenFalse) {
    PlayerState state;
    state.Playing = true;
    state.Time = 4000;
    state.Length = -1;
    state.Volume = 80;
    // The whole text is compared, so it also fixes the order of the keys, the false flags that are
    // still written and the length of -1 passed on unchanged.
    EXPECT_EQ(
        EncodeJSON(ToValue(state)),
        R"({"ended":false,"error":false,"length":-1,"paused":false,"playing":true,"seekable":false,"time":4000,"volume":80})");
    state.Error = state.Stalled = true;
    EXPECT_TRUE(ToValue(state)["stalled"].boolean());
}

}  // namespace
}  // namespace vornex
