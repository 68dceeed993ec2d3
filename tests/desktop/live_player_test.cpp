// The player against the fake provider: its endless live stream and its movie files, every
// request going through the player's IPv4 proxy. Dummy outputs: it decodes but shows nothing.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>

#include "bundled_scenario.hpp"
#include "core/base/json.hpp"
#include "player_fixture.hpp"
#include "support/fake_services.hpp"

namespace vornex {
namespace {

using namespace std::chrono_literals;
using testing::FakeServices;
using testing::LoggedRequest;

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

// One fake for the suite; each test clears the faults it added.
class LivePlayerTest : public PlayerFixture {
protected:
    static void SetUpTestSuite() { fake = new FakeServices(BundledScenario("test")); }
    static void TearDownTestSuite() {
        delete fake;
        fake = nullptr;
    }

    void SetUp() override {
        ASSERT_NE(fake, nullptr) << "the fake services did not start";
        PlayerFixture::SetUp();
    }
    void TearDown() override {
        if (player) player->Close();
        if (fake) fake->Control("faults/clear");
    }

    static std::string livePath() { return "/prov/main/live/alice/secret/11.ts"; }

    PlayRequest request(const std::string& path, const char* kind, std::int64_t position = 0) {
        return MakePlayRequest(fake->Base() + path, kind, "VORNEX-Essai/7.1", "Canal Essai HD", position);
    }

    static void addFault(Value fault) {
        fault.set("match", Value{{"path", livePath()}});
        fake->AddFault(fault);
    }

    static inline FakeServices* fake = nullptr;
};

TEST_F(LivePlayerTest, LiveStreamPlaysThroughTheProxyWithItsAgent) {
    player->Play(request(livePath(), "live"));
    ASSERT_TRUE(PollUntil(*player, [](const PlayerState& s) { return s.Playing && s.Time > 0; }));
    const PlayerState first = player->State();
    const std::int64_t firstPictures = reports.Last().pictures;
    // Time and pictures keep moving while it plays.
    EXPECT_TRUE(PollUntil(
        *player,
        [&](const PlayerState& s) {
            return s.Playing && !s.Error && s.Time > first.Time && reports.Last().pictures > firstPictures;
        },
        10000ms))
        << "time " << player->State().Time << " after " << first.Time << ", pictures "
        << reports.Last().pictures << " after " << firstPictures;

    // libVLC talks to our proxy, and the proxy to the provider.
    EXPECT_GE(connectionsTo(portOf(player->ProxyURL())), 1) << "no connection from libVLC to the proxy";
    const auto calls = fake->Requests("/prov/main/live");
    EXPECT_TRUE(std::any_of(
        calls.begin(), calls.end(),
        [](const LoggedRequest& call) { return call.Header("User-Agent") == "VORNEX-Essai/7.1"; }))
        << calls.size() << " requests, none with the player's agent";
}

TEST_F(LivePlayerTest, MovieJumpsToItsPositionOnceSeekableThenEnds) {
    player->Play(request("/prov/main/movie/alice/secret/501.mkv", "movie", 125000));
    ASSERT_TRUE(PollUntil(*player, [](const PlayerState& s) { return s.Seekable; }));
    EXPECT_TRUE(PollUntil(
        *player, [](const PlayerState& s) { return s.Time >= 125000; }, 4000ms));
    EXPECT_TRUE(PollUntil(
        *player, [](const PlayerState& s) { return s.Ended; }, 20000ms));
    const PlayerState ended = player->State();
    EXPECT_GT(ended.Length, 129000);
    EXPECT_FALSE(ended.Error);
    EXPECT_FALSE(ended.Stalled) << "only live streams stall";
}

// Without a window the picture is decoded all the same: a live stream that stops moving is noticed
// although the page never showed its video area.
TEST_F(LivePlayerTest, SilentLiveStreamStallsWithoutAWindow) {
    addFault(Value{{"mode", "hang"}});
    PlayRequest live = request(livePath(), "live");
    live.BufferMS = 1000;  // grace of 15 s
    player->Play(live);
    ASSERT_TRUE(PollUntil(
        *player, [](const PlayerState& s) { return s.Stalled; }, 25000ms));
    const PlayerState stalled = player->State();
    EXPECT_TRUE(stalled.Error);
    EXPECT_FALSE(stalled.Ended);
}

// A live stream has no end: a provider that closes it is a fault, told at once.
TEST_F(LivePlayerTest, LiveStreamThatEndsIsAnErrorWithoutWaiting) {
    addFault(Value{{"mode", "close_mid_body"}, {"cut_after", 400000}});
    player->Play(request(livePath(), "live"));
    ASSERT_TRUE(PollUntil(*player, [](const PlayerState& s) { return s.Playing; }));
    // Well before the 15 s grace: the end itself is the fault.
    ASSERT_TRUE(PollUntil(
        *player, [](const PlayerState& s) { return s.Error; }, 10000ms));
    const PlayerState state = player->State();
    EXPECT_FALSE(state.Ended) << "a live stream never ends";
    EXPECT_TRUE(state.Stalled);
}

// A channel whose address redirects to a host that cannot be reached shows an error within the
// grace of live streams, never an endless wait.
TEST_F(LivePlayerTest, LiveAddressLeadingNowhereFailsWithinTheGrace) {
    for (const char* nowhere : {"http://127.0.0.1:9/live.ts", "http://192.0.2.1:8080/live.ts"}) {
        SCOPED_TRACE(nowhere);
        fake->Control("faults/clear");
        addFault(Value{{"status", 302}, {"location", nowhere}});
        player->Play(request(livePath(), "live"));
        // The grace is 15 s; polled a little longer for a loaded machine.
        ASSERT_TRUE(PollUntil(
            *player, [](const PlayerState& s) { return s.Error; }, 18000ms));
        EXPECT_FALSE(player->State().Ended);
    }
}

}  // namespace
}  // namespace vornex
