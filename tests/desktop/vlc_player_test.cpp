// The libVLC player on a local Matroska file: track choices, positions, volume, refusals, closing.

#include "desktop/vlc_player.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "core/base/errors.hpp"
#include "desktop/host_environment.hpp"
#include "file_server.hpp"
#include "player_fixture.hpp"
#include "support/temp_folder.hpp"

namespace vornex {
namespace {

using namespace std::chrono_literals;
using testing::FileServer;
using testing::TempFolder;

// The served file and its HTTP server are made once for the whole suite and shared through the
// static members, so a test must leave both unchanged for those that follow.
class PlayerTest : public PlayerFixture {
protected:
    static void SetUpTestSuite() {
        // The folder comes first: the track file is written into it and the server is given its
        // path.
        media = new TempFolder();
        tracksFile = MakeTrackFixture(media->path());
        server = new FileServer(media->path());
    }
    static void TearDownTestSuite() {
        // Reverse order of the setup: the server goes before its folder, whose destructor removes
        // the files being served.
        delete server;
        server = nullptr;
        delete media;
        media = nullptr;
    }

    void SetUp() override {
        // A fatal failure here returns before the base SetUp, and GoogleTest then skips the test
        // body, so nothing tries to play a missing file.
        ASSERT_FALSE(tracksFile.empty()) << "ffmpeg could not make the fixture";
        PlayerFixture::SetUp();
    }

    PlayRequest movie(std::int64_t position = 0) {
        return MakePlayRequest(server->Base() + "/" + tracksFile.filename().string(), "movie",
                               "VORNEX-Test/1", "Essai", position);
    }

