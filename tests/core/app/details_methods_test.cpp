/*
 * Drives the App against a fake provider and panel and checks title sheets, episode lists and
 * trailers. One JSON scenario feeds both sides, and the fixture signs alice in and loads the movie
 * and series lists before each test body runs. Tests then call App methods by name and compare the
 * answers, the requests the fake logged and what the recording player was asked to do. A change to
 * the host takes effect only after reopen(), which also sets the stop count back to zero.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "core/app/app_fixture.hpp"
#include "core/app/trailer_target.hpp"
#include "core/playback/player.hpp"
#include "core/provider/catalog_cache.hpp"
#include "support/scoped_env.hpp"

namespace vornex {
namespace {

// Each movie sets up its own case. 501 has full details with some empty fields that must give way
// to others, 502 a media file as trailer under _movie_data, 503 a cast only under actors, 504 a
// trailer address that is refused, and 505 a trailer known to the panel alone. Series 601 lists
// its seasons out of order, with one entry without an id, and 602 has no episodes. The tests
// expect {base} to become the fake's own address.
constexpr std::string_view kDetailsScenario = R"json({
  "ranges": [{"id": "1", "name": "Gamme", "connection": {"url": "{base}/prov/main", "client_token": "tok"}}],
  "providers": [{"name": "main"}],
  "accounts": [{"username": "alice", "password": "pw"}],
  "catalog": {
    "movie": {
      "categories": [{"category_id": "5", "category_name": "Films"}],
      "items": [
        {"stream_id": 501, "name": "FR | Le Convoi 4K", "category_id": "5", "rating": "3",
         "stream_icon": "{base}/img/poster/501.jpg", "plot": "Un convoi.", "cast": "Inès Moreau",
         "_info": {"youtube_trailer": "dQw4w9WgXcQ", "director": "Paul Roy", "plot": "",
                   "description": "Un convoi traverse les Alpes.", "releasedate": "", "release_date": "2019-05-01",
                   "duration": "", "duration_secs": "5700",
                   "backdrop_path": ["{base}/img/backdrop/501.jpg", "{base}/img/backdrop/other.jpg"]}},
        {"stream_id": "502", "name": "Le Convoi", "year": "2019", "category_id": "5",
         "_info": {"backdrop_path": "", "backdrop": "none", "overview": "Vue d’ensemble."},
         "_movie_data": {"trailer_url": "{base}/media/Trailer.MP4"}},
        {"stream_id": 503, "name": "Sans bande-annonce", "category_id": "5",
         "_info": {"cast": "", "actors": "Zoé Lambert"}},
        {"stream_id": 504, "name": "Bande-annonce FTP", "category_id": "5",
         "_info": {"trailer": "ftp://cdn.example/trailer.mp4"}},
        {"stream_id": 505, "name": "Film du panel", "category_id": "5"}
      ]
    },
    "series": {
      "categories": [{"category_id": "20", "category_name": "Séries"}],
      "items": [
        {"name": "Les Voisins", "series_id": 601, "category_id": "20", "cover": "{base}/img/poster/601.png",
         "_episodes": {
           "10": [{"id": 6011001, "episode_num": 1, "title": "Retour", "container_extension": "mkv",
                   "info": {"duration_secs": 2460}}],
           "2": [{"id": "6010202", "episode_num": "2", "title": "Le Départ", "container_extension": "mp4"},
                 {"id": "abc", "episode_num": 3, "title": "Sans identifiant"},
                 {"id": "6010201", "episode_num": 1, "title": "L’Arrivée", "container_extension": "mp4",
                  "info": {"duration": "00:41:00"}}],
           "1": 1}},
        {"name": "Sans épisodes", "series_id": 602, "category_id": "20", "plot": "Bientôt."}
      ]
    }
  },
  "panel": {
    "metadata": {
      "movie:501": {"title": "Le Convoi", "year": "1999", "unavailable": true, "cast": "Karim Benali",
                    "plot": "", "genre": "Aventure"},
      "movie:505": {"trailer": "https://cdn.example/watch/505", "image": "{base}/img/poster/505.png"}
    }
  }
})json";

// Records what the core asks of the player.
class RecordingPlayer : public Player {
public:
    void Close() override {}
    void Layout(const Rect&) override {}
    void Pause() override {}
    // Keeps a copy of the whole request, so a test can still examine its fields after the App call
    // has returned.
    void Play(const PlayRequest& request) override {
        std::lock_guard lock(mu);
        played.push_back(request);
    }
    void SeekTo(std::int64_t) override {}
    PlayerState State() override { return {}; }
    void Stop() override {
        std::lock_guard lock(mu);
        ++stops;
    }
    void Track(bool, std::int64_t) override {}
    // The return type is written vornex::Track because the method Track above hides the type of
    // that name inside this class.
    std::vector<vornex::Track> Tracks(bool) override { return {}; }
    int TrackInUse(bool) override { return -1; }
    void Volume(std::int64_t) override {}

    // Held by Play and Stop while they change the two fields below.
    std::mutex mu;
    std::vector<PlayRequest> played;
    int stops = 0;
};

// Holds one signed-in App per test, with short helpers for the calls the tests repeat. The player
// outlives each App that reopen() replaces, so its record of played requests carries on across a
// rebuild.
class DetailsMethods : public testing::AppAgainstFake {
protected:
    DetailsMethods() : AppAgainstFake(kDetailsScenario) {}

    void SetUp() override {
        AppAgainstFake::SetUp();
        // A skip in the base set-up only returns from that function. Without this check reopen()
        // would go on to use an App that may not be there.
        if (IsSkipped()) return;
        reopen();
    }
    // Builds the App again with `host` as it is now, alice signed in and the lists loaded.
    void reopen() {
        // The new App is constructed before the assignment destroys the old one, so the old one is
        // closed first to keep the two from running side by side.
        app->Close();
        app = std::make_unique<App>(*book, NewClient(fake->PanelURL()), player, AppTimings{}, host);
        // The login answer names the active account. Its id is kept because the expected artwork
        // keys and the player's agent both depend on that account's profile.
        accountID = Text(login("1", "alice", "pw")["active"]);
        // The sheet takes values from the listed item, such as the rating, and the actor filter
        // counts within this list, so both lists are loaded before a test starts.
        call("catalog", Value{{"kind", "movie"}});
        call("catalog", Value{{"kind", "series"}});
        player->stops = 0;  // the sign-in stopped it too
    }

    // Returns the merged sheet. The call also has a lasting effect, because what it merges is used
    // by later trailer and catalog calls.
    Value sheet(std::string_view kind, std::string_view id) {
        return call("metadata", Value{{"kind", kind}, {"id", id}});
    }
    Value trailer(std::string_view id) { return call("trailer", Value{{"kind", "movie"}, {"id", id}}); }
    // Builds the address a sheet should show for a picture: the prefix plus a key made from the
    // picture's full address and the account's agent. The argument is a path with its leading
    // slash, such as /img/poster/501.jpg.
    std::string artwork(std::string_view address) {
        return std::string(kArtPrefix) +
               assetKey(fake->Base() + std::string(address), book->Profile(accountID)->agent);
    }
    // Bodies of the metadata requests sent to the panel, in the order the fake returns them. The
    // route travels in the r parameter, so the path alone can't tell these requests from other
    // panel calls.
    std::vector<std::string> panelBodies() {
        std::vector<std::string> bodies;
        for (const auto& request : fake->Requests("/VORNEX/"))
            if (request.Param("r") == "/api/client/experience/metadata") bodies.push_back(request.body);
        return bodies;
    }

    // As a member it is set before SetUp() builds the App, and it lasts for the whole test. A
    // trailer given as a bare video id is opened on this page, with the id added as ?v=.
    testing::ScopedEnv watchPage{"VORNEX_TRAILER_URL", "https://trailers.test/watch"};
    // Shared with each App that reopen() builds, while the test keeps its own typed pointer to
    // read the record.
    std::shared_ptr<RecordingPlayer> player = std::make_shared<RecordingPlayer>();
    std::string accountID;
};

// A sheet has three layers: the listed item, the provider's details over it, and the panel's title
// data on top. An empty value in a higher layer doesn't hide a filled one below.
TEST_F(DetailsMethods, SheetIsTheProvidersDetailsUnderThePanelsTitleData) {
    // Drops what the sign-in and the list loading logged, so the request counts below start from
    // zero.
    fake->ClearRequests();
    const Value convoy = sheet("movie", "501");
    EXPECT_EQ(Text(convoy["id"]), "501");
    EXPECT_EQ(Text(convoy["name"]), "Le Convoi");  // the panel's title
    EXPECT_EQ(Text(convoy["year"]), "1999");       // the panel's year over the provider's date
    EXPECT_EQ(Text(convoy["plot"]), "Un convoi traverse les Alpes.");  // empty panel value ignored
    EXPECT_EQ(Text(convoy["cast"]), "Karim Benali");
    EXPECT_EQ(Text(convoy["director"]), "Paul Roy");
    EXPECT_EQ(Text(convoy["genre"]), "Aventure");
    // The provider's duration is empty, so duration_secs is used. It is passed on as the text it
    // came in, not turned into hours and minutes.
    EXPECT_EQ(Text(convoy["duration"]), "5700");
    EXPECT_EQ(Text(convoy["rating"]), "3");
    EXPECT_EQ(Text(convoy["image"]), artwork("/img/poster/501.jpg"));  // no info image: the item's
    // backdrop_path is a list here, and its first address is the one taken.
    EXPECT_EQ(Text(convoy["backdrop"]), artwork("/img/backdrop/501.jpg"));
    EXPECT_TRUE(Flag(convoy["trailer"]));
    // The panel sets this key to true for 501, yet it must not reach the sheet.
    EXPECT_FALSE(convoy.contains("unavailable"));

    const auto bodies = panelBodies();
    ASSERT_EQ(bodies.size(), 1u);
    // The panel is asked with the item's raw listed name. The year is empty although the details
    // hold the date 2019-05-01, so it isn't worked out from them for this request.
    EXPECT_EQ(ParseJSON(bodies[0]),
              (Value{{"kind", "movie"}, {"id", "501"}, {"title", "FR | Le Convoi 4K"}, {"year", ""}}));

    const Value other = sheet("movie", "502");
    EXPECT_EQ(Text(other["name"]), "Le Convoi");
    EXPECT_EQ(Text(other["plot"]), "Vue d’ensemble.");
    EXPECT_EQ(Text(other["year"]), "2019");
    // Neither the empty backdrop_path nor the text "none" is an address, so the key is left out
    // instead of being sent empty.
    EXPECT_FALSE(other.contains("backdrop"));
    EXPECT_TRUE(Flag(other["trailer"]));  // from movie_data
    // A picture that comes from the panel gets the same kind of artwork address as one from the
    // provider.
    EXPECT_EQ(Text(sheet("movie", "505")["image"]), artwork("/img/poster/505.png"));

    // The provider is asked once, the panel on every call.
    sheet("movie", "501");
    // Four sheets were opened in all, 501, 502, 505 and 501 again, and each one asked the panel.
    EXPECT_EQ(panelBodies().size(), 4u);
    std::size_t detailsCalls = 0;
    // Counts only the detail requests for 501. The second sheet for it must be answered from the
    // details already held, so the count stays at one.
    for (const auto& request : fake->Requests("/prov/main"))
        if (request.Param("action") == "get_vod_info" && request.Param("vod_id") == "501") ++detailsCalls;
    EXPECT_EQ(detailsCalls, 1u);
}

// Opening a sheet changes later answers: a panel trailer becomes playable and a panel cast becomes
// searchable. The order of the calls is therefore the point of this test.
TEST_F(DetailsMethods, MergedDetailsFeedTheTrailerAndTheActorFilter) {
    // Asks the catalog afresh on each use, so the same question can be put before and after the
    // sheet is opened. The name is in lower case, while the panel writes "Karim Benali".
    auto byActor = [&] {
        return Num(call("catalog", Value{{"kind", "movie"}, {"actor", "karim benali"}})["count"]);
    };
    // The trailer call alone doesn't learn of the panel's trailer for 505; the sheet has to be
    // opened first.
    EXPECT_EQ(testing::ErrorOf([&] { trailer("505"); }), kNoTrailer);  // the provider has none
    EXPECT_EQ(byActor(), 0);

    EXPECT_TRUE(Flag(sheet("movie", "505")["trailer"]));
    EXPECT_EQ(trailer("505"), (Value{{"url", "https://cdn.example/watch/505"}}));  // no external opener
    sheet("movie", "501");
    // The scenario's own cast for 501 is Inès Moreau, so this match can only come from the panel
    // data merged by the sheet.
    EXPECT_EQ(byActor(), 1);

    EXPECT_EQ(Text(sheet("movie", "503")["cast"]), "Zoé Lambert");  // a provider that only fills actors
    // "zoe lambert" finds "Zoé Lambert", so the filter ignores both case and accents.
    EXPECT_EQ(Num(call("catalog", Value{{"kind", "movie"}, {"actor", "zoe lambert"}})["count"]), 1);
}

TEST_F(DetailsMethods, ProviderUnreachableStillAnswersAndIsAskedAgainLater) {
    // The fault has no limit on its uses and stays until it is cleared. The returned number is
    // what identifies it for that.
    const long long fault =
        fake->AddFault(Value{{"match", Value{{"action", "get_vod_info"}}}, {"status", 503}});
    const Value convoy = sheet("movie", "501");
    EXPECT_EQ(Text(convoy["name"]), "Le Convoi");
    EXPECT_EQ(Text(convoy["cast"]), "Karim Benali");
    EXPECT_EQ(Text(convoy["rating"]), "3");  // the item's
    EXPECT_EQ(Text(convoy["plot"]), "");     // provider details missing
    EXPECT_FALSE(Flag(convoy["trailer"]));
    // Part of the name is enough for the filter, and the panel's cast is searchable even though
    // the provider's details never arrived.
    EXPECT_EQ(Num(call("catalog", Value{{"kind", "movie"}, {"actor", "karim"}})["count"]), 1);

    fake->Control("faults/clear", Value{{"id", fault}});
    // A failed request must not be remembered as empty details, or the plot would still be missing
    // here.
    EXPECT_EQ(Text(sheet("movie", "501")["plot"]), "Un convoi traverse les Alpes.");
}

// With the panel failing, the sheet shows the provider's values in place of the panel's, and the
// call itself succeeds.
TEST_F(DetailsMethods, PanelFailureIsIgnored) {
    fake->AddFault(Value{{"match", Value{{"route", "/api/client/experience/metadata"}}}, {"status", 500}});
    const Value convoy = sheet("movie", "501");
    EXPECT_EQ(Text(convoy["name"]), "FR | Le Convoi 4K");
    // Cut from release_date, 2019-05-01, since releasedate is empty. The panel's 1999 would have
    // replaced it.
    EXPECT_EQ(Text(convoy["year"]), "2019");
    EXPECT_EQ(Text(convoy["cast"]), "Inès Moreau");
}

// A sheet gives the same message for an id that isn't listed and for a malformed one. Episodes and
// trailers have a separate message for malformed ids.
TEST_F(DetailsMethods, UnknownTitlesAndIdentifiers) {
    EXPECT_EQ(failure("metadata", Value{{"kind", "movie"}, {"id", "999"}}),
              "Titre introuvable. Actualisez le dossier.");
    EXPECT_EQ(failure("metadata", Value{{"kind", "movie"}, {"id", "50 1"}}),
              "Titre introuvable. Actualisez le dossier.");
    EXPECT_EQ(failure("episodes", Value{{"id", "../601"}}), "Identifiant de contenu invalide.");
    EXPECT_EQ(failure("trailer", Value{{"kind", "movie"}, {"id", "501;"}}),
              "Identifiant de contenu invalide.");
    EXPECT_EQ(failure("trailer", Value{{"kind", "movie"}, {"id", "503"}}), kNoTrailer);
    EXPECT_EQ(failure("trailer", Value{{"kind", "movie"}, {"id", "504"}}), kNoTrailer);  // ftp
    EXPECT_EQ(player->stops, 0);  // nothing stopped for a refused trailer
}

// Seasons are ordered by number and not as text, which would put 10 before 2. Episodes are then
// ordered by number within their season, whatever order the provider sent.
TEST_F(DetailsMethods, EpisodesInSeasonAndEpisodeOrder) {
    const Value result = call("episodes", Value{{"id", "601"}});
    std::vector<std::string> rows;
    // Joins the fields with spaces into one line per episode, so an empty field shows up as two
    // spaces in a row.
    for (const Value& episode : result["episodes"].list())
        rows.push_back(Text(episode["season"]) + " " + Text(episode["number"]) + " " + Text(episode["id"]) +
                       " " + Text(episode["index"]) + " " + Text(episode["extension"]) + " " +
                       Text(episode["duration"]) + " " + Text(episode["title"]));
    // Season 1 is only the number 1 in the scenario, and its episode has a title built from the
    // series name. The entry with id "abc" is dropped. The index runs on across seasons, from 0 to
    // 3, and the double space in the third row is a missing duration.
    EXPECT_EQ(rows,
              (std::vector<std::string>{"1 1 601101 0 mp4 00:41:00 Les Voisins – S1E1",
                                        "2 1 6010201 1 mp4 00:41:00 L’Arrivée",
                                        "2 2 6010202 2 mp4  Le Départ", "10 1 6011001 3 mkv 2460 Retour"}));
    EXPECT_EQ(Text(result["info"]["name"]), "Les Voisins");

    const Value none = call("episodes", Value{{"id", "602"}});
    // A series without episodes answers with an empty list, not with a missing key or an error.
    EXPECT_EQ(none["episodes"], Value::EmptyList());
    EXPECT_EQ(Text(none["info"]["plot"]), "Bientôt.");
}

TEST_F(DetailsMethods, TrailersOpenOutsideAsAnAddressOrInOurPlayer) {
    std::vector<std::string> opened;
    // No opener is set on the host yet, so the address goes back to the caller to open.
    EXPECT_EQ(trailer("501"), (Value{{"url", "https://trailers.test/watch?v=dQw4w9WgXcQ"}}));
    host.External = [&](const std::string& address) { opened.push_back(address); };
    // The App in use was built with the earlier host, so the opener counts only after a rebuild.
    reopen();
    EXPECT_EQ(trailer("501"), (Value{{"external", true}}));
    EXPECT_EQ(opened, std::vector<std::string>{"https://trailers.test/watch?v=dQw4w9WgXcQ"});
    EXPECT_TRUE(player->played.empty());

    // 502 points to a media file, so it plays in our player even though an opener is set. The
    // upper-case .MP4 ending is accepted too.
    EXPECT_EQ(trailer("502"), (Value{{"playing", true}, {"title", "Bande-annonce"}}));
    // Must stop the test on failure, because the next line reads the first entry.
    ASSERT_EQ(player->played.size(), 1u);
    const PlayRequest& request = player->played[0];
    EXPECT_EQ(request.URL, fake->Base() + "/media/Trailer.MP4");
    EXPECT_EQ(request.Kind, "trailer");
    EXPECT_EQ(request.Title, "Bande-annonce");
    // The trailer is requested with the agent of the signed-in account, not a default one.
    EXPECT_EQ(request.Agent, book->Profile(accountID)->agent);
    EXPECT_EQ(request.Position, 0);
    EXPECT_FALSE(request.Compatibility);
    EXPECT_EQ(request.BufferMS, 0);
    EXPECT_EQ(opened.size(), 1u);
    // One stop for 501 and one for 502. The first trailer of this test came before reopen() reset
    // the count.
    EXPECT_EQ(player->stops, 2);  // what played stops before every trailer since the sign-in

    // An error thrown by the opener must reach the caller with its own message.
    host.External = [](const std::string&) { throw Error("Impossible d’ouvrir le lien."); };
    reopen();
    EXPECT_EQ(failure("trailer", Value{{"kind", "movie"}, {"id", "501"}}), "Impossible d’ouvrir le lien.");
}

TEST_F(DetailsMethods, MalformedDetailsAnswers) {
    // An answer that is not an object counts as empty details.
    fake->AddFault(Value{{"match", Value{{"action", "get_series_info"}}},
                         {"status", 200},
                         {"body", R"(["not", "details"])"},
                         {"content_type", "application/json"},
                         {"times", 1}});
    // Series 602 normally has a plot, so the empty info shows that the array was discarded. The
    // fault applies once and is used up by this call.
    EXPECT_EQ(call("episodes", Value{{"id", "602"}}),
              (Value{{"episodes", Value::EmptyList()}, {"info", Value::EmptyMap()}}));

    // Too large or nested too deep: a clear error, and the next answer is read as usual.

    fake->AddFault(Value{{"match", Value{{"action", "get_series_info"}}},
                         {"mode", "oversized"},
                         {"status", 200},
                         {"size", 50 * 1024 * 1024},
                         {"times", 1}});
    EXPECT_EQ(failure("episodes", Value{{"id", "601"}}), kDetailsTooLarge);

    // Balanced brackets are valid JSON, so only the depth of 10000 levels can make the reader
    // refuse it.
    const std::string nested = std::string(10000, '[') + std::string(10000, ']');
    fake->AddFault(Value{{"match", Value{{"action", "get_series_info"}}},
                         {"status", 200},
                         {"body", nested},
                         {"content_type", "application/json"},
                         {"times", 1}});
    EXPECT_EQ(failure("episodes", Value{{"id", "601"}}),
              "Le serveur ne renvoie pas une réponse Xtream compatible.");

    fake->AddFault(Value{{"match", Value{{"action", "get_vod_info"}}},
                         {"mode", "oversized"},
                         {"status", 200},
                         {"size", 50 * 1024 * 1024},
                         {"times", 1}});
    // The sheet tolerates details that are too large and uses the panel's title, whereas the
    // episodes call above reports the same problem as an error.
    EXPECT_EQ(Text(sheet("movie", "501")["name"]), "Le Convoi");  // the sheet still answers

    // Each fault was limited to one use, so a normal answer of four episodes shows that no earlier
    // failure was kept.
    EXPECT_EQ(call("episodes", Value{{"id", "601"}})["episodes"].size(), 4u);  // and later calls work
}

}  // namespace
}  // namespace vornex
