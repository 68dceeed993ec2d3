// Recovery and the heartbeat end to end: the App on the real libVLC player (dummy outputs), live
// channels through the timeshift buffer, and the fake services breaking the provider on purpose.
// One test per rung of the recovery ladder.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <thread>

#include "bundled_scenario.hpp"
#include "core/app/app.hpp"
#include "core/base/json.hpp"
#include "core/net/http_listener.hpp"
#include "core/playback/dvr.hpp"
#include "core/provider/client.hpp"
#include "core/provider/session.hpp"
#include "core/store/book.hpp"
#include "core/support/test_protector.hpp"
#include "player_fixture.hpp"
#include "support/fake_services.hpp"
#include "support/temp_folder.hpp"

namespace vornex {
namespace {

using namespace std::chrono_literals;
using testing::FakeServices;

// Scenario "recovery": range 1 has two routes, range 2 one; both serve two versions of the channel
// "Canal Essai" (21 in SD, 22 in HD), with a programme of two hours ago kept for replay.
class RecoveryTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { fake = new FakeServices(BundledScenario("recovery")); }
    static void TearDownTestSuite() {
        delete fake;
        fake = nullptr;
    }

    void SetUp() override {
        player = NewPlayer(PreparePlayerRoute(ProgramFolder()), surface);
        book = OpenBook(folder.path() / "accounts.dat", std::make_shared<testing::TestProtector>());
        app = std::make_unique<App>(*book, NewClient(fake->PanelURL()), player,
                                    AppTimings{.sessions = SessionTimings{0s}},
                                    HostServices{.dvr = dvr, .Origin = "http://" + listener.address()});
        listener.start(
            [this](LocalRequest& request, ResponseWriter& response) { dvr->Serve(request, response); });
        signIn("1");
    }
    void TearDown() override {
        if (app) app->Close();
        listener.close();
        dvr->Stop();
        fake->Control("reset");
    }

    // Signed in to `range`; the App's sessions reread the configuration on every call, so that a
    // heartbeat sees a route change at once.
    void signIn(const std::string& range) {
        account = Text(
            call("login", Value{{"server_id", range}, {"username", "alice"}, {"password", "pw"}})["active"]);
        for (const char* kind : {"live", "movie", "replay"}) call("catalog", Value{{"kind", kind}});
        call("player.layout", Value{{"width", 640}, {"height", 360}, {"visible", true}});
    }

    Value call(std::string_view method, const Value& args = Value::EmptyMap()) {
        return app->Handle(Context::Background(), method, args);
    }
    Value state() { return call("player.state"); }
    bool pollState(const std::function<bool(const Value&)>& done, std::chrono::milliseconds limit = 30s) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            if (done(state())) return true;
            std::this_thread::sleep_for(100ms);
        }
        return done(state());
    }
    static bool failed(const Value& s) { return Flag(s["state"]["error"]); }
    // The picture moves: the position passed `ms` while playing.
    static bool playingPast(const Value& s, std::int64_t ms) {
        return Flag(s["state"]["playing"]) && Num(s["state"]["time"]) > ms;
    }
    // Time advances again from where it is now.
    bool advances() {
        const std::int64_t from = Num(state()["state"]["time"]);
        return pollState([&](const Value& s) { return playingPast(s, from + 500) && !failed(s); });
    }
    void playChannel(const std::string& id) {
        ASSERT_TRUE(Flag(call("play", Value{{"kind", "live"}, {"id", id}})["playing"]));
        ASSERT_TRUE(advances());
    }
    void strike(const std::string& channel, const std::string& mode) {
        fake->Control("live", Value{{"channel", channel}, {"mode", mode}});
    }

    static inline FakeServices* fake = nullptr;
    testing::TempFolder folder;
    OffscreenSurface surface;
    std::shared_ptr<VlcPlayer> player;
    std::shared_ptr<DVR> dvr = std::make_shared<DVR>();
    HttpListener listener{HttpListener::Limits{}};
    std::unique_ptr<Book> book;
    std::unique_ptr<App> app;
    std::string account;
};

