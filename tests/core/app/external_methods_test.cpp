/*
 * Exercises the external.* calls, which turn a movie, an episode or a live channel into an M3U
 * playlist and either return its text or hand it as a file to another player. The fixture gives
 * the host two recording callbacks, one counting requests for the player list and one collecting
 * the player and path of a hand-over. Exports are judged on the returned text, hand-overs on the
 * written file, and refusals on their message and on the internal player's stop count. When a test
 * swaps a host callback, it calls rebuild() before the next call.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/app/playback_fixture.hpp"
#include "support/owner_only.hpp"

namespace vornex {
namespace {

using testing::PlayingAt;

// Expected both for an id missing from the host's list and for a listed player when the host has
// no ExternalPlay.
constexpr std::string_view kNotInstalled = "Ce lecteur n’est pas installé sur cet ordinateur.";

class ExternalMethods : public testing::PlaybackAppTest {
protected:
    void SetUp() override {
        host.ExternalPlayers = [this] {
            ++listed;
            return Value(ValueList{Value{{"id", "default"}, {"name", "Lecteur par défaut du système"}},
                                   Value{{"id", "mpv"}, {"name", "mpv"}}});
        };
        host.ExternalPlay = [this](const std::string& player, const std::string& path) {
            opened.emplace_back(player, path);
        };
        // The callbacks are in place before the base class sets up; they capture this, so the
        // counters start afresh with the fixture object of each test.
        PlaybackAppTest::SetUp();
    }

    // The name is fixed, so a second hand-over lands on the same path as the first.
    std::string playlistFile() const { return (folder.path() / "Lecture-externe.m3u").string(); }
    // A file that cannot be opened yields an empty string, so a missing playlist shows up as a
    // failed text comparison.
    static std::string fileText(const std::string& path) {
        std::stringstream text;
        text << std::ifstream(path).rdbuf();
        return text.str();
    }
    std::string playlistOf(const Value& args) { return Text(call("external.export", args)["playlist"]); }

    int listed = 0;
    std::vector<std::pair<std::string, std::string>> opened;
};

TEST_F(ExternalMethods, ExportWritesTheResumePointAndChangesNothing) {
    // Positions are in milliseconds and the playlist counts whole seconds: 754321 becomes
    // start-time=754, with the rest dropped.
    changePrefs([](Preferences& p) { p.resumes["movie:501"] = Resume{754321, 6000000, 1}; });
    // A live channel plays first, so that an export which stopped or replaced the playback would
    // be noticed.
    call("play", Value{{"kind", "live"}, {"id", "11"}});
    const int stops = player->Stops();

    const Value answer = call("external.export", Value{{"kind", "movie"}, {"id", "501"}});
    const std::string agent = player->LastPlay().Agent;
    EXPECT_EQ(Text(answer["title"]), "Le Convoi");
    EXPECT_EQ(Text(answer["playlist"]), "#EXTM3U\n#EXTINF:-1,Le Convoi\n#EXTVLCOPT:http-user-agent=" + agent +
                                            "\n#EXTVLCOPT:start-time=754\n" + fake->Base() +
                                            "/prov/main/movie/alice/pw/501.mkv\n");
    EXPECT_EQ(player->Stops(), stops) << "the internal player keeps playing";
    EXPECT_FALSE(std::filesystem::exists(playlistFile()));

    // A resume point filed under a live key must be ignored, as a live stream has no place to
    // resume from.
    changePrefs([](Preferences& p) { p.resumes["live:11"] = Resume{754321, 6000000, 1}; });
    const std::string live = playlistOf(Value{{"kind", "live"}, {"id", "11"}});
    EXPECT_EQ(live.find("start-time"), std::string::npos) << live;
    EXPECT_TRUE(live.ends_with("/prov/main/live/alice/pw/11.ts\n")) << live;
}

TEST_F(ExternalMethods, EpisodesAreFoundInTheirSeriesDetails) {
    // The title and the .mkv ending of the address both depend on finding the episode inside
    // series 601.
    const std::string episode =
        playlistOf(Value{{"kind", "series"}, {"id", "6011001"}, {"series_id", "601"}});
    EXPECT_NE(episode.find("#EXTINF:-1,Retour\n"), std::string::npos) << episode;
    EXPECT_TRUE(episode.ends_with("/prov/main/series/alice/pw/6011001.mkv\n")) << episode;

    const struct {
        Value args;
        std::string_view error;
    } refusals[] = {
        {Value{{"kind", "series"}, {"id", "999"}, {"series_id", "601"}}, "Contenu indisponible."},
        {Value{{"kind", "series"}, {"id", "6011001"}, {"series_id", "777"}}, "Série indisponible."},
        {Value{{"kind", "movie"}, {"id", "999"}}, "Contenu indisponible."},
        {Value{{"kind", "movie"}, {"id", "502"}}, "Contenu indisponible."},  // its folder is hidden
        {Value{{"kind", "radio"}, {"id", "1"}}, "Rubrique invalide."},
    };
    // Hidden before the loop runs, so movie 502 is refused with the same words as the unknown
    // movie 999.
    changePrefs([](Preferences& p) { p.hidden["movie:6"] = true; });
    for (const auto& refusal : refusals)
        EXPECT_EQ(failure("external.export", refusal.args), refusal.error) << EncodeJSON(refusal.args);
    // The episode exported at the top of the test now fails at its series, before the episode is
    // looked up.
    changePrefs([](Preferences& p) { p.hidden["series:20"] = true; });
    EXPECT_EQ(failure("external.export", Value{{"kind", "series"}, {"id", "6011001"}, {"series_id", "601"}}),
              "Série indisponible.");
}

TEST_F(ExternalMethods, OpenEndsThePlaybackAndHandsAPrivatePlaylistToThePlayer) {
    // Two positions tell the sources apart: the stored 30500 ms gives start-time=30, while the
    // playing 90000 ms would give 90. The playlist must carry 30 although the stored point ends at
    // 90000, so the start is read before the playing position is saved.
    changePrefs([](Preferences& p) { p.resumes["movie:501"] = Resume{30500, 6000000, 1}; });
    playMovie("501", "no");
    player->SetState(PlayingAt(90000, 6000000));
    const Value answer = call("external.open", Value{{"kind", "movie"}, {"id", "501"}, {"player", "mpv"}});

    EXPECT_EQ(EncodeJSON(answer), R"({"opened":true})");
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], std::make_pair(std::string("mpv"), playlistFile()));
    EXPECT_EQ(prefs().resumes.at("movie:501").position, 90000) << "the position was saved first";
    EXPECT_GE(player->Stops(), 1);
    // The hand-over leaves nothing current, so a second one has no content to take.
    EXPECT_EQ(failure("external.current", Value{{"player", "mpv"}}), "Lancez d’abord un contenu.");
    const std::string text = fileText(playlistFile());
    EXPECT_NE(text.find("#EXTVLCOPT:start-time=30\n"), std::string::npos) << "from the stored point: " << text;
    EXPECT_TRUE(testing::OwnerOnly(playlistFile()));

    // The next hand-over replaces the file whole.
    call("external.open", Value{{"kind", "live"}, {"id", "11"}, {"player", "default"}});
    // Lines left over from the earlier movie playlist would follow this address and break the
    // match at the end.
    EXPECT_TRUE(fileText(playlistFile()).ends_with("/live/alice/pw/11.ts\n"));
    EXPECT_EQ(opened.back().first, "default");
}

TEST_F(ExternalMethods, CurrentStartsWhereTheInternalPlayerIs) {
    playEpisode("6010201");
    // No resume point is set up here, so 754 seconds must come from the player's own state.
    player->SetState(PlayingAt(754321, 2000000));
    const std::string playlist = Text(call("external.export.current")["playlist"]);
    EXPECT_NE(playlist.find("#EXTINF:-1,L’Arrivée\n#EXTVLCOPT:http-user-agent="), std::string::npos)
        << playlist;
    EXPECT_NE(playlist.find("#EXTVLCOPT:start-time=754\n"), std::string::npos) << playlist;

    call("external.current", Value{{"player", "mpv"}});
    EXPECT_TRUE(fileText(playlistFile()).ends_with("/series/alice/pw/6010201.mp4\n"));
    // Handing over the current content ends its playback, unlike exporting it a few lines above.
    EXPECT_EQ(failure("external.export.current"), "Lancez d’abord un contenu.");
}

TEST_F(ExternalMethods, PlayersTheHostDoesNotOfferAreRefusedAndPlaybackGoesOn) {
    playMovie("501");
    // Four refusals and one accepted export follow, and the count must not move.
    const int stops = player->Stops();
    EXPECT_EQ(failure("external.open", Value{{"kind", "movie"}, {"id", "501"}, {"player", "vlc"}}),
              kNotInstalled);
    // The id is matched against the host's list, so a path is refused like an unknown name.
    EXPECT_EQ(failure("external.current", Value{{"player", "../../bin/sh"}}), kNotInstalled);
    // Exports check the player too, though they hand nothing over.
    EXPECT_EQ(failure("external.export", Value{{"kind", "movie"}, {"id", "501"}, {"player", "vlc"}}),
              kNotInstalled);
    EXPECT_EQ(failure("external.export.current", Value{{"player", "vlc"}}), kNotInstalled);
    EXPECT_FALSE(playlistOf(Value{{"kind", "movie"}, {"id", "501"}, {"player", "mpv"}}).empty());
    EXPECT_EQ(player->Stops(), stops);

    const int before = listed;
    call("external.open", Value{{"kind", "movie"}, {"id", "501"}, {"player", "default"}});
    EXPECT_EQ(listed, before) << "the default player needs no list";

    // mpv is still listed by ExternalPlayers, but without ExternalPlay there is no way to start
    // it.
    host.ExternalPlay = nullptr;
    rebuild();
    EXPECT_EQ(failure("external.open", Value{{"kind", "movie"}, {"id", "501"}, {"player", "mpv"}}),
              kNotInstalled);
    playMovie("501");
    std::vector<std::string> shell;
    // ExternalPlay is still null here: a call that names no player goes through External, which
    // receives the path alone.
    host.External = [&](const std::string& path) { shell.push_back(path); };
    rebuild();
    call("external.open", Value{{"kind", "movie"}, {"id", "501"}});
    EXPECT_EQ(shell, std::vector<std::string>{playlistFile()});

    host.External = nullptr;
    rebuild();
    playMovie("501");
    // Read after playback has started, so a call that stopped the player before finding no
    // external one would show.
    const int playing = player->Stops();
    EXPECT_EQ(failure("external.open", Value{{"kind", "movie"}, {"id", "501"}}),
              "Lecteur externe non disponible.");
    EXPECT_EQ(player->Stops(), playing) << "nothing to hand over to: the internal playback goes on";
}

TEST_F(ExternalMethods, TheDispatcherChecksTheNameThenTheAccount) {
    EXPECT_EQ(EncodeJSON(call("external.players")),
              R"([{"id":"default","name":"Lecteur par défaut du système"},{"id":"mpv","name":"mpv"}])");
    // Without the callback the list still holds the system's default player, which the app
    // supplies itself.
    host.ExternalPlayers = nullptr;
    rebuild();
    EXPECT_EQ(EncodeJSON(call("external.players")),
              R"([{"id":"default","name":"Lecteur par défaut du système"}])");
    EXPECT_EQ(failure("external.nothing"), "Action inconnue.");
    EXPECT_EQ(failure("pair.nothing"), "Action inconnue.");

    // Signed out, a known name asks for an account while an unknown one keeps its own error, which
    // shows that the name is checked first.
    call("logout");
    EXPECT_EQ(failure("external.players"), "Choisissez un compte enregistré ou connectez-vous.");
    EXPECT_EQ(failure("external.nothing"), "Action inconnue.");
    EXPECT_EQ(failure("pair.nothing"), "Action inconnue.");
}

}  // namespace
}  // namespace vornex
