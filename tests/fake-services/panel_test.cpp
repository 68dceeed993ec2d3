// The panel's routes: shared checks (method, JSON body, session token) and the answers they give.
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "fake_process.hpp"

namespace {

using namespace fake_test;

// Each test gets its own fixture and so its own child process; revisions and clocks changed by one
// test do not reach the next.
class Panel : public ::testing::Test {
protected:
    FakeServices fake;
};

TEST_F(Panel, RangesAndTheirConnection) {
    // The variable holds its own array, so it stays valid after the temporary HttpResult and
    // parsed value are gone.
    auto servers = fake.panel("/api/servers", "{}").json().at("servers").as_array();
    ASSERT_EQ(servers.size(), 3u);
    EXPECT_EQ(text(servers[0].at("id")), "1");
    EXPECT_EQ(text(servers[0].at("name")), "Gamme Essai");

    auto connection = fake.panel("/api/client/connection", R"({"server_id":"1"})").json();
    EXPECT_EQ(text(connection.at("server_id")), "1");
    EXPECT_EQ(text(connection.at("url")), fake.base() + "/prov/main");
    EXPECT_EQ(text(connection.at("fallback_urls").at(0)), fake.base() + "/prov/backup");
    EXPECT_EQ(text(connection.at("route_revision")), "7");
    EXPECT_EQ(text(connection.at("client_token")), "token-essai-1");
    EXPECT_FALSE(connection.at("maintenance").at("active").as_bool());
    // The three ranges each show one trait: range 1 has a fallback address and no maintenance,
    // range 2 asks for its own user agent, and range 3 carries a maintenance message.
    auto strict = fake.panel("/api/client/connection", R"({"server_id":"2"})").json();
    EXPECT_TRUE(strict.at("custom_user_agent").as_bool());
    auto closed = fake.panel("/api/client/connection", R"({"server_id":"3"})").json();
    EXPECT_EQ(text(closed.at("maintenance").at("message")), "Retour prévu à 18 h.");

    // A well-formed id that matches no range gives 404, while an id sent as a number instead of
    // text gives 400, even though range 1 exists.
    EXPECT_EQ(fake.panel("/api/client/connection", R"({"server_id":"9"})").status, 404);
    EXPECT_EQ(fake.panel("/api/client/connection", R"({"server_id":1})").status, 400);
}

TEST_F(Panel, SharedChecksComeFirst) {
    // The address is built by hand because panel() always sends a JSON POST, and these requests
    // must break that form one piece at a time.
    const std::string url = fake.base() + "/VORNEX/VORNEX-TV-RORIDU/index.php?r=%2Fapi%2Fservers";
    // Each request gets past the check that stopped the one before: wrong method, then wrong
    // content type, then broken JSON, then valid JSON that is not an object.
    EXPECT_EQ(http(url).status, 405);
    EXPECT_EQ(http(url, {.method = "POST", .body = "{}", .headers = {{"Content-Type", "text/plain"}}}).status,
              415);
    EXPECT_EQ(
        http(url, {.method = "POST", .body = "{", .headers = {{"Content-Type", "application/json"}}}).status,
        400);
    EXPECT_EQ(
        http(url, {.method = "POST", .body = "[]", .headers = {{"Content-Type", "application/json"}}}).status,
        400);
    // Method, type and body are all acceptable here, so only the unknown route can cause the 404.
    EXPECT_EQ(fake.panel("/api/nothing-here", "{}").status, 404);
}

TEST_F(Panel, AccountRoutesCheckBothTokenHeaders) {
    const std::string url =
        fake.base() + "/VORNEX/VORNEX-TV-RORIDU/index.php?r=%2Fapi%2Fclient%2Fexperience%2Fepg";
    const std::string body = R"({"stream_id":"13","name":"Sans Guide","epg_channel_id":""})";
    // The rows vary nothing but the token headers: none, either one alone, two known tokens that
    // differ, a missing Bearer prefix, and a matching pair that is unknown. Only a matching pair
    // with a known token and the prefix is accepted.
    struct Case {
        Headers tokens;
        long status;
    } cases[] = {
        {{}, 401},
        {{{"Authorization", "Bearer token-essai-1"}}, 401},
        {{{"X-VORNEX-Session", "token-essai-1"}}, 401},
        {{{"Authorization", "Bearer token-essai-1"}, {"X-VORNEX-Session", "token-essai-2"}}, 401},
        {{{"Authorization", "token-essai-1"}, {"X-VORNEX-Session", "token-essai-1"}}, 401},
        {{{"Authorization", "Bearer inconnu"}, {"X-VORNEX-Session", "inconnu"}}, 401},
        {{{"Authorization", "Bearer token-essai-2"}, {"X-VORNEX-Session", "token-essai-2"}}, 200},
    };
    for (const auto& c : cases) {
        // The row is const, so its headers are copied before the JSON content type is added.
        // Without that type a row could fail with 415 and say nothing about tokens.
        Headers headers = c.tokens;
        headers.emplace_back("Content-Type", "application/json");
        // The failure message shows the first header's value; the row without tokens has no first
        // element, hence the separate label.
        EXPECT_EQ(http(url, {.method = "POST", .body = body, .headers = headers}).status, c.status)
            << (c.tokens.empty() ? "none" : c.tokens[0].second);
    }
    auto events =
        fake.panel("/api/client/experience/epg", body, "token-essai-1").json().at("events").as_array();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(text(events[0].at("synopsis")), "Guide de secours.");
    // This is in seconds and equals 20:00 in Paris on 5 March 2024.
    EXPECT_EQ(events[0].at("start").as_int64(), 1709665200);
}

TEST_F(Panel, ExperienceAnswersComeFromTheScenario) {
    auto metadata = fake.panel("/api/client/experience/metadata",
                               R"({"kind":"movie","id":"501","title":"x","year":""})", "token-essai-1")
                        .json();
    // The request sent "x" as the title, so the answer must have been found by id and not echoed
    // back.
    EXPECT_EQ(text(metadata.at("title")), "Le Convoi");
    auto unknown = fake.panel("/api/client/experience/metadata",
                              R"({"kind":"movie","id":"9","title":"","year":""})", "token-essai-1")
                       .json();
    // An unknown id still yields a JSON object, marked unavailable, whereas a request with missing
    // or mistyped fields is refused with 400.
    EXPECT_TRUE(unknown.at("unavailable").as_bool());
    // The player always names the title it asks about.
    for (const char* incomplete :
         {R"({"kind":"movie","id":"501"})", R"({"kind":"movie","id":501,"title":"","year":""})"})
        EXPECT_EQ(fake.panel("/api/client/experience/metadata", incomplete, "token-essai-1").status, 400)
            << incomplete;

    auto matches = fake.panel("/api/client/experience/discover",
                              R"({"kind":"movie","actor":"karim","year":""})", "token-essai-1")
                       .json()
                       .at("matches")
                       .as_array();
    // The lower-case actor name finds one film. The same name with kind "series" must find
    // nothing, which shows that kind takes part in the search.
    ASSERT_EQ(matches.size(), 1u);
    EXPECT_EQ(text(matches[0].at("original_title")), "The Convoy");
    EXPECT_TRUE(fake.panel("/api/client/experience/discover",
                           R"({"kind":"series","actor":"karim","year":""})", "token-essai-1")
                    .json()
                    .at("matches")
                    .as_array()
                    .empty());

    auto options = fake.panel("/api/options", R"({"platform":"windows","installation_id":"abc"})").json();
    EXPECT_EQ(text(options.at("updates").at("windows").at("version_name")), "1.0.1");
    auto notices = fake.panel("/api/notices", "{}").json();
    EXPECT_EQ(text(notices.at("notices").at(0).at("title")), "Bienvenue");
}

}  // namespace

