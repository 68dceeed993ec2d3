/*
 * Checks how a signed-in Session fetches, caches, searches and drops folders, catalogue lists,
 * title details and cast lines. The fixture starts a FakeServices from one small scenario, signs
 * in, then empties the request log, so the log shows whether an answer came from the provider or
 * from memory. Cached answers are recognised by comparing returned pointers, and one-shot faults
 * make a chosen provider action fail. The last test builds its own, far larger service and
 * session, because the small scenario has too few titles for a list read while it arrives.
 */
#include "core/provider/catalog_cache.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <set>

#include "core/base/errors.hpp"
#include "core/catalog/catalog_list.hpp"
#include "core/provider/client.hpp"
#include "core/provider/media_mapping.hpp"
#include "core/provider/session.hpp"
#include "support/fake_services.hpp"

namespace vornex {
namespace {

using testing::FakeServices;

constexpr const char* kInvalidID = "Identifiant de contenu invalide.";

// The odd entries are deliberate: category "x" has no numeric id and is dropped, category 2 comes
// as a number and turns into "2", stream "abc" is left out of lists, and an empty cast beside
// filled actors makes the cast line come from actors. Range "7" has to match the serverID set in
// signedIn.
constexpr const char* kScenario = R"({
  "ranges": [{"id": "7", "connection": {"url": "{base}/prov/main", "client_token": "t"}}],
  "providers": [{"name": "main"}],
  "accounts": [{"username": "u", "password": "p"}],
  "catalog": {
    "live": {
      "categories": [{"category_id": "1", "category_name": "Infos"}, {"category_id": "x", "category_name": "Bad"},
                     {"category_id": 2, "category_name": "Sport"}],
      "items": [
        {"stream_id": 10, "name": "Canal+", "category_id": "1", "tv_archive": 1, "tv_archive_duration": 0,
         "epg_channel_id": "canal.fr"},
        {"stream_id": 11, "name": "Sport 1", "category_id": "2", "tv_archive": 0, "tv_archive_duration": 0},
        {"stream_id": "abc", "name": "No id", "category_id": "1"}
      ]
    },
    "movie": {
      "categories": [{"category_id": "5", "category_name": "Films"}],
      "items": [{"stream_id": 20, "name": "Heat", "category_id": "5",
                 "_info": {"cast": "", "actors": "Al Pacino, Robert De Niro"}}]
    }
  }
})";

// Gives "(none)" when the call succeeds, so a missing failure shows up as a text mismatch in the
// comparison.
std::string errorOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "(none)";
}

class CatalogCache : public ::testing::Test {
protected:
    void SetUp() override {
        VORNEX_REQUIRE_FAKE_SERVICES();
        fake = std::make_unique<FakeServices>(kScenario);
        session = signedIn(*fake);
        // Signing in makes requests of its own; without this they could appear in actions().
        fake->ClearRequests();
    }

    // Takes the services as a parameter so that a test can sign in to a service other than the
    // fixture's.
    std::shared_ptr<Session> signedIn(FakeServices& services) const {
        Profile profile;
        profile.id = "a";
        profile.username = "u";
        profile.password = "p";
        profile.config.serverID = "7";
        auto signedIn = NewSession(Context::Background(), NewClient(services.PanelURL()), profile);
        signedIn->Authenticate(context, true);
        return signedIn;
    }

    // Writes each provider call as action, "?", then the category or title id, in the order
    // received: "get_live_streams?1" or "get_vod_info?20". An absent parameter adds nothing, so a
    // call for everything reads "get_live_streams?".
    std::vector<std::string> actions() const {
        std::vector<std::string> out;
        for (const auto& call : fake->Requests("/prov/main/player_api.php")) {
            out.push_back(call.Param("action").value_or("") + "?" + call.Param("category_id").value_or("") +
                          call.Param("vod_id").value_or(""));
        }
        return out;
    }

    // Applies the fault to one call of the action only; the call after it gets the scenario's
    // normal answer again.
    void failNext(const std::string& action, Value fault) {
        fault.set("match", Value{{"provider", "main"}, {"action", action}});
        fault.set("times", 1);
        fake->AddFault(fault);
    }

    std::set<std::string> detailIDs(std::string_view kind) const {
        std::set<std::string> ids;
        session->EachDetails(kind, [&](std::string_view id, const Value&) { ids.emplace(id); });
        return ids;
    }

    TextMap<std::string> castLines(std::string_view kind) const {
        TextMap<std::string> lines;
        session->EachCastLine(kind,
                              [&](std::string_view id, const std::string& line) { lines.emplace(id, line); });
        return lines;
    }

    // Declared before the session so that it is destroyed after it: members go in reverse order,
    // and the session never outlives the service it talks to.
    std::unique_ptr<FakeServices> fake;
    std::shared_ptr<Session> session;
    Context context;
};

