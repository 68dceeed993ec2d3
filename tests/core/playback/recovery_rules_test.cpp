/*
 * Checks what playback does when a stream fails: whether to reconnect to the same channel, and
 * which other version of it to try next. The caller supplies the time of the last retry and the
 * ids already tried, and the answers depend on both. The last test covers the title shown for a
 * replay.
 */
#include "core/playback/recovery_rules.hpp"

#include <gtest/gtest.h>

namespace vornex {
namespace {

using namespace std::chrono_literals;

Media channel(std::string id, std::string name, std::string category = "1") {
    Media media;
    media.id = std::move(id);
    media.name = std::move(name);
    media.kind = "live";
    media.categories = {std::move(category)};
    return media;
}

TEST(RecoveryRules, OnlyALiveChannelReconnectsInPlaceAndAtMostOnceAMinute) {
    const Clock::time_point now = Clock::now();
    struct Case {
        std::string kind;
        Clock::time_point retriedAt;
        bool inPlace;
    } cases[] = {
        {"live", {}, true},   {"live", now - 60s, true}, {"live", now - 59s, false},
        {"movie", {}, false}, {"replay", {}, false},     {"series", now - 2h, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReconnectsInPlace(c.kind, c.retriedAt, now), c.inPlace)
            << c.kind << " " << (now - c.retriedAt).count();
}

TEST(RecoveryRules, OtherVersionIsTheBestRankedNotTriedVisibleOne) {
    const std::vector<Media> channels{
        channel("1", "Canal Essai SD"), channel("2", "Canal Essai HD"),      channel("3", "Canal Essai FHD"),
        channel("4", "Autre Canal 4K"), channel("5", "Canal Essai 4K", "9"), channel("6", "Canal Essai FHD"),
    };
    Preferences prefs;
    // Hides live category 9, which here holds just channel 5, the 4K version that would otherwise
    // rank first.
    prefs.hidden["live:9"] = true;
    const Media& playing = channels[0];
    struct Case {
        std::vector<std::string> tried;
        std::string expected;  // "" for none
    } cases[] = {
        {{}, "3"},               // 4K of the same channel is hidden, the other 4K is another channel
        {{"1", "3"}, "6"},       // equal ranks keep the list order
        {{"1", "3", "6"}, "2"},  //
        {{"1", "3", "6", "2"}, ""},
    };
    for (const Case& c : cases) {
        const auto other = OtherVersion(channels, playing, c.tried, prefs);
        EXPECT_EQ(other ? other->id : "", c.expected) << c.tried.size();
    }
}

TEST(RecoveryRules, ReplayTitlesSayReplayOnce) {
    EXPECT_EQ(PlaybackTitle("replay", "Le Journal"), "Replay · Le Journal");
    EXPECT_EQ(PlaybackTitle("replay", "Replay · Le Journal"), "Replay · Le Journal");
    EXPECT_EQ(PlaybackTitle("live", "Le Journal"), "Le Journal");
}

}  // namespace
}  // namespace vornex
