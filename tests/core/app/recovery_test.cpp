// Recovery and heartbeat with a scripted player against the fake provider: a range of two routes
// holding three versions of one channel (one in a hidden folder), a movie with a trailer file.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/app/app_fixture.hpp"
#include "core/app/scripted_player.hpp"
#include "core/provider/session.hpp"

namespace vornex {
namespace {

using namespace std::chrono_literals;
using testing::PlayingAt;

constexpr std::string_view kRecoveryScenario = R"json({
  "ranges": [{"id": "1", "name": "Gamme", "connection": {"url": "{base}/prov/main",
              "fallback_urls": ["{base}/prov/backup"], "route_revision": "1", "client_token": "tok"}}],
  "providers": [{"name": "main"}, {"name": "backup"}],
  "accounts": [{"username": "alice", "password": "pw"}],
  "catalog": {
    "live": {
      "categories": [{"category_id": "1", "category_name": "Infos"}, {"category_id": "2", "category_name": "Cachés"}],
      "items": [{"stream_id": 21, "name": "Canal Essai SD", "category_id": "1"},
                {"stream_id": 22, "name": "Canal Essai HD", "category_id": "1"},
                {"stream_id": 23, "name": "Canal Essai 4K", "category_id": "2"},
                {"stream_id": 24, "name": "Autre Canal FHD", "category_id": "1"},
                {"stream_id": 25, "name": "Mémoire TV", "category_id": "1", "tv_archive": 1, "tv_archive_duration": 3,
                 "_guide": [{"id": "passe", "title": "Passé", "at": -120, "duration": 60, "has_archive": 1}]}]
    },
    "movie": {
      "categories": [{"category_id": "5", "category_name": "Films"}],
      "items": [{"stream_id": 501, "name": "Le Convoi", "category_id": "5", "container_extension": "mkv",
                 "_info": {"trailer": "{base}/media/trailer.mp4"}}]
    },
    "series": {
      "categories": [{"category_id": "20", "category_name": "Séries"}],
      "items": [{"name": "Les Voisins", "series_id": 601, "category_id": "20",
                 "_episodes": {"1": [{"id": "6010101", "episode_num": 1, "title": "Un"},
                                     {"id": "6010102", "episode_num": 2, "title": "Deux"}]}}]
    }
  }
})json";

PlayerState failing(std::int64_t time = 0) {
    PlayerState state;
    state.Error = true;
    state.Time = time;
    return state;
}

class RecoveryMethods : public testing::AppAgainstFake {
protected:
    RecoveryMethods() : AppAgainstFake(kRecoveryScenario) {}

    // Sessions reread the configuration on every call, so that a heartbeat sees a route change at
    // once.
    void SetUp() override {
        AppAgainstFake::SetUp();
        if (IsSkipped()) return;
        app = std::make_unique<App>(*book, NewClient(fake->PanelURL()), player,
                                    AppTimings{.sessions = SessionTimings{0s}});
        accountID = Text(login("1", "alice", "pw")["active"]);
        for (const char* kind : {"live", "movie", "series"}) call("catalog", Value{{"kind", kind}});
    }

    void playChannel(const std::string& id) { call("play", Value{{"kind", "live"}, {"id", id}}); }
    Value recover() { return call("player.recover"); }
    std::string playingID() { return Text(call("player.state")["id"]); }
    Preferences prefs() const { return book->Profile(accountID)->prefs; }
    void hideFolder(const std::string& key) {
        book->Change(Prefs(accountID, [&](Preferences& prefs) { prefs.hidden[key] = true; }));
    }

    std::shared_ptr<testing::ScriptedPlayer> player = std::make_shared<testing::ScriptedPlayer>();
    std::string accountID;
};

TEST_F(RecoveryMethods, NothingToRecoverLeavesPlaybackAlone) {
    EXPECT_EQ(EncodeJSON(recover()), R"({"changed":false})") << "nothing plays";
    playChannel("21");
    EXPECT_EQ(EncodeJSON(recover()), R"({"changed":false})") << "the player has no error";
    EXPECT_EQ(player->Plays().size(), 1u);
}