    static inline TempFolder* media = nullptr;
    static inline FileServer* server = nullptr;
    static inline std::filesystem::path tracksFile;
};

TEST_F(PlayerTest, ProxyListensOnLoopbackAndIsGivenToLibVLC) {
    // Searching backwards from index 0 can only match at the very start, so this is a prefix check
    // that leaves the port free.
    EXPECT_EQ(player->ProxyURL().rfind("http://127.0.0.1:", 0), 0u) << player->ProxyURL();
    EXPECT_EQ(std::string(std::getenv("http_proxy")), player->ProxyURL());
    EXPECT_EQ(std::string(std::getenv("https_proxy")), player->ProxyURL());
    // A null pointer means the variable is unset; an entry in it could let some hosts bypass the
    // proxy.
    EXPECT_EQ(std::getenv("no_proxy"), nullptr);
}

TEST_F(PlayerTest, MovieTakesTheFrenchTrackAndKeepsSubtitlesOffUntilTheUserChooses) {
    player->Play(movie());
    ASSERT_TRUE(
        PollUntil(*player, [&](const PlayerState& s) { return s.Playing && player->TrackInUse(true) == 2; }))
        << "audio track " << player->TrackInUse(true);
    EXPECT_EQ(player->TrackInUse(false), -1);

    const auto audio = player->Tracks(true);
    // The entry with ID -1, which stands for no track, comes first: four entries are that one plus
    // three audio tracks, and index 2 is the second real track.
    ASSERT_EQ(audio.size(), 4u);
    EXPECT_EQ(audio[0].ID, -1);
    EXPECT_EQ(audio[2].Name, "Version française");
    const auto subtitles = player->Tracks(false);
    ASSERT_EQ(subtitles.size(), 2u);
    EXPECT_EQ(subtitles[0].ID, -1);

    // The user's choices stand against the automatic ones.
    player->Track(true, 3);
    player->Track(false, subtitles[1].ID);
    const auto chosen = [&] {
        return player->TrackInUse(true) == 3 && player->TrackInUse(false) == subtitles[1].ID;
    };
    // The choice may show up in the track readings only some time after the calls, so it is polled
    // for.
    ASSERT_TRUE(PollUntil(
        *player, [&](const PlayerState&) { return chosen(); }, 3000ms));
    // Later reports, where the automatic choices run, leave them as they are.
    for (int report = 0; report < 3; ++report) player->State();
    EXPECT_EQ(player->TrackInUse(true), 3);
    EXPECT_EQ(player->TrackInUse(false), subtitles[1].ID);

    // A new start forces subtitles off and looks for French again.
    player->Play(movie());
    ASSERT_TRUE(PollUntil(*player, [&](const PlayerState& s) {
        return s.Playing && player->TrackInUse(true) == 2 && player->TrackInUse(false) == -1;
    }));
}

TEST_F(PlayerTest, PositionWaitsForSeekableThenTheShortFileEnds) {
    player->Play(movie(2500));
    ASSERT_TRUE(PollUntil(*player, [](const PlayerState& s) { return s.Playing && s.Seekable; }));
    // Played from the start at normal speed, reaching 2500 ms would take about 2.5 s; the 1.5 s
    // limit therefore tells a jump from plain playback.
    EXPECT_TRUE(PollUntil(
        *player, [](const PlayerState& s) { return s.Time >= 2500; }, 1500ms))
        << "the position is applied at the first report once seekable";
    EXPECT_TRUE(PollUntil(
        *player, [](const PlayerState& s) { return s.Ended; }, 10000ms));
    const PlayerState ended = player->State();
    EXPECT_FALSE(ended.Playing);
    EXPECT_FALSE(ended.Error);
    // The length must still be reported after the end, and lie over a second past the starting
    // position of 2500.
    EXPECT_GT(ended.Length, 3500);
}

TEST_F(PlayerTest, VolumeIsClampedAndPauseToggles) {
    player->Play(movie());
    ASSERT_TRUE(PollUntil(*player, [](const PlayerState& s) { return s.Playing; }));
    player->Volume(150);
    EXPECT_TRUE(PollUntil(
        *player, [](const PlayerState& s) { return s.Volume == 100; }, 3000ms));
    // Coming after 100, a reading of 0 can only result from this call: -5 is raised to 0 just as
    // 150 was lowered to 100.
    player->Volume(-5);
    EXPECT_TRUE(PollUntil(
        *player, [](const PlayerState& s) { return s.Volume == 0; }, 3000ms));
    player->Pause();
    EXPECT_TRUE(PollUntil(
        *player, [](const PlayerState& s) { return s.Paused && !s.Playing; }, 3000ms));
    player->Pause();
    EXPECT_TRUE(PollUntil(
        *player, [](const PlayerState& s) { return s.Playing; }, 3000ms));
    player->Stop();
    EXPECT_TRUE(PollUntil(
        *player, [](const PlayerState& s) { return !s.Playing && !s.Paused; }, 3000ms));
}

TEST_F(PlayerTest, RefusedTracksAndAddressesGiveTheirMessages) {
    player->Play(movie());
    ASSERT_TRUE(PollUntil(*player, [](const PlayerState& s) { return s.Playing; }));
    // 999 fits an int but names no track; 1 << 40 does not fit in 32 bits, and cutting it down
    // would give 0, so the range has to be checked before any narrowing.
    for (std::int64_t id : {std::int64_t{999}, std::int64_t{1} << 40}) {
        try {
            player->Track(true, id);
            ADD_FAILURE() << "track " << id << " accepted";
        } catch (const Error& error) {
            EXPECT_STREQ(error.what(), "Cette piste n’est pas encore disponible.");
        }
    }
    // Only network streams: never a local file, a device or the screen, whatever the core hands over.
    for (const std::string& address :
         {std::string("http://127.0.0.1/a\0b", 20), "file://" + tracksFile.string(), tracksFile.string(),
          std::string("screen://"), std::string("v4l2:///dev/video0")}) {
        // Only the address differs from a request that plays. The explicit length of 20 keeps the
        // NUL and the "b" in the first one; read as a C string it would end after 18 characters
        // and look like an ordinary http address.
        PlayRequest refused = movie();
        refused.URL = address;
        try {
            player->Play(refused);
            ADD_FAILURE() << address << " accepted";
        } catch (const Error& error) {
            EXPECT_STREQ(error.what(), "Flux non reconnu.") << address;
        }
        // On the first pass the movie was still playing, so the refused call must also have
        // stopped it by the time it returns: the state is read at once, without polling.
        EXPECT_FALSE(player->State().Playing) << "a refused start leaves the player stopped";
    }
    player->Play(movie());
    EXPECT_TRUE(PollUntil(*player, [](const PlayerState& s) { return s.Playing; })) << "and usable";
}

TEST_F(PlayerTest, ClosedPlayerIsHarmlessAndRefusesToPlay) {
    player->Play(movie());
    ASSERT_TRUE(PollUntil(*player, [](const PlayerState& s) { return s.Playing; }));
    player->Close();
    // Closing twice must be allowed.
    player->Close();
    const PlayerState state = player->State();
    EXPECT_FALSE(state.Playing);
    EXPECT_EQ(state.Time, 0);
    EXPECT_TRUE(player->Tracks(true).empty());
    EXPECT_EQ(player->TrackInUse(true), -1);
    // These four are ignored once closed: an exception from one would fail the test. Play and
    // Track, below, must throw instead.
    player->Pause();
    player->Stop();
    player->SeekTo(1000);
    player->Volume(50);
    // Track gets -1, the valid choice for no subtitles, so the refusal comes from the closed
    // player and not from an unknown track.
    for (auto attempt : std::initializer_list<std::function<void()>>{[&] { player->Play(movie()); },
                                                                     [&] { player->Track(false, -1); }}) {
        try {
            attempt();
            ADD_FAILURE() << "accepted after Close";
        } catch (const Error& error) {
            EXPECT_STREQ(error.what(), "Lecteur fermé.");
        }
    }
}

}  // namespace
}  // namespace vornex
