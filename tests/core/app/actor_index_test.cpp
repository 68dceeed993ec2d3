// The actor index against the fake services' slow folder: progress, the actor filter finding a title
// once its details are in, a job replaced by the next, and a job ended by an account switch.
#include "core/app/actor_index.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <set>
#include <string>
#include <thread>

#include "core/app/app_fixture.hpp"

namespace vornex {
namespace {

// Folder 800: 300 titles whose details take 60 ms; 801: empty; 802: three slow titles of its own.
constexpr std::string_view kScenario = R"json({
  "ranges": [{"id": "1", "name": "Gamme", "connection": {"url": "{base}/prov/main", "client_token": "tok"}}],
  "providers": [{"name": "main"}],
  "accounts": [{"username": "alice", "password": "pw"}, {"username": "bob", "password": "pw"}],
  "catalog": {
    "movie": {
      "categories": [{"category_id": "801", "category_name": "Vide"}, {"category_id": "802", "category_name": "Court"}],
      "items": [
        {"stream_id": 31, "name": "Court 1", "category_id": "802", "_details_latency_ms": 60},
        {"stream_id": 32, "name": "Court 2", "category_id": "802", "_details_latency_ms": 60},
        {"stream_id": 33, "name": "Court 3", "category_id": "802", "_details_latency_ms": 60}
      ]
    },
    "generate": {"slow_movies": {"count": 300, "latency_ms": 60, "category_id": "800"}}
  }
})json";

constexpr auto kPatience = std::chrono::seconds(20);

class ActorIndexTest : public testing::AppAgainstFake {
protected:
    ActorIndexTest() : AppAgainstFake(kScenario) {}

    void SetUp() override {
        AppAgainstFake::SetUp();
        if (IsSkipped()) return;
        login("1", "alice", "pw");
    }

    Value start(const std::string& folder) {
        return call("actor.start", Value{{"kind", "movie"}, {"folder", folder}});
    }
    Value status() { return call("actor.status"); }

    // Polls `ready` on the status until it holds, with a bound; answers the last status.
    Value statusWhen(const std::function<bool(const Value&)>& ready) {
        const auto until = std::chrono::steady_clock::now() + kPatience;
        Value last = status();
        while (!ready(last) && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            last = status();
        }
        EXPECT_TRUE(ready(last)) << jsonText(last);
        return last;
    }

    std::vector<std::string> titlesByActor(const std::string& actor) {
        std::vector<std::string> names;
        const Value page = call("catalog", Value{{"kind", "movie"}, {"folder", "800"}, {"actor", actor}});
        for (const Value& item : page["items"].list()) names.push_back(Text(item["name"]));
        return names;
    }

    // Distinct titles whose details the provider was asked for, among `ids`.
    std::size_t detailsAsked(const std::function<bool(long long id)>& among) {
        std::set<std::string> asked;
        for (const testing::LoggedRequest& request : fake->Requests("/prov/main/player_api.php")) {
            if (request.Param("action") != "get_vod_info") continue;
            const std::string id = request.Param("vod_id").value_or("");
            if (among(std::stoll(id))) asked.insert(id);
        }
        return asked.size();
    }
};

bool slowFolder(long long id) {
    return id > 280000 && id <= 280300;
}

TEST_F(ActorIndexTest, OnlyMoviesOrSeriesAndOnlyCatalogueFolders) {
    EXPECT_EQ(failure("actor.start", Value{{"kind", "live"}, {"folder", "800"}}),
              "Choisissez Films ou Séries.");
    EXPECT_EQ(status(), Value::EmptyMap());  // no job

    EXPECT_TRUE(Flag(start("favorites")["started"]));
    const Value ended = statusWhen([](const Value& s) { return !Flag(s["running"]); });
    EXPECT_EQ(Text(ended["error"]), "Identifiant de contenu invalide.");
    EXPECT_EQ(Text(ended["job"]).size(), 16u);

    start("801");
    const Value empty = statusWhen([](const Value& s) { return !Flag(s["running"]); });
    EXPECT_EQ(Num(empty["total"]), 0);
    EXPECT_EQ(Num(empty["done"]), 0);
    EXPECT_FALSE(empty.contains("error"));
}

TEST_F(ActorIndexTest, ActorFilterFindsATitleOnceItsDetailsAreLoaded) {
    EXPECT_EQ(titlesByActor("Acteur lent 002"), std::vector<std::string>{});
    start("800");
    const Value progress = statusWhen([](const Value& s) { return Num(s["done"]) >= 1; });
    EXPECT_TRUE(Flag(progress["running"]));
    EXPECT_EQ(Num(progress["total"]), 300);
    EXPECT_EQ(Num(progress["errors"]), 0);

    // The second title is among the first handed out; the filter sees it as soon as it is in.
    const auto until = std::chrono::steady_clock::now() + kPatience;
    while (titlesByActor("Acteur lent 002").empty() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(titlesByActor("Acteur lent 002"), std::vector<std::string>{"Film lent 2"});
    EXPECT_EQ(titlesByActor("Acteur lent 299"), std::vector<std::string>{});  // not yet loaded
}

TEST_F(ActorIndexTest, ASecondJobReplacesTheFirst) {
    start("800");
    const std::string first = Text(statusWhen([](const Value& s) { return Num(s["done"]) >= 2; })["job"]);
    const std::size_t handedOut = static_cast<std::size_t>(Num(status()["done"])) + ActorIndex::kWorkers;
    start("802");
    const Value second = statusWhen([](const Value& s) { return !Flag(s["running"]); });
    EXPECT_NE(Text(second["job"]), first);
    EXPECT_EQ(Num(second["total"]), 3);
    EXPECT_EQ(Num(second["done"]), 3);  // none of the first job's titles counted here
    EXPECT_EQ(Num(second["errors"]), 0);
    // The first stopped handing out titles: only those in hand when it was replaced went on, while
    // the second's three took several pauses.
    EXPECT_LE(detailsAsked(slowFolder), handedOut + 1);
}

TEST_F(ActorIndexTest, AnAccountSwitchEndsTheJob) {
    start("800");
    statusWhen([](const Value& s) { return Num(s["done"]) >= 1; });
    login("1", "bob", "pw");
    const Value ended = statusWhen([](const Value& s) { return !Flag(s["running"]); });
    EXPECT_LT(Num(ended["done"]), 300);
    EXPECT_EQ(Num(ended["errors"]), 0);  // the title cut short is not counted as failed
    EXPECT_FALSE(ended.contains("error"));
}

}  // namespace
}  // namespace vornex