// One failing channel through the whole ladder: in place, failover, the better version, then
// nothing left (the 4K version is in a hidden folder, the other FHD channel is another channel).
TEST_F(RecoveryMethods, FailingChannelClimbsTheLadderOnceEachRung) {
    hideFolder("live:2");
    playChannel("21");
    const std::string first = player->LastPlay().URL;

    struct Rung {
        std::string answer;
        std::string route;
        std::string channel;
    } rungs[] = {
        {R"({"changed":true,"reconnected":true})", "/prov/main/", "21"},
        {R"({"changed":true,"reconnected":false})", "/prov/backup/", "21"},
        {R"({"changed":true,"reconnected":false})", "/prov/backup/", "22"},
        {R"({"changed":false})", "/prov/backup/", "22"},
    };
    for (const Rung& rung : rungs) {
        player->SetState(failing());
        EXPECT_EQ(EncodeJSON(recover()), rung.answer) << rung.route << rung.channel;
        const PlayRequest last = player->LastPlay();
        EXPECT_NE(last.URL.find(rung.route + "live/alice/pw/" + rung.channel + ".ts"), std::string::npos)
            << last.URL;
        EXPECT_EQ(playingID(), rung.channel);
        EXPECT_EQ(last.Kind, "live");
        EXPECT_EQ(last.Position, 0);
    }
    EXPECT_EQ(player->Plays().size(), 4u) << "the last rung restarts nothing";
    EXPECT_EQ(player->Plays()[1].URL, first);
    EXPECT_EQ(book->Profile(accountID)->activeURL, fake->Base() + "/prov/backup")
        << "the working route is kept";
}

TEST_F(RecoveryMethods, MovieRestartsWhereItFailedAndPausedAgain) {
    call("play", Value{{"kind", "movie"}, {"id", "501"}});
    PlayerState paused = PlayingAt(42000, 130000);
    paused.Playing = false;
    paused.Paused = true;
    player->SetState(paused);
    call("player.state");         // the page's poll before the failure
    player->SetState(failing());  // a failed player no longer knows where it was

    EXPECT_EQ(EncodeJSON(recover()), R"({"changed":true,"reconnected":false})");
    const PlayRequest restarted = player->LastPlay();
    EXPECT_NE(restarted.URL.find("/prov/backup/movie/alice/pw/501.mkv"), std::string::npos) << restarted.URL;
    EXPECT_EQ(restarted.Position, 42000);
    call("player.state");
    EXPECT_FALSE(player->State().Paused) << "a player still opening or seeking ignores a pause";
    player->SetState(PlayingAt(41000, 130000));  // the key frame before
    call("player.state");
    EXPECT_TRUE(player->State().Paused) << "paused once it plays there";
    EXPECT_EQ(prefs().resumes.count("movie:501"), 0u) << "a failed player's zero is no resume point";
}

// A replay opened later than its programme's start opens there again on the other route.
TEST_F(RecoveryMethods, ReplayRestartsWhereItWasOpened) {
    std::string event;
    const Value guide = call("guide", Value{{"kind", "live"}, {"id", "25"}});
    for (const Value& entry : guide.list())
        if (Flag(entry["replay"])) event = Text(entry["id"]);
    ASSERT_FALSE(event.empty()) << EncodeJSON(guide);
    call("play", Value{{"kind", "replay"}, {"id", "25"}, {"event", event}, {"at", 630}});
    const std::string opened = player->LastPlay().URL;
    player->SetState(failing());

    EXPECT_EQ(EncodeJSON(recover()), R"({"changed":true,"reconnected":false})");
    const std::string restarted = player->LastPlay().URL;
    const auto tail = [](const std::string& url) { return url.substr(url.find("/timeshift/")); };
    EXPECT_NE(restarted.find("/prov/backup/timeshift/"), std::string::npos) << restarted;
    EXPECT_EQ(tail(restarted), tail(opened)) << "the same minute of the programme";
}