namespace {

// A synchronisation request of one change to `key`; the mutation names the write.
std::string syncBody(const std::string& key, const std::string& value, long long base, char mutation,
                     long long since = 0) {
    // The value is pasted in as raw JSON, so callers pass an object, a number or null as text; the
    // key is quoted but not escaped. The mutation character is repeated 32 times, so '1' becomes a
    // string of 32 ones and a different character names a different write.
    return R"({"sync_key":")" + std::string(64, 'a') + R"(","device_id":")" + std::string(32, 'd') +
           R"(","since":)" + std::to_string(since) + R"(,"changes":[{"key":")" + key + R"(","value":)" + value +
           R"(,"base":)" + std::to_string(base) + R"(,"mutation":")" + std::string(32, mutation) + R"("}]})";
}

TEST_F(Panel, SyncWritesOnTheCurrentRevisionOnceAndAnswersTheRecord) {
    const std::string route = "/api/client/experience/sync";
    // Base 0 stands for a key that has no record yet. Each accepted write in this test moves the
    // clock by one, here from 0 to 1.
    auto first = fake.panel(route, syncBody("resume:x:movie:1", R"({"position":1})", 0, '1'), "token-essai-1").json();
    EXPECT_EQ(first.at("clock").as_int64(), 1);
    EXPECT_EQ(first.at("records").as_array().size(), 1u);
    // The same mutation sent again is not applied again.
    auto repeated = fake.panel(route, syncBody("resume:x:movie:1", R"({"position":1})", 0, '1', 1), "token-essai-1").json();
    // A second application would have moved the clock to 2.
    EXPECT_EQ(repeated.at("clock").as_int64(), 1);
    // A change on an outdated revision is refused, and the record as it is comes back.
    auto stale = fake.panel(route, syncBody("resume:x:movie:1", R"({"position":2})", 0, '2', 1), "token-essai-1").json();
    EXPECT_EQ(stale.at("clock").as_int64(), 1);
    // The request already names 1 as its since value and the clock is still 1, yet the record must
    // come back so that the sender learns the stored position and the revision to build on.
    ASSERT_EQ(stale.at("records").as_array().size(), 1u);
    EXPECT_EQ(stale.at("records").at(0).at("value").at("position").as_int64(), 1);
    EXPECT_EQ(stale.at("records").at(0).at("revision").as_int64(), 1);
    // On the current revision a deletion is written and stays as a null record.
    auto deleted = fake.panel(route, syncBody("resume:x:movie:1", "null", 1, '3', 1), "token-essai-1").json();
    EXPECT_EQ(deleted.at("clock").as_int64(), 2);
    EXPECT_TRUE(deleted.at("records").at(0).at("value").is_null());

    // Base 2 matches the clock after the deletion, so an outdated revision is not the cause here.
    // Malformed requests get 400, unlike the outdated change above, which was answered with the
    // stored record.
    EXPECT_EQ(fake.panel(route, syncBody("resume:x:movie:1", "1", 2, 'z'), "token-essai-1").status, 400);
    EXPECT_EQ(fake.panel(route, syncBody("", "1", 0, '4'), "token-essai-1").status, 400);
    EXPECT_EQ(fake.panel(route, syncBody("k", "1", 0, '4')).status, 401);
}

}  // namespace
