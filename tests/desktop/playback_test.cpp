// Playback control end to end: the App's playback methods on the real libVLC player (dummy outputs)
// against the fake provider's movie, episode and live files.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <thread>

#include "bundled_scenario.hpp"
#include "core/app/app.hpp"
#include "core/base/json.hpp"
#include "core/provider/client.hpp"
#include "core/store/book.hpp"
#include "core/support/test_protector.hpp"
#include "player_fixture.hpp"
#include "support/fake_services.hpp"
#include "support/temp_folder.hpp"

namespace vornex {
namespace {

using namespace std::chrono_literals;
using testing::FakeServices;

// Drives the App through the named calls the page uses and judges the result from player.state,
// which has to be polled because libVLC opens, seeks and ends media on its own threads. SetUp
// signs in and fetches the catalogues before a test plays anything, and the tests then read saved
// preferences straight from the book the App writes to. The fake provider is shared by the suite,
// so a fault added by one test stays in it until it is cleared.
constexpr const char* kMoviePath = "/prov/main/movie/alice/secret/501.mkv";

// One fake for the suite; each test has its own vault, player and App, signed in as alice.
class PlaybackTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { fake = new FakeServices(BundledScenario("test")); }
    static void TearDownTestSuite() {
        delete fake;
        fake = nullptr;
    }

    void SetUp() override {
        // The App is built last because it is given the book by reference and shares the player.
        player = NewPlayer(PreparePlayerRoute(ProgramFolder()), surface);
        book = OpenBook(folder.path() / "accounts.dat", std::make_shared<testing::TestProtector>());
        app = std::make_unique<App>(*book, NewClient(fake->PanelURL()), player);
        // The login answer names the active account; this key is what later finds its preferences
        // in the book.
        account = Text(call(
            "login", Value{{"server_id", "1"}, {"username", "alice"}, {"password", "secret"}})["active"]);
        // Fetched ahead because the play calls below pass ids alone, with no title or address.
        for (const char* kind : {"live", "movie", "series"}) call("catalog", Value{{"kind", kind}});
    }
    void TearDown() override {
        // GoogleTest runs TearDown even when SetUp failed, so the App may not exist yet.
        if (app) app->Close();
        fake->Control("faults/clear");
    }

    Value call(std::string_view method, const Value& args = Value::EmptyMap()) {
        return app->Handle(Context::Background(), method, args);
    }
    Value state() { return call("player.state"); }
    // Polls player.state as the page does (more often) until `done` holds or `limit` passes.
    bool pollState(const std::function<bool(const Value&)>& done, std::chrono::milliseconds limit = 15s) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            if (done(state())) return true;
            std::this_thread::sleep_for(100ms);
        }
        // One last look after the deadline catches a change that came during the final sleep.
        return done(state());
    }
    static bool playingPast(const Value& s, std::int64_t ms) {
        return Flag(s["state"]["playing"]) && Num(s["state"]["time"]) >= ms;
    }
    // With an empty `resume`, a movie that has a saved position answers with a question instead of
    // playing; "yes" accepts that position.
    Value playMovie(const std::string& resume = "") {
        return call("play", Value{{"kind", "movie"}, {"id", "501"}, {"resume", resume}});
    }
    Value playEpisode(const std::string& id) {
        return call("play", Value{{"kind", "series"}, {"id", id}, {"series_id", "601"}});
    }
    void setAutoNext(bool on) {
        book->Change(Prefs(account, [on](Preferences& prefs) { prefs.autoNext = on; }));
    }
    // Returns a copy taken at the time of the call, so call it again after anything that may save.
    Preferences prefs() const { return book->Profile(account)->prefs; }

    static inline FakeServices* fake = nullptr;
    // Members are destroyed in reverse order: the App goes before the book it refers to, and the
    // player before its surface.
    testing::TempFolder folder;
    OffscreenSurface surface;
    std::shared_ptr<VlcPlayer> player;
    std::unique_ptr<Book> book;
    std::unique_ptr<App> app;
    std::string account;
};

