// The timeshift buffer under the real player: the fake provider's paced live channel recorded by
// the buffer and played from its loopback address, paused, rewound and brought back to live. The
// position in the buffer is the address's moment plus the player's time.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>

#include "bundled_scenario.hpp"
#include "core/net/http_client.hpp"
#include "core/net/http_listener.hpp"
#include "core/playback/dvr.hpp"
#include "player_fixture.hpp"
#include "support/fake_services.hpp"

namespace vornex {
namespace {

using namespace std::chrono_literals;

// Waits for `done`, polling every 100 ms.
bool Eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = 15s) {
    const auto end = Clock::now() + limit;
    while (Clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(100ms);
    }
    return done();
}

class DVRPlayerTest : public PlayerFixture {
protected:
    void SetUp() override {
        fake = std::make_unique<testing::FakeServices>(BundledScenario("test"));
        PlayerFixture::SetUp();
        player->Layout({0, 0, 640, 360, 1, true, false});
        listener.start(
            [this](LocalRequest& request, ResponseWriter& response) { dvr.Serve(request, response); });
        origin = "http://" + listener.address();
    }
    void TearDown() override {
        if (player) player->Close();
        listener.close();
        dvr.Stop();
    }

    // Plays the buffer from moment `ms`.
    void playFrom(std::int64_t ms) {
        PlayRequest request =
            MakePlayRequest(dvr.URL(origin, ms), "live", "VORNEX-Essai/7.1", "Canal Essai HD");
        request.BufferMS = 1000;
        player->Play(request);
    }
    std::int64_t position() { return dvr.Offset() + player->State().Time; }
    std::int64_t live() { return dvr.Range().last; }

    std::unique_ptr<testing::FakeServices> fake;
    DVR dvr;
    HttpListener listener{HttpListener::Limits{}};
    std::string origin;
};

TEST_F(DVRPlayerTest, PauseRewindAndReturnToLive) {
    HttpClient client(NewIPv4Transport());
    dvr.Start(Context(), client, fake->Base() + "/prov/main/live/alice/secret/11.ts", "VORNEX-Essai/7.1");
    playFrom(live());
    ASSERT_TRUE(PollUntil(*player, [](const PlayerState& s) { return s.Playing && s.Time > 0; }));
    // Nine seconds played first, so that ten seconds back are buffered later.
    ASSERT_TRUE(Eventually([&] { return position() >= 9000; }));

    // Paused for five seconds of the stream's clock: the recording goes on, the player does not.
    player->Pause();
    ASSERT_TRUE(PollUntil(*player, [](const PlayerState& s) { return s.Paused; }));
    const std::int64_t pausedAt = position();
    const std::int64_t liveAtPause = live();
    ASSERT_TRUE(Eventually([&] { return live() >= liveAtPause + 5000; }));
    EXPECT_LE(position(), pausedAt + 500) << "time stands while paused";

    // Resumed behind live, and the time moves on from where it stood.
    player->Pause();
    ASSERT_TRUE(PollUntil(*player, [](const PlayerState& s) { return s.Playing && !s.Paused; }));
    ASSERT_TRUE(Eventually([&] { return position() > pausedAt + 1000; }));
    const std::int64_t behind = live() - position();
    EXPECT_GE(behind, 4000) << "resumed " << behind << " ms behind live";

    // Back ten seconds: a new address inside the buffer.
    const std::int64_t beforeRewind = position();
    const std::int64_t target = beforeRewind - 10'000;
    ASSERT_GE(target, dvr.Range().first);
    playFrom(target);
    ASSERT_TRUE(PollUntil(*player, [](const PlayerState& s) { return s.Playing && s.Time > 0; }));
    EXPECT_NEAR(static_cast<double>(position()), static_cast<double>(target), 1500.0);
    const std::int64_t afterRewind = position();
    ASSERT_TRUE(Eventually([&] { return position() > afterRewind + 1000; })) << "the time follows";
    EXPECT_GE(live() - position(), behind + 8500) << "ten seconds further behind live";

    // Back to live.
    playFrom(live());
    ASSERT_TRUE(PollUntil(*player, [](const PlayerState& s) { return s.Playing && s.Time > 0; }));
    const std::int64_t atLive = position();
    ASSERT_TRUE(Eventually([&] { return position() > atLive + 1000; }));
    EXPECT_LE(live() - position(), 3000) << "close to the live edge again";
    EXPECT_FALSE(player->State().Error);
}

}  // namespace
}  // namespace vornex