TEST_F(RecoveryMethods, TrailerIsNeverRestarted) {
    call("trailer", Value{{"kind", "movie"}, {"id", "501"}});
    ASSERT_EQ(player->LastPlay().Kind, "trailer");
    player->SetState(failing());
    EXPECT_EQ(EncodeJSON(recover()), R"({"changed":false})");
    EXPECT_EQ(player->Plays().size(), 1u);
}

TEST_F(RecoveryMethods, FailuresOfTheRestartAreTheCallersAndKeepTheRecord) {
    call("play", Value{{"kind", "movie"}, {"id", "501"}});
    // Failover error with no other version: that error.
    fake->Control("faults", Value{{"match", Value{{"provider", "backup"}}}, {"status", 503}});
    player->SetState(failing(1000));
    const int stops = player->Stops();
    EXPECT_NE(failure("player.recover"), "(none)");
    EXPECT_EQ(player->Stops(), stops) << "nothing was restarted";

    // A player that refuses the restart: its error, after the old playback was stopped.
    fake->Control("faults/clear");
    player->FailPlays("Lecture impossible.");
    EXPECT_EQ(failure("player.recover"), "Lecture impossible.");
    EXPECT_EQ(player->Stops(), stops + 1);
    EXPECT_EQ(playingID(), "501");
}

TEST_F(RecoveryMethods, HeartbeatKeepsTheAccountAndSaysWhetherTheRouteChanged) {
    const Value beat = call("heartbeat");
    EXPECT_FALSE(Flag(beat["route_changed"]));
    EXPECT_EQ(Text(beat["summary"]["active"]), accountID);
    EXPECT_FALSE(beat.contains("message"));
}

TEST_F(RecoveryMethods, HeartbeatAfterARouteChangeReopensTheMovieAtItsResumePoint) {
    call("play", Value{{"kind", "movie"}, {"id", "501"}});
    book->Change(Prefs(accountID, [](Preferences& p) { p.resumes["movie:501"] = Resume{42000, 130000, 1}; }));
    fake->Control(
        "range",
        Value{{"range", "1"}, {"url", fake->Base() + "/prov/backup"}, {"fallback_urls", ValueList{}}});

    const Value beat = call("heartbeat");
    EXPECT_TRUE(Flag(beat["route_changed"]));
    EXPECT_FALSE(beat.contains("message"));
    const PlayRequest reopened = player->LastPlay();
    EXPECT_NE(reopened.URL.find("/prov/backup/movie/alice/pw/501.mkv"), std::string::npos) << reopened.URL;
    EXPECT_EQ(reopened.Position, 42000);
}

TEST_F(RecoveryMethods, HeartbeatTellsWhenReopeningFailed) {
    playChannel("21");
    player->FailPlays("Lecture impossible.");
    fake->Control(
        "range",
        Value{{"range", "1"}, {"url", fake->Base() + "/prov/backup"}, {"fallback_urls", ValueList{}}});

    const Value beat = call("heartbeat");
    EXPECT_TRUE(Flag(beat["route_changed"]));
    EXPECT_EQ(Text(beat["message"]), "L’adresse de cette gamme a changé. Rouvrez le contenu pour reprendre.");
}

TEST_F(RecoveryMethods, HeartbeatAfterARemoteRemovalSaysTheAccountIsGone) {
    book->Change(Remove(accountID));
    EXPECT_EQ(failure("heartbeat"), "Compte retiré de cet appareil.");
    EXPECT_FALSE(book->Profile(accountID)) << "the heartbeat never brings it back";
}

using RecoveryConcurrency = RecoveryMethods;

// The heartbeat decided to reopen a channel on the new route; the user zapped before it could.
TEST_F(RecoveryConcurrency, HeartbeatReopeningLeavesAChannelStartedMeanwhile) {
    playChannel("21");
    fake->Control(
        "range",
        Value{{"range", "1"}, {"url", fake->Base() + "/prov/backup"}, {"fallback_urls", ValueList{}}});
    // The heartbeat is held where it reads the player, after choosing what to reopen.
    player->HoldNextState();
    Value beat;
    std::thread heartbeat([&] { beat = call("heartbeat"); });
    player->WaitForHeldState();
    call("catalog", Value{{"kind", "live"}});  // the page lists the channels again
    playChannel("24");
    player->ReleaseState();
    heartbeat.join();

    EXPECT_TRUE(Flag(beat["route_changed"]));
    EXPECT_FALSE(beat.contains("message"));
    EXPECT_EQ(playingID(), "24");
    EXPECT_EQ(player->Plays().size(), 2u) << "nothing reopened over the user's channel";
}

