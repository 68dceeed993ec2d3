// The player against the fake provider: its endless live stream and its movie files, every
// request going through the player's IPv4 proxy. Dummy outputs: it decodes but shows nothing.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "desktop/host_environment.hpp"
#include "desktop/vlc_player.hpp"
#include "fake_services.hpp"

namespace vornex {
namespace {

using namespace std::chrono_literals;

bool pollUntil(VlcPlayer& player, const std::function<bool(const PlayerState&)>& done,
               std::chrono::milliseconds limit = 15000ms) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (done(player.State())) return true;
        std::this_thread::sleep_for(250ms);
    }
    return done(player.State());
}

// Established TCP connections whose far end is 127.0.0.1:`port`, as the kernel lists them.
int connectionsTo(int port) {
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line);
    int count = 0;
    char wanted[16];
    std::snprintf(wanted, sizeof wanted, "0100007F:%04X", port);
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        fields >> slot >> local >> remote >> state;
        if (remote == wanted && state == "01") ++count;
    }
    return count;
}

int portOf(const std::string& url) {
    return std::stoi(url.substr(url.rfind(':') + 1));
}

class LivePlayerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        fake = new FakeServices(VORNEX_SOURCE_DIR "/tools/fake-services/scenarios/test.json");
    }
    static void TearDownTestSuite() {
        delete fake;
        fake = nullptr;
    }

    void SetUp() override { player = NewPlayer(ProgramFolder(), surface); }
    void TearDown() override {
        player->Close();
        fake->post("/_control/faults/clear", "{}");
    }

    static std::string livePath() { return "/prov/main/live/alice/secret/11.ts"; }

    PlayRequest request(const std::string& path, const char* kind, std::int64_t position = 0) {
        PlayRequest request;
        request.URL = fake->base() + path;
        request.Agent = "VORNEX-Essai/7.1";
        request.Kind = kind;
        request.Title = "Canal Essai HD";
        request.Position = position;
        return request;
    }

    void showVideo(bool shown) { player->Layout({0, 0, shown ? 640 : 0, shown ? 360 : 0, 1, shown, false}); }

    static inline FakeServices* fake = nullptr;
    OffscreenSurface surface;
    std::unique_ptr<VlcPlayer> player;
};

TEST_F(LivePlayerTest, LiveStreamPlaysThroughTheProxyWithItsAgent) {
    showVideo(true);
    player->Play(request(livePath(), "live"));
    ASSERT_TRUE(pollUntil(*player, [](const PlayerState& s) { return s.Playing && s.Time > 0; }));
    const PlayerState first = player->State();
    const std::int64_t firstPictures = player->DisplayedPictures();
    std::this_thread::sleep_for(2500ms);
    const PlayerState later = player->State();
    EXPECT_TRUE(later.Playing);
    EXPECT_FALSE(later.Error);
    EXPECT_GT(later.Time, first.Time);
    EXPECT_GT(player->DisplayedPictures(), firstPictures);

    // libVLC talks to our proxy, and the proxy to the provider.
    EXPECT_GE(connectionsTo(portOf(player->ProxyURL())), 1) << "no connection from libVLC to the proxy";
    const std::string log = fake->get("/_control/requests?path_prefix=/prov/main/live");
    EXPECT_NE(log.find("VORNEX-Essai/7.1"), std::string::npos) << log.substr(0, 2000);
}

TEST_F(LivePlayerTest, MovieJumpsToItsPositionOnceSeekableThenEnds) {
    showVideo(true);
    player->Play(request("/prov/main/movie/alice/secret/501.mkv", "movie", 25000));
    ASSERT_TRUE(pollUntil(*player, [](const PlayerState& s) { return s.Seekable; }));
    EXPECT_TRUE(pollUntil(
        *player, [](const PlayerState& s) { return s.Time >= 25000; }, 4000ms));
    EXPECT_TRUE(pollUntil(
        *player, [](const PlayerState& s) { return s.Ended; }, 20000ms));
    const PlayerState ended = player->State();
    EXPECT_GT(ended.Length, 29000);
    EXPECT_FALSE(ended.Error);
    EXPECT_FALSE(ended.Stalled) << "only live streams stall";
}

TEST_F(LivePlayerTest, SilentLiveStreamStallsOnlyWhileTheVideoIsShown) {
    fake->post("/_control/faults", R"({"match":{"path":")" + livePath() + R"("},"mode":"hang"})");
    showVideo(false);
    PlayRequest live = request(livePath(), "live");
    live.BufferMS = 1000;  // grace of 15 s
    player->Play(live);
    // Hidden for longer than the grace: never reported.
    EXPECT_FALSE(pollUntil(
        *player, [](const PlayerState& s) { return s.Error || s.Stalled; }, 20000ms));

    showVideo(true);
    ASSERT_TRUE(pollUntil(
        *player, [](const PlayerState& s) { return s.Stalled; }, 25000ms));
    const PlayerState stalled = player->State();
    EXPECT_TRUE(stalled.Error);
    EXPECT_TRUE(stalled.Stalled);
    EXPECT_FALSE(stalled.Ended);
}

TEST_F(LivePlayerTest, LiveStreamThatEndsIsStalledWithoutWaiting) {
    fake->post("/_control/faults",
               R"({"match":{"path":")" + livePath() + R"("},"mode":"close_mid_body","cut_after":400000})");
    showVideo(true);
    player->Play(request(livePath(), "live"));
    ASSERT_TRUE(pollUntil(*player, [](const PlayerState& s) { return s.Playing; }));
    ASSERT_TRUE(pollUntil(
        *player, [](const PlayerState& s) { return s.Stalled; }, 30000ms));
    const PlayerState state = player->State();
    EXPECT_TRUE(state.Ended) << "the end of the stream, not the grace, made it stalled";
    EXPECT_TRUE(state.Error);
}

}  // namespace
}  // namespace vornex