// The recorder sees the provider's connection end or go silent and reconnects in place by itself:
// the player keeps reading the same buffer, its time keeps moving and no error is ever reported.
TEST_F(RecoveryTest, CutAndStallAreHealedByTheRecorderUnseen) {
    for (const char* mode : {"cut", "stall"}) {
        SCOPED_TRACE(mode);
        playChannel("21");  // a new playback: its own once-a-minute reconnect
        fake->ClearRequests();
        const std::int64_t struck = Num(state()["state"]["time"]);
        strike("21", mode);
        // Past the recorder's 3 s of silence and well past what the player held.
        const auto until = std::chrono::steady_clock::now() + 8s;
        while (std::chrono::steady_clock::now() < until) {
            const Value s = state();
            ASSERT_FALSE(failed(s)) << EncodeJSON(s);
            std::this_thread::sleep_for(100ms);
        }
        EXPECT_TRUE(playingPast(state(), struck + 5000)) << EncodeJSON(state());
        EXPECT_TRUE(advances());
        EXPECT_EQ(fake->Requests("/prov/main/live/alice/pw/21.ts").size(), 1u) << "one reconnect";
        EXPECT_EQ(EncodeJSON(call("player.recover")), R"({"changed":false})");
    }
}

// A second cut within the minute is the player's to report, and recovery takes the next rung.
TEST_F(RecoveryTest, SecondCutWithinAMinuteFailsOverToTheOtherRoute) {
    playChannel("21");
    strike("21", "cut");
    ASSERT_TRUE(advances());
    ASSERT_FALSE(failed(state()));

    fake->AddFault(Value{{"match", Value{{"provider", "main"}}}, {"status", 503}});
    fake->ClearRequests();
    strike("21", "cut");
    ASSERT_TRUE(pollState(failed, 40s)) << EncodeJSON(state());
    EXPECT_FALSE(Flag(state()["state"]["ended"])) << "a live channel never ends";
    EXPECT_EQ(EncodeJSON(call("player.recover")), R"({"changed":true,"reconnected":false})");
    EXPECT_TRUE(advances()) << EncodeJSON(state());
    EXPECT_FALSE(fake->Requests("/prov/backup/live/alice/pw/21.ts").empty());
}

TEST_F(RecoveryTest, SingleRouteRangeSwitchesToTheOtherVersion) {
    signIn("2");
    playChannel("21");
    strike("21", "cut");
    ASSERT_TRUE(advances());
    strike("21", "cut");
    ASSERT_TRUE(pollState(failed, 40s)) << EncodeJSON(state());
    EXPECT_EQ(EncodeJSON(call("player.recover")), R"({"changed":true,"reconnected":false})");
    EXPECT_TRUE(advances()) << EncodeJSON(state());
    EXPECT_EQ(Text(state()["id"]), "22") << "the HD version plays";
}

TEST_F(RecoveryTest, MovieCutMidwayRestartsOnTheOtherRouteWhereItStopped) {
    // The main route's copy of the film breaks off 42 s in, for the connection open now and every
    // later one; the film is encoded at a near-constant rate.
    const auto film =
        std::filesystem::path(*testing::FakeServicesBinary()).parent_path() / "fake-media" / "film.mkv";
    const auto cutAt = static_cast<std::int64_t>(std::filesystem::file_size(film) * 42 / 130);
    fake->AddFault(Value{{"match", Value{{"path", "/prov/main/movie/alice/pw/501.mkv"}}},
                         {"mode", "close_mid_body"},
                         {"cut_at", cutAt}});
    ASSERT_TRUE(Flag(call("play", Value{{"kind", "movie"}, {"id", "501"}, {"resume", "no"}})["playing"]));
    ASSERT_TRUE(pollState([](const Value& s) { return Flag(s["state"]["playing"]); }));
    call("player.seek", Value{{"time", 38000}});

    ASSERT_TRUE(pollState(failed, 40s)) << EncodeJSON(state());
    const Value broken = state()["state"];
    EXPECT_FALSE(Flag(broken["ended"])) << "a film cut short has not ended";
    const std::int64_t stopped = Num(broken["time"]);
    EXPECT_GT(stopped, 40000) << EncodeJSON(broken);
    EXPECT_LT(stopped, 46000) << EncodeJSON(broken);

    EXPECT_EQ(EncodeJSON(call("player.recover")), R"({"changed":true,"reconnected":false})");
    ASSERT_TRUE(pollState([&](const Value& s) { return playingPast(s, stopped - 1000); }))
        << EncodeJSON(state());
    EXPECT_LT(Num(state()["state"]["time"]), stopped + 6000) << "it goes on from where it stopped";
    EXPECT_FALSE(fake->Requests("/prov/backup/movie/alice/pw/501.mkv").empty());
}

