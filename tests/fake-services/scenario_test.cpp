// The bundled demo scenario loads and serves what the demo shows: two ranges, French and Belgian
// channels with guides, titled covers, the panel's substitute guide.
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "fake_process.hpp"

namespace {

using namespace fake_test;

TEST(DemoScenario, ServesItsRangesCatalogueAndCovers) {
    FakeServices fake(scenarioPath("demo.json"));
    EXPECT_EQ(fake.panel("/api/servers", "{}").json().at("servers").as_array().size(), 2u);
    EXPECT_EQ(fake.api("or", "username=demo&password=demo").json().at("user_info").at("auth").as_int64(), 1);
    // No agent is given, so api() sends its default VLC one and the range refuses it. The next
    // request changes only the agent and is accepted.
    EXPECT_EQ(fake.api("argent", "username=demo&password=demo").status, 403);  // only its own agent
    EXPECT_EQ(fake.api("argent", "username=demo&password=demo", "VORNEX-Argent/1.0").status, 200);

    auto belgian = fake.api("or", "username=demo&password=demo&action=get_live_streams&category_id=2").json();
    EXPECT_EQ(belgian.as_array().size(), 3u);
    auto guide =
        fake.api("or", "username=demo&password=demo&action=get_short_epg&stream_id=101&limit=2").json();
    EXPECT_EQ(guide.at("epg_listings").as_array().size(), 2u);

    HttpResult cover = fake.get("/img/cover/movie-503.jpg");
    ASSERT_EQ(cover.status, 200);
    EXPECT_EQ(cover.header("Content-Type"), "image/jpeg");
    // These are the bytes a JPEG begins with, so the body is checked as well as the declared type.
    EXPECT_TRUE(cover.body.starts_with("\xFF\xD8\xFF"));
    // An unknown film gets a 404 and not a substitute picture.
    EXPECT_EQ(fake.get("/img/cover/movie-999.jpg").status, 404);

    auto events =
        fake.panel("/api/client/experience/epg",
                   R"({"stream_id":"301","name":"Info Continue","epg_channel_id":""})", "demo-or-4f1c9a")
            .json()
            .at("events")
            .as_array();
    ASSERT_EQ(events.size(), 3u);
    // Times are in seconds, so the middle programme lasts exactly one hour.
    EXPECT_EQ(events[1].at("end").as_int64() - events[1].at("start").as_int64(), 3600);
}

TEST(ImageHosts, ServeRightAndWrongContentTypes) {
    FakeServices fake;
    // Each row pairs the declared type with the bytes the body really starts with. Some disagree
    // on purpose: a PNG sent as a plain byte stream, a PNG with no type, and an HTML page declared
    // as a PNG.
    struct Case {
        std::string path, type, magic;
    } cases[] = {
        {"/img/poster/7.png", "image/png", "\x89PNG"},
        {"/img/poster/7.jpg", "image/jpeg", "\xFF\xD8\xFF"},
        {"/img/octet/7.png", "application/octet-stream", "\x89PNG"},
        {"/img/untyped/7.png", "", "\x89PNG"},
        {"/img/html/7.png", "image/png", "<!DOCTYPE html>"},
        {"/img/gif/7.gif", "image/gif", "GIF8"},
    };
    for (const auto& c : cases) {
        HttpResult result = fake.get(c.path);
        EXPECT_EQ(result.status, 200) << c.path;
        // header() gives an empty string for a missing header, which is what the untyped row
        // expects.
        EXPECT_EQ(result.header("Content-Type"), c.type) << c.path;
        EXPECT_TRUE(result.body.starts_with(c.magic)) << c.path;
    }
    // 8388608 is 8 x 1024 x 1024, so the two sizes are exactly 8 MiB and one byte more.
    EXPECT_EQ(fake.get("/img/sized/8388608.png").body.size(), 8388608u);
    EXPECT_EQ(fake.get("/img/sized/8388609.png").body.size(), 8388609u);
}

TEST(OutsideServices, EchoDirectoryAndDownload) {
    FakeServices fake;
    EXPECT_EQ(text(fake.get("/ip-echo?format=json").json().at("ip")), "203.0.113.24");
    EXPECT_EQ(fake.get("/ip-echo").body, "203.0.113.24");
    auto asns =
        fake.get("/stat/data/prefix-overview/data.json?resource=203.0.113.24").json().at("data").at("asns");
    EXPECT_EQ(asns.as_array().size(), 2u);
    EXPECT_EQ(text(asns.at(0).at("holder")), "Orange");
    // Without a resource to look up, the directory answers 400.
    EXPECT_EQ(fake.get("/data/prefix-overview/data.json").status, 400);
    // Changes the address for later requests to this process only, so the default has to be
    // checked first.
    fake.control("outside", R"({"ip":"192.168.1.10"})");
    EXPECT_EQ(text(fake.get("/ip-echo?format=json").json().at("ip")), "192.168.1.10");
    HttpResult download = fake.get("/speed/__down?bytes=5000000");
    EXPECT_EQ(download.status, 200);
    // maxBytes is left at 0, so the whole download is read into memory and its exact size can be
    // compared.
    EXPECT_EQ(download.body.size(), 5000000u);
    EXPECT_EQ(fake.get("/__down?bytes=abc").status, 400);
}

}  // namespace
