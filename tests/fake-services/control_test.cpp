// The control interface: faults, maintenance, route changes, the request log, reset and clean stop.
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <boost/json.hpp>
#include <thread>

#include "fake_process.hpp"

namespace {

using namespace fake_test;

const std::string kAuth = "username=alice&password=secret";

// Every test gets its own fake services, so a fault left active in one cannot reach the next.
class Control : public ::testing::Test {
protected:
    FakeServices fake;
    long servers() { return fake.panel("/api/servers", "{}").status; }
};

TEST_F(Control, StatusFaultOnceOrAfterSomeCalls) {
    // The fault is used up by one matching call: the first answers 401, the second 200.
    fake.control("faults",
                 R"({"match":{"provider":"main","action":"get_live_streams"},"status":401,"times":1})");
    EXPECT_EQ(fake.api("main", kAuth + "&action=get_live_streams").status, 401);
    EXPECT_EQ(fake.api("main", kAuth + "&action=get_live_streams").status, 200);
    EXPECT_EQ(fake.api("main", kAuth).status, 200);  // the authentication call is another action

    // The first two matching calls pass and every later one fails. With no "times" given, the
    // fault lasts until it is cleared.
    fake.control("faults", R"({"match":{"route":"/api/servers"},"status":503,"after":2})");
    EXPECT_EQ(servers(), 200);
    EXPECT_EQ(servers(), 200);
    EXPECT_EQ(servers(), 503);
    EXPECT_EQ(servers(), 503);
    fake.control("faults/clear");
    EXPECT_EQ(servers(), 200);

    // An unknown mode is refused with 400, so a typing error in a test's fault does not pass
    // unnoticed.
    EXPECT_EQ(http(fake.base() + "/_control/faults",
                   {.method = "POST", .body = R"({"mode":"explode"})", .headers = {}})
                  .status,
              400);
}

TEST_F(Control, HangCutNonJsonAndOversizedAnswers) {
    fake.control("faults", R"({"match":{"route":"/api/servers"},"mode":"hang","times":1})");
    // Sent without the panel helper to set a short timeout: the server never answers, and the
    // client gives up after 800 ms.
    HttpResult hung = http(fake.base() + "/VORNEX/VORNEX-TV-RORIDU/index.php?r=%2Fapi%2Fservers",
                           {.method = "POST",
                            .body = "{}",
                            .headers = {{"Content-Type", "application/json"}},
                            .timeoutMs = 800});
    EXPECT_EQ(hung.curlCode, CURLE_OPERATION_TIMEDOUT);

    fake.control("faults",
                 R"({"match":{"provider":"main","action":"get_vod_streams"},"mode":"close_mid_body"})");
    HttpResult cut = fake.api("main", kAuth + "&action=get_vod_streams");
    // curl reports a partial file when the connection ends before the announced length. The status
    // is still 200, because the headers had arrived before the cut.
    EXPECT_EQ(cut.curlCode, CURLE_PARTIAL_FILE);
    EXPECT_EQ(cut.status, 200);
    EXPECT_GT(cut.body.size(), 0u);

    // The status stays 200, so a client can tell this answer is wrong only by looking at the body.
    fake.control("faults", R"({"match":{"route":"/api/notices"},"mode":"non_json"})");
    HttpResult page = fake.panel("/api/notices", "{}");
    EXPECT_EQ(page.status, 200);
    EXPECT_TRUE(page.body.starts_with("<!DOCTYPE html>"));

    // 8388609 is 8 x 1024 x 1024 + 1, one byte above 8 MiB. The body is still valid JSON, so a
    // client that refuses it can do so only for its size.
    fake.control("faults", R"({"match":{"route":"/api/options"},"mode":"oversized","size":8388609})");
    HttpResult big = fake.panel("/api/options", R"({"platform":"windows"})");
    EXPECT_EQ(big.status, 200);
    EXPECT_EQ(big.body.size(), 8388609u);
    EXPECT_NO_THROW(boost::json::parse(big.body));
}

TEST_F(Control, MaintenanceAndNewRoutes) {
    fake.control("maintenance", R"({"range":"1","active":true,"message":"Mise à jour des serveurs."})");
    auto connection = fake.panel("/api/client/connection", R"({"server_id":"1"})").json();
    EXPECT_TRUE(connection.at("maintenance").at("active").as_bool());
    EXPECT_EQ(text(connection.at("maintenance").at("message")), "Mise à jour des serveurs.");

    // Changing the address raises the revision by itself, from the initial 7 to 8, while the next
    // call sets it outright to r-42.
    fake.control("range", R"({"range":"1","url":")" + fake.base() + R"(/prov/backup","fallback_urls":[]})");
    connection = fake.panel("/api/client/connection", R"({"server_id":"1"})").json();
    EXPECT_EQ(text(connection.at("url")), fake.base() + "/prov/backup");
    EXPECT_EQ(text(connection.at("route_revision")), "8");  // bumped with the routes
    fake.control("range", R"({"range":"1","route_revision":"r-42"})");
    connection = fake.panel("/api/client/connection", R"({"server_id":"1"})").json();
    EXPECT_EQ(text(connection.at("route_revision")), "r-42");

    fake.control("account", R"({"username":"alice","user_info":{"status":"Banned"}})");
    EXPECT_EQ(fake.api("main", kAuth + "&action=get_live_categories").status, 401);

    // One reset undoes everything above: the maintenance, the routes with their revision, and the
    // ban.
    fake.control("reset");
    connection = fake.panel("/api/client/connection", R"({"server_id":"1"})").json();
    EXPECT_FALSE(connection.at("maintenance").at("active").as_bool());
    EXPECT_EQ(text(connection.at("route_revision")), "7");
    EXPECT_EQ(fake.api("main", kAuth + "&action=get_live_categories").status, 200);
}

TEST_F(Control, RequestLogShowsExactlyWhatWasSent) {
    // Starts from an empty log, so the positions 0 and 1 below belong to the two calls made here.
    fake.control("requests/clear");
    HttpOptions options;
    options.method = "POST";
    options.body = R"({"stream_id":"13","name":"Sans Guide","epg_channel_id":""})";
    options.userAgent = "VLC/3.0.22-rc1 LibVLC/3.0.22-rc1";
    options.headers = {{"Content-Type", "application/json"},
                       {"Authorization", "Bearer token-essai-1"},
                       {"X-VORNEX-Session", "token-essai-1"}};
    http(fake.base() + "/VORNEX/VORNEX-TV-RORIDU/index.php?r=%2Fapi%2Fclient%2Fexperience%2Fepg", options);
    // The query is escaped in several ways on purpose. The log must keep it byte for byte in
    // raw_query and also give it decoded: %2F becomes a slash, %C3%A9 becomes é, and both %40 and
    // + are resolved in the password.
    fake.api("main", "username=dan%2F%C3%A9&password=p%40ss+word&action=get_vod_streams&category_id=10");

    auto logged = fake.requests().as_array();
    ASSERT_EQ(logged.size(), 2u);  // control calls are not logged
    auto panel = logged[0].as_object();
    EXPECT_EQ(text(panel.at("method")), "POST");
    EXPECT_EQ(text(panel.at("path")), "/VORNEX/VORNEX-TV-RORIDU/index.php");
    // Query and headers are logged as lists of name and value pairs, which keeps order and
    // repeats. Here at(0).at(1) is the value of the first parameter.
    EXPECT_EQ(text(panel.at("query").at(0).at(1)), "/api/client/experience/epg");
    EXPECT_EQ(text(panel.at("body")), options.body);
    Headers headers;
    for (const auto& pair : panel.at("headers").as_array())
        headers.emplace_back(text(pair.at(0)), text(pair.at(1)));
    // Compares name and value exactly, including upper and lower case, so a changed header
    // spelling fails too.
    auto has = [&](const std::string& name, const std::string& value) {
        return std::find(headers.begin(), headers.end(), std::make_pair(name, value)) != headers.end();
    };
    EXPECT_TRUE(has("User-Agent", "VLC/3.0.22-rc1 LibVLC/3.0.22-rc1"));
    EXPECT_TRUE(has("Authorization", "Bearer token-essai-1"));
    EXPECT_TRUE(has("X-VORNEX-Session", "token-essai-1"));
    EXPECT_TRUE(has("Content-Type", "application/json"));

    auto api = logged[1].as_object();
    EXPECT_EQ(text(api.at("raw_query")),
              "username=dan%2F%C3%A9&password=p%40ss+word&action=get_vod_streams&category_id=10");
    EXPECT_EQ(text(api.at("query").at(0).at(1)), "dan/é");
    EXPECT_EQ(text(api.at("query").at(1).at(1)), "p@ss word");

    // The argument filters by path: of the two logged calls only the provider's starts with
    // /prov/.
    EXPECT_EQ(fake.requests("/prov/").as_array().size(), 1u);
    fake.control("reset");
    EXPECT_TRUE(fake.requests().as_array().empty());
}

TEST(ControlStop, SignalsStopTheProcessCleanlyEvenWhileStreaming) {
    // A stopped process cannot be used again, so each signal gets a new one.
    for (int signal : {SIGTERM, SIGINT}) {
        FakeServices fake;
        std::thread viewer([&] {
            HttpOptions options;
            // Much longer than the test needs, so the stream ends because the process stops and
            // not because the client gives up.
            options.timeoutMs = 30000;
            fake.get("/prov/main/live/alice/secret/11.ts", options);
        });
        // Gives the viewer time to connect, so that the signal arrives in the middle of a stream.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        EXPECT_EQ(fake.stop(signal), 0) << signal;
        // The join follows the stop, which ends the stream the viewer is waiting on. It must also
        // come before the end of this block, because the thread uses `fake` by reference.
        viewer.join();
    }
}

}  // namespace