TEST_F(CatalogCache, FoldersKeepNumericCategoriesAndStayCachedUntilRefresh) {
    auto folders = session->Folders(context, "replay", false);
    ASSERT_EQ(folders->size(), 2u);
    EXPECT_EQ(EncodeJSON(Value(*folders)), R"([{"id":"1","name":"Infos"},{"id":"2","name":"Sport"}])");
    // Equal pointers mean the held list was handed back; a list rebuilt with the same contents
    // would fail here.
    EXPECT_EQ(session->Folders(context, "replay", false), folders);
    session->Folders(context, "replay", true);
    // Three reads, two calls: the first and the forced refresh. Replay has no category action of
    // its own and uses the live one.
    EXPECT_EQ(actions(), (std::vector<std::string>{"get_live_categories?", "get_live_categories?"}));

    failNext("get_vod_categories", Value{{"status", 200}, {"body", R"({"error": "none"})"}});
    EXPECT_TRUE(session->Folders(context, "movie", false)->empty());  // another shape: an empty list, kept
}

TEST_F(CatalogCache, ListsByKindAndFolderWithTheirOwnKeys) {
    auto all = session->Catalog(context, "live", "all", false);
    auto blank = session->Catalog(context, "live", "", false);
    // "all" and the blank folder send the same request, yet each has its own entry, so one does
    // not answer for the other.
    EXPECT_NE(all, blank);
    EXPECT_EQ(session->Catalog(context, "live", "all", false), all);
    ASSERT_EQ(all->size(), 2u);  // the item without a numeric id is dropped
    EXPECT_EQ(all->media(0).epgChannelID, "canal.fr");

    auto replay = session->Catalog(context, "replay", "1", false);
    // Of the two entries in category 1, only stream 10 has a numeric id. The item takes the kind
    // that was asked for, although it comes from the live action.
    ASSERT_EQ(replay->size(), 1u);
    EXPECT_EQ(replay->media(0).kind, "replay");
    // Four successful reads so far but three calls, since the second read of "all" was served from
    // memory.
    EXPECT_EQ(actions(),
              (std::vector<std::string>{"get_live_streams?", "get_live_streams?", "get_live_streams?1"}));

    EXPECT_EQ(errorOf([&] { session->Catalog(context, "movie", "12a", false); }), kInvalidID);
    EXPECT_EQ(actions().size(), 3u);  // refused before any call
}

TEST_F(CatalogCache, FailedCallsStoreNothingAndKeepTheEarlierList) {
    auto first = session->Catalog(context, "movie", "all", false);
    failNext("get_vod_streams", Value{{"status", 404}});
    EXPECT_EQ(errorOf([&] { session->Catalog(context, "movie", "all", true); }),
              "Le serveur répond HTTP 404. Réessayez ou consultez l’assistance.");
    // Asked without a refresh, the session still returns the very list it held before the 404.
    EXPECT_EQ(session->Catalog(context, "movie", "all", false), first);

    failNext("get_vod_streams", Value{{"mode", "non_json"}});
    EXPECT_EQ(errorOf([&] { session->Catalog(context, "movie", "5", false); }),
              "Le serveur ne renvoie pas une réponse Xtream compatible.");

    // Noise after the list is ignored, as for every other answer.
    failNext("get_vod_streams",
             Value{{"status", 200}, {"body", R"([{"stream_id": "21", "name": "Ronin"}]<br>Notice: x)"}});
    // This read reaches the provider because the failed one before it left nothing under folder
    // "5"; the one title can only come from the new answer.
    auto noisy = session->Catalog(context, "movie", "5", false);
    ASSERT_EQ(noisy->size(), 1u);
    // The answer names no category for the title, so it is given the folder that was asked for.
    EXPECT_EQ(noisy->media(0).categories, std::vector<std::string>{"5"});
}

TEST_F(CatalogCache, FindLooksInEveryListOfTheKind) {
    // Find does not fetch: stream 11 exists at the provider but is unknown until a list holding it
    // has been read.
    EXPECT_FALSE(session->Find("live", "11"));
    session->Catalog(context, "live", "2", false);
    ASSERT_TRUE(session->Find("live", "11"));
    EXPECT_EQ(session->Find("live", "11")->name, "Sport 1");
    EXPECT_FALSE(session->Find("movie", "11"));
    // Live and replay share provider actions, but a title read as live is not found as replay.
    EXPECT_FALSE(session->Find("replay", "11"));

    Media last;
    last.id = "99";
    last.kind = "live";
    // A single title can be stored under a key of its own, outside any folder list; Find then sees
    // it, and clearing the catalogue removes it like the rest.
    session->Remember("live:last", last);
    EXPECT_TRUE(session->Find("live", "99"));
    session->ClearCatalogue();
    EXPECT_FALSE(session->Find("live", "99"));
}

TEST_F(CatalogCache, DetailsAreCachedWithTheirCastLine) {
    EXPECT_EQ(errorOf([&] { session->Metadata(context, "movie", "x1"); }), kInvalidID);
    Value details = session->Metadata(context, "movie", "20");
    EXPECT_TRUE(details["info"].isMap());
    session->Metadata(context, "movie", "20");
    // One call in all: the malformed id was refused before a request, and the second read of "20"
    // came from memory.
    EXPECT_EQ(actions(), std::vector<std::string>{"get_vod_info?20"});
    EXPECT_EQ(castLines("movie"), (TextMap<std::string>{{"20", "Al Pacino, Robert De Niro"}}));
    EXPECT_TRUE(castLines("live").empty());
}

