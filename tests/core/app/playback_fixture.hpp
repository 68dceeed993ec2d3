/*
 * Gives playback tests a logged-in App whose player records what it is asked to play. SetUp runs
 * the base set-up and then rebuild, which makes the App, logs in and asks for the three catalogue
 * kinds. A test that changes host calls rebuild afterwards so that a new App takes it up. The same
 * player object serves the App before and after a rebuild, and accountID links the preference
 * helpers to the account that rebuild logged in.
 */
#pragma once
// An App with a scripted player, signed in to a fake provider holding a few movies, a channel and
// a series, its lists loaded so that play finds their items.

#include <functional>
#include <memory>
#include <string>

#include "core/app/app_fixture.hpp"
#include "core/app/scripted_player.hpp"
#include "core/provider/client.hpp"

namespace vornex::testing {

// Tests lean on the uneven data. Season "2" lists episode 2 before episode 1, and season "10"
// would come before "2" if keys were sorted as text. Items without container_extension show the
// default extension, and episode "abc" has an id that is not a number.
constexpr std::string_view kPlaybackScenario = R"json({
  "ranges": [{"id": "1", "name": "Gamme", "connection": {"url": "{base}/prov/main", "client_token": "tok"}}],
  "providers": [{"name": "main"}],
  "accounts": [{"username": "alice", "password": "pw"}, {"username": "bob", "password": "pw"}],
  "catalog": {
    "live": {
      "categories": [{"category_id": "1", "category_name": "Infos"}],
      "items": [{"stream_id": 11, "name": "Canal Essai", "category_id": "1", "tv_archive": 1, "tv_archive_duration": 3,
                 "_guide": [{"id": "past", "title": "Journal", "at": -120, "duration": 60, "has_archive": 1}]}]
    },
    "movie": {
      "categories": [{"category_id": "5", "category_name": "Films"}, {"category_id": "6", "category_name": "Cachés"}],
      "items": [
        {"stream_id": 501, "name": "Le Convoi", "category_id": "5", "container_extension": "mkv"},
        {"stream_id": 502, "name": "Le Secret", "category_id": "6"}
      ]
    },
    "series": {
      "categories": [{"category_id": "20", "category_name": "Séries"}],
      "items": [{
        "name": "Les Voisins", "series_id": 601, "category_id": "20",
        "_episodes": {
          "2": [{"id": "6010202", "episode_num": 2, "title": "Le Départ"},
                {"id": "6010201", "episode_num": 1, "title": "L’Arrivée"},
                {"id": "abc", "episode_num": 3, "title": "Sans identifiant"}],
          "10": [{"id": "6011001", "episode_num": 1, "title": "Retour", "container_extension": "mkv"}]
        }
      }]
    }
  }
})json";

class PlaybackAppTest : public AppAgainstFake {
protected:
    PlaybackAppTest() : AppAgainstFake(kPlaybackScenario) {}

    void SetUp() override {
        AppAgainstFake::SetUp();
        // A skip inside the base SetUp returns from that function alone, so without this check
        // rebuild would still run.
        if (IsSkipped()) return;
        rebuild(shiftedClock());
    }
    // Builds the App again with `timings` and `host` as it is now, alice signed in and the lists
    // loaded.
    void rebuild(AppTimings timings) {
        // The new App is constructed before the assignment destroys the old one, so the old one is
        // closed first.
        if (app) app->Close();
        app = std::make_unique<App>(*book, NewClient(fake->PanelURL()), player, std::move(timings), host);
        accountID = Text(login("1", "alice", "pw")["active"]);
        for (const char* kind : {"live", "movie", "series"}) call("catalog", Value{{"kind", kind}});
    }
    void rebuild() { rebuild(shiftedClock()); }

    Value playMovie(const std::string& id, const std::string& resume = "") {
        return call("play", Value{{"kind", "movie"}, {"id", id}, {"resume", resume}});
    }
    Value playEpisode(const std::string& id) {
        return call("play", Value{{"kind", "series"}, {"id", id}, {"series_id", "601"}});
    }
    // Returns a copy taken at the time of the call, so later changes need a new call. It stays on
    // the account of the last rebuild, even after a test logs out or logs in as bob.
    Preferences prefs() const { return book->Profile(accountID)->prefs; }
    void changePrefs(const std::function<void(Preferences&)>& change) {
        book->Change(Prefs(accountID, change));
    }

    std::shared_ptr<ScriptedPlayer> player = std::make_shared<ScriptedPlayer>();
    std::string accountID;
};

}  // namespace vornex::testing
