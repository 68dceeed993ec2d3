/*
 * Signs alice in to a fake provider before each test and gives the tests direct access to her
 * saved preferences. The scenario text describes the provider, its catalogue and the panel's
 * answers, and the App reads them through its ordinary login and catalogue calls. Tests rely on
 * exact ids, names and item order, so an edit to the catalogue shifts their expected lists and
 * counts.
 */
#pragma once
// An App signed in to a fake provider with a small catalogue, for the catalogue, artwork and
// preference methods.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/app/app_fixture.hpp"
#include "core/base/errors.hpp"
#include "core/base/settings.hpp"

namespace vornex::testing {

// Entries are chosen for edge cases. Movie 24 has its year in a field and 23 has it in the name,
// yet both are one film. Channel 12 has an icon that is not a web address, and only channel 10 has
// an archive.
constexpr std::string_view kCatalogScenario = R"json({
  "ranges": [{"id": "1", "name": "Gamme", "connection": {"url": "{base}/prov/main", "client_token": "tok"}}],
  "providers": [{"name": "main"}],
  "accounts": [{"username": "alice", "password": "pw"}, {"username": "bob", "password": "pw"}],
  "catalog": {
    "live": {
      "categories": [{"category_id": "1", "category_name": "Infos"}, {"category_id": "2", "category_name": "Sport"},
                     {"category_id": "3", "category_name": "Ciné"}],
      "items": [
        {"stream_id": 10, "name": "Canal+", "category_id": "1", "tv_archive": 1, "tv_archive_duration": 3,
         "stream_icon": "{base}/img/logo/10.png"},
        {"stream_id": 11, "name": "Canal Plus HD", "category_id": "1"},
        {"stream_id": 12, "name": "Sport 1", "category_id": "2", "stream_icon": "ftp://logo/12.png"}
      ]
    },
    "movie": {
      "categories": [{"category_id": "5", "category_name": "Films"}, {"category_id": "6", "category_name": "Cachés"}],
      "items": [
        {"stream_id": 20, "name": "Film", "category_id": "5", "stream_icon": "{base}/img/poster/20.png"},
        {"stream_id": 21, "name": "Film HD", "category_id": "5"},
        {"stream_id": 22, "name": "Film 4K", "category_id": "5"},
        {"stream_id": 23, "name": "FR | Le Film (2019)", "category_id": "5"},
        {"stream_id": 24, "name": "Le Film", "year": "2019", "category_id": "6"},
        {"stream_id": 25, "name": "Canal+", "category_id": "5"},
        {"stream_id": 26, "name": "Canal Plus", "category_id": "5"},
        {"stream_id": 29, "name": "Le Parrain (1972)", "category_id": "5"}
      ]
    }
  },
  "panel": {
    "options": {"update": {"version": "1.0.0"}},
    "notices": {"notices": [{"id": "n1", "text": "Bonjour"}]},
    "discover": [{"actor": "Marlon Brando", "kind": "movie",
                  "matches": [{"title": "The Godfather", "original_title": "Le Parrain", "year": "1972"}]}]
  }
})json";

// Signed in as alice on range 1.
class CatalogAppTest : public AppAgainstFake {
protected:
    CatalogAppTest() : AppAgainstFake(kCatalogScenario) {}

    void SetUp() override {
        AppAgainstFake::SetUp();
        // A skip in the base SetUp only leaves that function, so without this return the login
        // would run on an App that was never created.
        if (IsSkipped()) return;
        accountID = Text(signIn("alice")["active"]);
    }

    // Leaves accountID alone: after signing in bob, the preference helpers still act on alice.
    Value signIn(const std::string& user) { return login("1", user, "pw"); }
    // Reads the vault afresh on each call and needs the account to be saved there.
    Preferences prefs() const { return book->Profile(accountID)->prefs; }
    void changePrefs(const std::function<void(Preferences&)>& change) {
        // Writes straight to the vault, past the App's own methods, so a test can set up a state
        // such as a made-up PIN hash.
        book->Change(Prefs(accountID, change));
    }

    std::string accountID;
};

}  // namespace vornex::testing