TEST_F(CatalogCache, TheHundredSixtyFirstDetailsEvictExactlyTheOldestButNotItsCastLine) {
    // The oldest, "20", does not come first in key order ("movie:1000" sorts before it).
    session->Metadata(context, "movie", "20");
    // Ids 1000 to 1158 are 159 titles; with "20" that makes 160, which are all still held.
    for (int i = 0; i < 159; ++i) session->Metadata(context, "movie", std::to_string(1000 + i));
    EXPECT_EQ(detailIDs("movie").size(), 160u);
    session->Metadata(context, "movie", "1159");
    const auto held = detailIDs("movie");
    EXPECT_EQ(held.size(), 160u);
    EXPECT_FALSE(held.contains("20"));
    EXPECT_TRUE(held.contains("1000"));
    EXPECT_TRUE(held.contains("1159"));
    // The cast line of an evicted title stays for the actor filter.
    const auto lines = castLines("movie");
    // One line for each title fetched: the 160 still held plus the evicted "20".
    EXPECT_EQ(lines.size(), 161u);
    EXPECT_TRUE(lines.contains("20"));
}

TEST_F(CatalogCache, ClearingTheCatalogueKeepsTheFolders) {
    auto folders = session->Folders(context, "live", false);
    session->Catalog(context, "live", "all", false);
    session->Metadata(context, "movie", "20");
    session->ClearCatalogue();
    EXPECT_FALSE(session->Find("live", "10"));
    EXPECT_TRUE(detailIDs("movie").empty());
    EXPECT_TRUE(castLines("movie").empty());
    EXPECT_EQ(session->Folders(context, "live", false), folders);
    // Empties the log so that the check below sees only the list being fetched anew, not the calls
    // made before clearing.
    fake->ClearRequests();
    session->Catalog(context, "live", "all", false);
    EXPECT_EQ(actions(), std::vector<std::string>{"get_live_streams?"});
}

// A list large enough to be read while it arrives gives the list read from its whole text; a
// transfer cut or cancelled half way reads nothing and keeps the list held.
TEST_F(CatalogCache, ALargeListReadWhileItArrivesIsTheListReadWhole) {
    FakeServices large(R"({
      "ranges": [{"id": "7", "connection": {"url": "{base}/prov/main", "client_token": "t"}}],
      "providers": [{"name": "main"}],
      "accounts": [{"username": "u", "password": "p"}],
      "catalog": {"generate": {"movie": 20000, "categories": 12, "seed": 3}}
    })");
    const auto largeSession = signedIn(large);
    const auto list = largeSession->Catalog(context, "movie", "all", false);
    std::shared_ptr<const CatalogList> whole;
    std::size_t answerBytes = 0;
    // Fetches the same answer again as one text and decodes it in a single pass, which gives the
    // reference list. The decoding happens inside the callback, and only the finished list and the
    // size are kept.
    largeSession->requestText(context, "get_vod_streams", {}, [&](const LargeText& text) {
        answerBytes = text.size();
        whole = catalogItems("movie", "all", Client::DecodeAnswer(text.view()));
    });
    // Guards the faults below: they cut after 3,000,000 bytes, which is mid-answer only if the
    // whole is longer than that.
    ASSERT_GT(answerBytes, 4'000'000u);
    // These stop the test on a mismatch, because the loop uses one index for both lists.
    ASSERT_EQ(list->size(), whole->size());
    ASSERT_EQ(list->groupCount(), whole->groupCount());
    for (std::size_t i = 0; i < list->size(); ++i) {
        ASSERT_EQ(EncodeJSON(ToValue(list->media(i))), EncodeJSON(ToValue(whole->media(i)))) << i;
        ASSERT_EQ(list->entry(i).group, whole->entry(i).group) << i;
    }

    const Value match{{"provider", "main"}, {"action", "get_vod_streams"}};
    large.AddFault(
        Value{{"match", match}, {"mode", "close_mid_body"}, {"cut_after", 3'000'000}, {"times", 1}});
    EXPECT_EQ(errorOf([&] { largeSession->Catalog(context, "movie", "all", true); }),
              "Le transfert a été interrompu.");
    large.AddFault(
        Value{{"match", match}, {"mode", "stall_mid_body"}, {"cut_after", 3'000'000}, {"times", 1}});
    // Created right before the stalled call, since its 300 ms start running here.
    const Context cancelled = context.WithTimeout(std::chrono::milliseconds(300));
    EXPECT_EQ(errorOf([&] { largeSession->Catalog(cancelled, "movie", "all", true); }),
              "context deadline exceeded");
    // Read without a refresh, the pointer is still the first list's, so neither the cut nor the
    // timed-out refresh replaced it.
    EXPECT_EQ(largeSession->Catalog(context, "movie", "all", false), list);
}

}  // namespace
}  // namespace vornex