// The page asked to recover a failing movie while the user was already starting a channel, which
// fails too: the channel gets its own recovery, not the movie's.
TEST_F(RecoveryConcurrency, RecoveryLeavesAPlaybackStartedMeanwhile) {
    call("play", Value{{"kind", "movie"}, {"id", "501"}});
    player->SetState(failing(1000));
    player->KeepState();
    // The user's start is held while it saves the movie's position, `operation` taken.
    player->HoldNextState();
    std::thread user([&] { playChannel("21"); });
    player->WaitForHeldState();
    Value answer;
    std::thread recovery([&] { answer = recover(); });
    // The recovery notes which playback fails at once, then waits for the start to finish.
    std::this_thread::sleep_for(300ms);
    player->ReleaseState();
    user.join();
    recovery.join();

    EXPECT_EQ(EncodeJSON(answer), R"({"changed":false})");
    EXPECT_EQ(player->Plays().size(), 2u);
    EXPECT_EQ(playingID(), "21");
}

// An ended episode fails and is recovered while the automatic next episode, decided on the earlier
// start, waits: the restart is a start of its own, so its end counts down to the next one afresh.
TEST_F(RecoveryConcurrency, RecoveredEpisodeCountsDownToTheNextAgain) {
    call("play", Value{{"kind", "series"}, {"id", "6010101"}, {"series_id", "601"}});
    player->SetState(PlayingAt(130000, 130000, true));
    call("player.state");  // the end is seen
    std::this_thread::sleep_for(10200ms);

    PlayerState endedAndFailed = PlayingAt(130000, 130000, true);
    endedAndFailed.Error = true;
    player->SetState(endedAndFailed);
    // The recovery is held where it reads the failure, `operation` taken.
    player->HoldNextState();
    Value answer;
    std::thread recovery([&] { answer = recover(); });
    player->WaitForHeldState();
    EXPECT_LE(Num(call("player.state")["countdown"]), 0) << "the next episode is launched now";
    player->ReleaseState();
    recovery.join();
    ASSERT_TRUE(Flag(answer["changed"]));

    player->SetState(PlayingAt(130000, 130000, true));
    EXPECT_EQ(Num(call("player.state")["countdown"]), 10);
    app.reset();  // waits for the launched next episode, which the restart replaced
    EXPECT_TRUE(player->LastPlay().URL.find("/prov/backup/series/alice/pw/6010101") != std::string::npos)
        << player->LastPlay().URL;
}

// Recoveries, heartbeats that reopen on a changed route and the page's polling at once: every
// answer is whole and what plays at the end is one of the channel's versions.
TEST_F(RecoveryConcurrency, RecoversAndBeatsWhileThePagePolls) {
    playChannel("21");
    std::atomic<bool> done{false};
    std::thread poller([&] {
        while (!done) call("player.state");
    });
    std::thread beats([&] {
        for (int round = 0; round < 4; ++round) {
            const std::string route = round % 2 ? "/prov/main" : "/prov/backup";
            fake->Control("range", Value{{"range", "1"}, {"url", fake->Base() + route}});
            EXPECT_NO_THROW(call("heartbeat"));
        }
    });
    for (int round = 0; round < 8; ++round) {
        player->SetState(failing());
        try {
            call("player.recover");
        } catch (const std::exception&) {
            // A route switch racing the heartbeat may fail; the next round tries again.
        }
    }
    beats.join();
    done = true;
    poller.join();
    const std::string id = playingID();
    EXPECT_TRUE(id == "21" || id == "22" || id == "23") << id;
}

}  // namespace
}  // namespace vornex