TEST_F(PlaybackTest, MoviePlaysPausesSeeksAndResumesWhereItStopped) {
    EXPECT_TRUE(Flag(playMovie()["playing"]));
    ASSERT_TRUE(pollState([](const Value& s) { return playingPast(s, 1); }));
    const std::int64_t first = Num(state()["state"]["time"]);
    // A second, later position proves that the clock runs; one non-zero time could be a frozen
    // picture.
    EXPECT_TRUE(pollState([&](const Value& s) { return playingPast(s, first + 500); })) << "time advances";

    call("player.pause");
    ASSERT_TRUE(pollState([](const Value& s) { return Flag(s["state"]["paused"]); }));
    // The same call toggles, so this one resumes.
    call("player.pause");
    ASSERT_TRUE(pollState([](const Value& s) { return Flag(s["state"]["playing"]); }));

    call("player.seek", Value{{"time", 70000}});
    ASSERT_TRUE(pollState([](const Value& s) { return playingPast(s, 70000); }));
    call("player.stop");
    EXPECT_EQ(state().size(), 1u) << "nothing plays after stop";
    const Resume saved = prefs().resumes.at("movie:501");
    // Positions are in milliseconds: the stop came at 70 s or a little after, and 20 s of margin
    // allows for a slow machine.
    EXPECT_GE(saved.position, 70000);
    EXPECT_LT(saved.position, 90000);
    EXPECT_GT(saved.length, 129000);

    const Value question = playMovie();
    EXPECT_EQ(Num(question["resume"]["position"]), saved.position);
    EXPECT_EQ(Text(question["title"]), "FR | Le Convoi (2019) 4K");
    EXPECT_TRUE(Flag(playMovie("yes")["playing"]));
    // Polling lasts 15 s at most, so playback that wrongly began at zero could not reach the 70 s
    // or more saved here.
    EXPECT_TRUE(pollState([&](const Value& s) { return playingPast(s, saved.position); }));
}

TEST_F(PlaybackTest, FrenchAudioFirstAndSubtitlesOffUntilTheUserPicksThem) {
    playMovie();
    ASSERT_TRUE(pollState([](const Value& s) { return playingPast(s, 500); }));
    const Value tracks = call("player.tracks");
    // Real track ids are zero or above, so -1 means not found here and switched off in the checks
    // below.
    int french = -1, subtitle = -1;
    for (const Value& track : tracks["audio"].list())
        if (Text(track["name"]).find("French") != std::string::npos)
            french = static_cast<int>(Num(track["id"]));
    // Skips entries with a negative id, since libVLC lists "disabled" as a track of its own.
    for (const Value& track : tracks["subtitles"].list())
        if (Num(track["id"]) >= 0) subtitle = static_cast<int>(Num(track["id"]));
    ASSERT_GE(french, 0) << EncodeJSON(tracks);
    ASSERT_GE(subtitle, 0) << EncodeJSON(tracks);
    const auto inUse = [&](const char* kind) { return Num(call("player.tracks")[kind]); };
    // The predicate ignores the state and asks for the tracks, but pollState still calls
    // player.state before each check.
    EXPECT_TRUE(pollState([&](const Value&) { return inUse("audio_in_use") == french; }, 5s))
        << "the English track comes first and is the file's default";
    EXPECT_EQ(inUse("subtitles_in_use"), -1) << "the file's default subtitles stay off";

    call("player.track", Value{{"kind", "subtitles"}, {"id", subtitle}});
    EXPECT_EQ(inUse("subtitles_in_use"), subtitle) << "the choice shows at once";
    // Called for its effect alone: a further state poll must leave the user's choice in place.
    state();
    EXPECT_EQ(inUse("subtitles_in_use"), subtitle) << "a chosen track is not switched off again";
}

