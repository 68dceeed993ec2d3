/*
 * Drives playback through the App's named calls and checks the answers, the requests that reached
 * the scripted player and the preferences saved for the account. The usual path is play, then
 * SetState to put the player at a chosen position, then player.state or player.stop, which reads
 * or saves that position. Both suites use one fixture; the concurrency suite adds polling threads,
 * real waiting time and a held player state to force calls to overlap.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <system_error>
#include <thread>

#include "core/app/playback_fixture.hpp"
#include "core/playback/dvr.hpp"

namespace vornex {
namespace {

using testing::PlayingAt;
using PlaybackMethods = testing::PlaybackAppTest;
using PlaybackConcurrency = testing::PlaybackAppTest;

TEST_F(PlaybackMethods, MovieAsksToResumeThenStartsWhereTheUserChose) {
    // The fields are position, length and time of saving, in that order, as the question's JSON
    // below shows: 40000 and 130000 are milliseconds, 1700000000 is a Unix time in seconds.
    changePrefs([](Preferences& p) { p.resumes["movie:501"] = Resume{40000, 130000, 1700000000}; });

    const Value question = playMovie("501");
    EXPECT_EQ(EncodeJSON(question),
              R"({"resume":{"at":1700000000,"length":130000,"position":40000},"title":"Le Convoi"})");
    EXPECT_TRUE(player->Plays().empty()) << "a question has no other effect";

    EXPECT_EQ(EncodeJSON(playMovie("501", "yes")),
              R"({"id":"501","kind":"movie","playing":true,"title":"Le Convoi"})");
    const PlayRequest resumed = player->LastPlay();
    EXPECT_EQ(resumed.Position, 40000);
    EXPECT_EQ(resumed.Kind, "movie");
    EXPECT_TRUE(resumed.URL.ends_with("/prov/main/movie/alice/pw/501.mkv")) << resumed.URL;
    // No buffer length is saved for this account, and the request then carries 3000. The live test
    // below saves 7000 and gets that value instead.
    EXPECT_EQ(resumed.BufferMS, 3000);
    EXPECT_FALSE(resumed.Compatibility);

    playMovie("501", "no");
    EXPECT_EQ(player->LastPlay().Position, 0);
}

TEST_F(PlaybackMethods, LiveNeverAsksAndBecomesTheLastChannel) {
    changePrefs([](Preferences& p) {
        // A movie with a saved point like this one would be answered with a question. Planting it
        // on the channel shows that live ignores it and starts at 0.
        p.resumes["live:11"] = Resume{40000, 130000, 1};
        p.compatibility = true;
        p.bufferMS = 7000;
    });
    const Value answer = call("play", Value{{"kind", "live"}, {"id", "11"}});
    EXPECT_TRUE(Flag(answer["playing"]));
    const PlayRequest live = player->LastPlay();
    EXPECT_EQ(live.Position, 0);
    EXPECT_TRUE(live.URL.ends_with("/live/alice/pw/11.ts")) << live.URL;
    EXPECT_TRUE(live.Compatibility);
    EXPECT_EQ(live.BufferMS, 7000);
    ASSERT_TRUE(prefs().lastChannel.has_value());
    EXPECT_EQ(prefs().lastChannel->id, "11");
    // A channel goes to lastChannel and stays out of the recents, where movies and series are put.
    EXPECT_TRUE(prefs().recents.empty());
}

// A live .ts channel plays from the timeshift buffer: the page sees the buffered span, seeks count
// from its start and stay 1 s short of its newest moment, and stop ends the recording.
TEST_F(PlaybackMethods, LiveTsChannelPlaysThroughTheTimeshiftBuffer) {
    // Both host fields must be set before rebuild, because the App made in SetUp was built before
    // they had these values.
    host.dvr = std::make_shared<DVR>();
    host.Origin = "http://127.0.0.1:9";
    rebuild();
    call("play", Value{{"kind", "live"}, {"id", "11"}});
    const std::string prefix = host.Origin + "/dvr/";
    ASSERT_TRUE(player->LastPlay().URL.starts_with(prefix)) << player->LastPlay().URL;
    // Reads the buffer moment out of a play address: the + 4 steps over "?at=", so "?at=1500"
    // gives 1500. The address must contain that marker.
    const auto moment = [](const std::string& url) { return std::stoll(url.substr(url.find("?at=") + 4)); };

    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The recording grows in real time, so the loop waits for 3000 ms of it and gives up after 20
    // seconds. The assertion below tells the two exits apart.
    while (host.dvr->Range().last - host.dvr->Range().first < 3000 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const DVR::Span span = host.dvr->Range();
    ASSERT_GE(span.last - span.first, 3000) << "the buffer records the paced channel";

    call("player.seek", Value{{"time", -5}});
    EXPECT_EQ(moment(player->LastPlay().URL), span.first) << "before the start lands on the start";
    EXPECT_EQ(player->LastPlay().Kind, "live");
    EXPECT_EQ(player->LastPlay().Title, "Canal Essai");
    // The player reports a length of 0 here, so the length and the seekable flag checked below
    // must come from the buffer. The last seek landed on the buffer's start, which makes 700 in
    // the stream also 700 in the buffer.
    player->SetState(PlayingAt(700, 0));
    const Value state = call("player.state")["state"];
    EXPECT_EQ(Num(state["time"]), 700) << "the position counts from the buffer's start";
    EXPECT_GE(Num(state["length"]), 3000);
    EXPECT_TRUE(Flag(state["seekable"]));

    call("player.seek", Value{{"time", 1000000000000LL}});
    const std::int64_t last = moment(player->LastPlay().URL);
    EXPECT_GT(last, span.first);
    // The range is read again after the seek while recording goes on. It may have grown in
    // between, which loosens this bound and does not fail a correct seek.
    EXPECT_LE(last, host.dvr->Range().last - 1000) << "never closer than 1 s to the newest moment";

    call("player.stop");
    EXPECT_FALSE(host.dvr->Range().has) << "stopping ends the recording";
}

TEST_F(PlaybackMethods, RefusalsNameWhatIsWrong) {
    changePrefs([](Preferences& p) { p.hidden["movie:6"] = true; });
    struct Case {
        Value args;
        std::string error;
    };
    // Movie 999 is in no list; 502 is listed, but its folder 6 has just been hidden; series 999
    // does not exist; and episode "abc" is in the scenario yet gets the same answer as an unknown
    // id.
    const Case cases[] = {
        {Value{{"kind", "movie"}, {"id", "999"}}, "Contenu introuvable. Actualisez ce dossier."},
        {Value{{"kind", "movie"}, {"id", "502"}}, "Dossier masqué."},
        {Value{{"kind", "series"}, {"id", "6010201"}, {"series_id", "999"}}, "Série introuvable."},
        {Value{{"kind", "series"}, {"id", "abc"}, {"series_id", "601"}},
         "Contenu introuvable. Actualisez ce dossier."},
    };
    for (const auto& c : cases) EXPECT_EQ(failure("play", c.args), c.error) << EncodeJSON(c.args);
    // The refusals must come before the player is touched. With nothing playing there is no queue
    // either, so player.next is refused too.
    EXPECT_TRUE(player->Plays().empty());
    EXPECT_EQ(failure("player.next"), "Aucun épisode suivant.");
}

TEST_F(PlaybackMethods, StateReportsThePlayingItemAndStopSavesItsResumePoint) {
    // With nothing playing the answer holds the single key "state". Later tests rely on this when
    // they check that the answer's size is 1.
    EXPECT_EQ(
        EncodeJSON(call("player.state")),
        R"({"state":{"ended":false,"error":false,"length":0,"paused":false,"playing":false,"seekable":false,"time":0,"volume":0}})");
    playMovie("501");
    player->SetState(PlayingAt(42000, 130000));
    const Value state = call("player.state");
    EXPECT_EQ(Text(state["id"]), "501");
    EXPECT_EQ(Text(state["kind"]), "movie");
    EXPECT_EQ(Text(state["title"]), "Le Convoi");
    // A movie has nothing queued after it, so next is false and the countdown is -1, the value for
    // no countdown.
    EXPECT_FALSE(Flag(state["next"]));
    EXPECT_EQ(Num(state["countdown"]), -1);
    EXPECT_EQ(Num(state["state"]["time"]), 42000);

    call("player.stop");
    // at() throws when the key is absent, so a stop that saved nothing fails the test here.
    const Resume saved = prefs().resumes.at("movie:501");
    EXPECT_EQ(saved.position, 42000);
    EXPECT_EQ(saved.length, 130000);
    EXPECT_GT(saved.at, 1700000000);
    EXPECT_FALSE(call("player.state").contains("id")) << "nothing plays after stop";
    EXPECT_EQ(prefs().recents.front().id, "501");
}

TEST_F(PlaybackMethods, EndingErasesTheResumePointAndNearTheEndKeepsIt) {
    changePrefs([](Preferences& p) { p.resumes["movie:501"] = Resume{40000, 130000, 1}; });
    playMovie("501", "yes");
    // Only 5000 ms remain, so stopping does not overwrite the earlier point and 40000 stays. In
    // the previous test 88000 ms remained and the position was saved.
    player->SetState(PlayingAt(125000, 130000));  // too near the end to keep, not the end
    call("player.stop");
    EXPECT_EQ(prefs().resumes.at("movie:501").position, 40000);

    // The 40000 point is still saved, so a play without an answer would return the question and
    // start nothing.
    playMovie("501", "no");
    // The third argument marks the playback as ended. That is what makes stop erase the point,
    // where the 125000 position above left it alone.
    player->SetState(PlayingAt(130000, 130000, true));
    call("player.stop");
    EXPECT_EQ(prefs().resumes.count("movie:501"), 0u);
}

TEST_F(PlaybackMethods, EpisodesQueueTheSeriesAndNextPlaysTheFollowingOne) {
    // In playing order the series is 6010201, 6010202, then 6011001 from season 10. Starting at
    // the second leaves one to follow; with seasons sorted as text, season 10 would come first and
    // nothing would be left.
    const Value answer = playEpisode("6010202");
    EXPECT_EQ(Text(answer["title"]), "Le Départ");
    // This episode has no container_extension in the scenario, so its address ends in .mp4; the
    // next one names mkv and gets .mkv.
    EXPECT_TRUE(player->LastPlay().URL.ends_with("/series/alice/pw/6010202.mp4")) << player->LastPlay().URL;
    EXPECT_EQ(prefs().recents.front().id, "601") << "the series is remembered, not the episode";
    EXPECT_TRUE(Flag(call("player.state")["next"]));

    EXPECT_EQ(EncodeJSON(call("player.next")), R"({"playing":true,"title":"Retour"})");
    const PlayRequest next = player->LastPlay();
    EXPECT_EQ(next.Kind, "series");
    EXPECT_TRUE(next.URL.ends_with("/series/alice/pw/6011001.mkv")) << next.URL;
    const Value state = call("player.state");
    EXPECT_EQ(Text(state["id"]), "6011001");
    EXPECT_FALSE(Flag(state["next"])) << "the episode without a valid id is never queued";
    EXPECT_EQ(failure("player.next"), "Aucun épisode suivant.");
}

TEST_F(PlaybackMethods, EndedEpisodeCountsDownUnlessAutoNextIsOff) {
    playEpisode("6010201");
    player->SetState(PlayingAt(130000, 130000, true));
    EXPECT_EQ(Num(call("player.state")["countdown"]), 10);

    // The preference is changed after the countdown has begun, and the following poll already
    // reports -1 without the episode being started again.
    changePrefs([](Preferences& p) { p.autoNext = false; });
    EXPECT_EQ(Num(call("player.state")["countdown"]), -1);
    EXPECT_EQ(Text(call("player.next")["title"]), "Le Départ") << "next still works by hand";

    call("player.next");  // the last episode
    player->SetState(PlayingAt(130000, 130000, true));
    // Automatic next is switched back on so that the -1 below can only come from the lack of a
    // following episode, not from the preference.
    changePrefs([](Preferences& p) { p.autoNext = true; });
    const Value last = call("player.state");
    EXPECT_FALSE(Flag(last["next"]));
    EXPECT_EQ(Num(last["countdown"]), -1);
}

// Once the previous playback is stopped, a start that fails leaves nothing for the poll's recovery
// or the heartbeat to bring back.
TEST_F(PlaybackMethods, FailedStartLeavesNothingPlaying) {
    playMovie("501");
    player->FailPlays("Impossible de lancer le contenu.");
    EXPECT_EQ(failure("play", Value{{"kind", "live"}, {"id", "11"}}), "Impossible de lancer le contenu.");
    EXPECT_EQ(call("player.state").size(), 1u) << "no title, no id: nothing plays";
    // An error state is what recovery reacts to while something is playing. The movie was stopped
    // and the channel did not start, so there is nothing to restart and the count of plays stays
    // at the movie's one.
    player->SetState(PlayerState{.Error = true});
    EXPECT_EQ(EncodeJSON(call("player.recover")), R"({"changed":false})");
    EXPECT_EQ(player->Plays().size(), 1u);
    EXPECT_FALSE(prefs().lastChannel.has_value());
}

// The day's programmes offer a channel's past programmes without the Replay lists ever loaded.
TEST_F(PlaybackMethods, ReplayIsFoundWithoutTheReplayLists) {
    const Value guide = call("guide", Value{{"kind", "live"}, {"id", "11"}});
    std::string event;
    // The loop keeps the id of the last programme marked as replay. The scenario's guide holds one
    // programme, two hours back and with an archive.
    for (const Value& entry : guide.list())
        if (Flag(entry["replay"])) event = Text(entry["id"]);
    ASSERT_FALSE(event.empty()) << EncodeJSON(guide);
    const Value replay{{"kind", "replay"}, {"id", "11"}, {"event", event}};

    // The first round plays with the lists that rebuild loaded. The second clears the catalogue
    // first, so the channel and its title must be found without them.
    for (const bool listsHeld : {true, false}) {
        if (!listsHeld) call("settings.clear", Value{{"target", "catalog"}});
        EXPECT_EQ(Text(call("play", replay)["title"]), "Replay · Canal Essai") << listsHeld;
        const PlayRequest played = player->LastPlay();
        EXPECT_EQ(played.Kind, "replay");
        EXPECT_NE(played.URL.find("/timeshift/alice/"), std::string::npos) << played.URL;
        EXPECT_EQ(Text(call("player.state")["kind"]), "replay");
    }
}

// The page moves inside a replay by opening it again later: the answer says where it starts, whole
// minutes in.
TEST_F(PlaybackMethods, ReplayOpensLaterInItsProgramme) {
    const Value guide = call("guide", Value{{"kind", "live"}, {"id", "11"}});
    std::string event;
    for (const Value& entry : guide.list())
        if (Flag(entry["replay"])) event = Text(entry["id"]);
    ASSERT_FALSE(event.empty()) << EncodeJSON(guide);
    // A null value leaves "at" out of the arguments altogether, which tests a plain opening as
    // well as one with a start.
    const auto opened = [&](const Value& at) {
        Value args{{"kind", "replay"}, {"id", "11"}, {"event", event}};
        if (!at.isNull()) args.set("at", at);
        return call("play", args);
    };
    // Takes the third path segment from the end, which holds the length in minutes: an address
    // ending in "/60/start/11.ts" gives 60. The inner rfind finds the last slash, the outer one
    // the slash that closes the segment.
    const auto minutesOf = [](const std::string& url) {
        const std::size_t end = url.rfind('/', url.rfind('/') - 1);
        const std::size_t start = url.rfind('/', end - 1) + 1;
        return std::stoll(url.substr(start, end - start));
    };

    EXPECT_EQ(Num(opened(Value())["at"]), 0);
    const long long whole = minutesOf(player->LastPlay().URL);
    // 630 seconds is 10 minutes 30, cut down to 10 whole minutes, so the answer says 600. The
    // length asked of the provider shrinks by the same 10 minutes, which keeps the end of the
    // programme in place.
    EXPECT_EQ(Num(opened(Value(std::int64_t{630}))["at"]), 600);
    const std::string later = player->LastPlay().URL;
    EXPECT_EQ(minutesOf(later), whole - 10) << later;
    EXPECT_EQ(Num(opened(Value("dix"))["at"]), 0) << "not a number: from the start";
}

// Layouts overtaken on the way are dropped; a new load of the page numbers afresh, and a caller
// that does not number its layouts is always placed.
TEST_F(PlaybackMethods, LayoutsOlderThanThePlacedOneAreDropped) {
    struct Case {
        std::string page;
        int seq;
        int width;
        int placed;
    };
    // The last column is the width in force after the row, not always the row's own. For page "a",
    // 1 after 2 and a repeated 2 are dropped, and 3 is placed. Going to "b" and back to "a" starts
    // a new count both times. The unnumbered row is placed but leaves the record at "a" 4, so the
    // final "a" 4 is dropped and 50 stays.
    const Case cases[] = {
        {"a", 2, 640, 640}, {"a", 1, 100, 640}, {"a", 2, 200, 640}, {"a", 3, 300, 300},
        {"b", 1, 500, 500}, {"a", 4, 400, 400}, {"", 0, 50, 50},    {"a", 4, 70, 50},
    };
    for (const Case& c : cases) {
        call("player.layout",
             Value{{"width", c.width}, {"height", 360}, {"visible", true}, {"page", c.page}, {"seq", c.seq}});
        EXPECT_EQ(player->LastLayout().width, c.placed) << c.page << c.seq;
    }
}

TEST_F(PlaybackMethods, PlainCommandsReachThePlayer) {
    playMovie("501");
    call("player.track", Value{{"kind", "subtitles"}, {"id", -1}});
    call("player.track", Value{{"kind", "audio"}, {"id", "1"}});
    // Each pair holds whether the choice was for audio, then the track id. The id is accepted as a
    // number or as text, and -1 is passed through.
    EXPECT_EQ(player->TrackChoices(), (std::vector<std::pair<bool, std::int64_t>>{{false, -1}, {true, 1}}));
    EXPECT_EQ(EncodeJSON(call("player.layout", Value{{"x", 10},
                                                     {"y", "bad"},
                                                     {"width", 640},
                                                     {"height", 360},
                                                     {"scale", 1.5},
                                                     {"visible", true},
                                                     {"full", false}})),
              R"({"ok":true})");
    const Rect rect = player->LastLayout();
    EXPECT_EQ(rect.x, 10);
    // "bad" is not a number, so y falls back to 0 and the rest of the layout is still applied.
    EXPECT_EQ(rect.y, 0);
    EXPECT_EQ(rect.width, 640);
    EXPECT_DOUBLE_EQ(rect.scale, 1.5);
    EXPECT_TRUE(rect.visible);
    call("player.volume", Value{{"volume", 35}});
    call("player.seek", Value{{"time", -5}});
    const PlayerState state = player->State();
    EXPECT_EQ(state.Volume, 35);
    // The seek to -5 is raised to 0 before it shows in the player's state.
    EXPECT_EQ(state.Time, 0);
}

// The dialog reads from this answer which tracks play, before and after a choice.
TEST_F(PlaybackMethods, TracksAnswerListsThemAndSaysWhichPlay) {
    playMovie("501");
    // Id -1 is the entry that turns a kind of track off, so subtitles_in_use at -1 means that no
    // subtitles are shown.
    EXPECT_EQ(
        EncodeJSON(call("player.tracks")),
        R"({"audio":[{"id":-1,"name":"Désactiver"},{"id":1,"name":"Français"},{"id":2,"name":"English"}],)"
        R"("audio_in_use":1,"subtitles":[{"id":-1,"name":"Désactiver"},{"id":3,"name":"Sous-titres"}],)"
        R"("subtitles_in_use":-1})");
    call("player.track", Value{{"kind", "audio"}, {"id", 2}});
    call("player.track", Value{{"kind", "subtitles"}, {"id", 3}});
    const Value chosen = call("player.tracks");
    EXPECT_EQ(Num(chosen["audio_in_use"]), 2);
    EXPECT_EQ(Num(chosen["subtitles_in_use"]), 3);
}

TEST_F(PlaybackMethods, SigningOutSavesTheResumePointAndStopsThePlayer) {
    playMovie("501");
    player->SetState(PlayingAt(61000, 130000));
    // Stops may already have been counted while the fixture was set up or the movie started, so
    // the test compares with this number rather than with 0.
    const int stopsBefore = player->Stops();
    call("logout");
    EXPECT_GT(player->Stops(), stopsBefore);
    // The point can still be read after logout because prefs looks the profile up in the book by
    // accountID, not through the signed-in account.
    EXPECT_EQ(prefs().resumes.at("movie:501").position, 61000);
    EXPECT_EQ(call("player.state").size(), 1u);
}

TEST_F(PlaybackMethods, SwitchingAccountsStopsWhatPlays) {
    playMovie("501");
    player->SetState(PlayingAt(61000, 130000));
    login("1", "bob", "pw");
    // accountID still names alice here, so this checks that the position went to the account that
    // was playing and not to bob's.
    EXPECT_EQ(prefs().resumes.at("movie:501").position, 61000);
    EXPECT_EQ(call("player.state").size(), 1u);
}

// Plays, stops and next episodes from several callers while the page polls: every answer is one
// of the operation's own, and the record always names what was last started.
TEST_F(PlaybackConcurrency, StartsStopsAndNextsWhileThePagePolls) {
    std::atomic<bool> done{false};
    std::thread poller([&] {
        while (!done) {
            const Value state = call("player.state");
            if (state.contains("id")) {
                EXPECT_FALSE(Text(state["title"]).empty());
            }
        }
    });
    std::vector<std::thread> callers;
    for (int caller = 0; caller < 3; ++caller) {
        callers.emplace_back([&, caller] {
            for (int round = 0; round < 10; ++round) {
                try {
                    if (caller == 0) playEpisode("6010201");
                    if (caller == 1) call("player.next");
                    if (caller == 2) call("player.stop");
                } catch (const Error& error) {
                    // The error is caught inside the thread because an exception that leaves a
                    // thread function ends the whole program. A player.next that finds nothing
                    // queued is expected here, and a different message fails the test.
                    EXPECT_STREQ(error.what(), "Aucun épisode suivant.");
                }
            }
        });
    }
    // The callers are joined before done is set, so the poller keeps running for as long as they
    // do.
    for (auto& thread : callers) thread.join();
    done = true;
    poller.join();
    playEpisode("6010201");
    EXPECT_EQ(Text(call("player.state")["id"]), "6010201");
}

// The automatic next episode runs on its own task while the page keeps polling: launched once.
TEST_F(PlaybackConcurrency, AutomaticNextEpisodeStartsOnceWhileThePagePolls) {
    playEpisode("6010201");
    player->SetState(PlayingAt(130000, 130000, true));
    std::atomic<bool> done{false};
    std::thread poller([&] {
        while (!done) call("player.state");
    });
    // The countdown is ten seconds of real time, so the loop allows twenty and leaves early once a
    // second play appears.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < end && player->Plays().size() < 2)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The poller is joined before the assertion: a failing ASSERT returns from the test, and
    // destroying a thread that is still joinable ends the program.
    done = true;
    poller.join();
    ASSERT_EQ(player->Plays().size(), 2u) << "started once, about ten seconds after the end";
    EXPECT_TRUE(player->LastPlay().URL.ends_with("/6010202.mp4"));

    for (int poll = 0; poll < 20; ++poll) call("player.state");
    EXPECT_EQ(player->Plays().size(), 2u) << "the new episode has not ended";
}

// The automatic next episode was decided on an ended episode that the user then started again:
// that new playback is not skipped.
TEST_F(PlaybackConcurrency, AutomaticNextEpisodeLeavesAPlaybackStartedMeanwhile) {
    playEpisode("6010201");
    player->SetState(PlayingAt(130000, 130000, true));
    call("player.state");  // the end is seen
    // The wait runs just past the ten-second countdown, so the next poll is the one that launches
    // the following episode.
    std::this_thread::sleep_for(std::chrono::milliseconds(10200));

    // The user's start holds `operation` while it saves the ended episode's position.
    player->HoldNextState();
    // The hold was set before this thread starts, so it catches the state read made by the user's
    // start. It applies to one read, which lets the poll below through.
    std::thread user([&] { playEpisode("6010201"); });
    // Waiting here guarantees that the user's start is already under way when the poll launches
    // the next episode. Without it the two could run in either order.
    player->WaitForHeldState();
    EXPECT_LE(Num(call("player.state")["countdown"]), 0) << "the next episode is launched now";
    player->ReleaseState();
    user.join();
    app.reset();  // waits for the launched next episode to finish

    const auto plays = player->Plays();
    // The two plays are the first start and the user's second one. A third, for 6010202, would
    // mean that the launched task had skipped the user's playback; resetting the App first gives
    // that task time to show it.
    ASSERT_EQ(plays.size(), 2u);
    EXPECT_TRUE(plays.back().URL.ends_with("/6010201.mp4")) << plays.back().URL;
}

}  // namespace
}  // namespace vornex