TEST_F(RecoveryTest, TrailerIsNotRestarted) {
    ASSERT_TRUE(Flag(call("trailer", Value{{"kind", "movie"}, {"id", "501"}})["playing"]));
    fake->AddFault(Value{{"match", Value{{"path", "/media/trailer.mp4"}}}, {"status", 503}});
    call("player.stop");
    ASSERT_TRUE(Flag(call("trailer", Value{{"kind", "movie"}, {"id", "501"}})["playing"]));
    ASSERT_TRUE(pollState(failed, 40s)) << EncodeJSON(state());
    fake->ClearRequests();
    EXPECT_EQ(EncodeJSON(call("player.recover")), R"({"changed":false})");
    EXPECT_TRUE(fake->Requests("/media/trailer.mp4").empty());
}

TEST_F(RecoveryTest, HeartbeatAfterARouteChangeReopensTheReplayFromItsStartAndTheMovieAtItsResumePoint) {
    const Value guide = call("guide", Value{{"kind", "live"}, {"id", "21"}});
    ASSERT_EQ(guide.size(), 1u);
    ASSERT_TRUE(Flag(guide[std::size_t{0}]["replay"])) << EncodeJSON(guide);
    ASSERT_TRUE(Flag(call(
        "play", Value{{"kind", "replay"}, {"id", "21"}, {"event", guide[std::size_t{0}]["id"]}})["playing"]));
    ASSERT_TRUE(advances());
    call("player.seek", Value{{"time", 20000}});
    ASSERT_TRUE(pollState([](const Value& s) { return playingPast(s, 20000); }));

    fake->Control(
        "range",
        Value{{"range", "1"}, {"url", fake->Base() + "/prov/backup"}, {"fallback_urls", ValueList{}}});
    const Value beat = call("heartbeat");
    EXPECT_TRUE(Flag(beat["route_changed"]));
    EXPECT_FALSE(beat.contains("message")) << EncodeJSON(beat);
    ASSERT_TRUE(pollState([](const Value& s) { return playingPast(s, 0); }));
    EXPECT_LT(Num(state()["state"]["time"]), 15000) << "the replay starts again from its beginning";
    EXPECT_FALSE(fake->Requests("/prov/backup/timeshift/").empty());

    call("catalog", Value{{"kind", "movie"}});  // the new route's list
    book->Change(Prefs(account, [](Preferences& p) { p.resumes["movie:501"] = Resume{42000, 130000, 1}; }));
    ASSERT_TRUE(Flag(call("play", Value{{"kind", "movie"}, {"id", "501"}, {"resume", "no"}})["playing"]));
    ASSERT_TRUE(advances());
    call("player.pause");
    ASSERT_TRUE(pollState([](const Value& s) { return Flag(s["state"]["paused"]); }));
    fake->Control(
        "range", Value{{"range", "1"}, {"url", fake->Base() + "/prov/main"}, {"fallback_urls", ValueList{}}});
    EXPECT_TRUE(Flag(call("heartbeat")["route_changed"]));
    // libVLC lands a seek on the nearest frame, which can be a few milliseconds early.
    EXPECT_TRUE(pollState([](const Value& s) {
        return Flag(s["state"]["paused"]) && Num(s["state"]["time"]) >= 41500;
    })) << "paused again at its resume point: "
        << EncodeJSON(state());
    EXPECT_LT(Num(state()["state"]["time"]), 46000);
}

TEST_F(RecoveryTest, RemovedAccountGetsItsText) {
    book->Change(Remove(account));
    try {
        call("heartbeat");
        FAIL() << "the heartbeat answered";
    } catch (const std::exception& error) {
        EXPECT_STREQ(error.what(), "Compte retiré de cet appareil.");
    }
}

}  // namespace
}  // namespace vornex