TEST_F(PlaybackTest, EndedEpisodeStartsTheNextAfterTheCountdown) {
    setAutoNext(true);
    playEpisode("6010201");
    ASSERT_TRUE(pollState([](const Value& s) { return playingPast(s, 1); }));
    // Jumps close to the end so that the episode ends by itself within the polling limit.
    call("player.seek", Value{{"time", 127000}});
    ASSERT_TRUE(pollState([](const Value& s) { return Flag(s["state"]["ended"]); }));
    const Value ended = state();
    EXPECT_TRUE(Flag(ended["next"]));
    // The countdown starts at 10 seconds, and one may already have passed between the two state
    // calls.
    EXPECT_GE(Num(ended["countdown"]), 9);
    EXPECT_LE(Num(ended["countdown"]), 10);
    // The limit of 20 s covers the 10 s countdown and the opening of the next episode.
    EXPECT_TRUE(pollState([](const Value& s) { return Text(s["id"]) == "6010202"; }, 20s));
    EXPECT_TRUE(pollState([](const Value& s) { return playingPast(s, 1); }));
    EXPECT_EQ(Text(state()["title"]), "Le Départ");
}

TEST_F(PlaybackTest, EndedEpisodeWaitsWhenAutoNextIsOff) {
    setAutoNext(false);
    playEpisode("6010201");
    ASSERT_TRUE(pollState([](const Value& s) { return playingPast(s, 1); }));
    call("player.seek", Value{{"time", 127000}});
    ASSERT_TRUE(pollState([](const Value& s) { return Flag(s["state"]["ended"]); }));
    // Past the time the countdown would have run, it never started and the episode stayed.
    EXPECT_FALSE(pollState(
        [](const Value& s) { return Num(s["countdown"]) != -1 || Text(s["id"]) != "6010201"; }, 12s));
    // The next episode remains available on request, even though no countdown offered it.
    EXPECT_EQ(Text(call("player.next")["title"]), "Le Départ");
    EXPECT_TRUE(pollState([](const Value& s) { return Text(s["id"]) == "6010202" && playingPast(s, 1); }));
}

// The provider refuses the movie, or cuts the live stream: the state says so (the page then reads
// "Lecture indisponible") and the next command answers at once.
TEST_F(PlaybackTest, ProviderFailuresEndInAnErrorWithoutHanging) {
    struct Case {
        const char* kind;
        const char* id;
        const char* path;
        Value fault;
    };
    // The first fault refuses the request outright; the second lets part of the stream through and
    // then closes it.
    const Case cases[] = {
        {"movie", "501", kMoviePath, Value{{"mode", "status"}, {"status", 404}}},
        {"live", "11", "/prov/main/live/alice/secret/11.ts",
         Value{{"mode", "close_mid_body"}, {"cut_after", 300000}}},
    };
    call("player.layout", Value{{"width", 640}, {"height", 360}, {"visible", true}});
    for (const auto& c : cases) {
        // The cases are const, so the path is added to a copy; it confines the fault to this one
        // file.
        Value fault = c.fault;
        fault.set("match", Value{{"path", c.path}});
        fake->AddFault(fault);
        // Play answers before the provider's failure is known, so success here is expected and the
        // error arrives through the state.
        EXPECT_TRUE(Flag(call("play", Value{{"kind", c.kind}, {"id", c.id}})["playing"])) << c.kind;
        EXPECT_TRUE(pollState([](const Value& s) { return Flag(s["state"]["error"]); }, 30s))
            << c.kind << ": " << EncodeJSON(state());
        // Times the stop alone, since stopping a player whose connection has died is where a hang
        // would show.
        const auto before = std::chrono::steady_clock::now();
        call("player.stop");
        EXPECT_LT(std::chrono::steady_clock::now() - before, 5s) << c.kind;
        fake->Control("faults/clear");
    }
}

}  // namespace
}  // namespace vornex
