// The player API: credentials and status, user-agent rules, the catalogue actions and the guides.
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <set>

#include "fake_process.hpp"

namespace {

using namespace fake_test;

// A login that works on its own as a query; tests append "&action=..." to it to ask for data.
const std::string kAlice = "username=alice&password=secret";

// Gathers six bits per character and emits a byte whenever at least eight are waiting. For "TWE=":
// T (19) gives 6 bits; W (22) makes 12 bits, value 1238, and 1238 >> 4 is 77, 'M'; E (4) makes 10
// bits, value 79236, and the low byte of 79236 >> 2 is 97, 'a'; the padding ends the loop. Input
// must use the standard alphabet without line breaks.
std::string decode64(const std::string& text) {
    static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    int bits = 0, value = 0;
    for (char c : text) {
        if (c == '=') break;
        value = (value << 6) | static_cast<int>(alphabet.find(c));
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            // Bits already emitted stay in value above the current byte; the mask removes them.
            out.push_back(static_cast<char>((value >> bits) & 0xFF));
        }
    }
    return out;
}

class Provider : public ::testing::Test {
protected:
    FakeServices fake;
    // For requests that should succeed: it checks for 200 and parses the body. The check does not
    // stop the test, so a body that is not JSON then throws. Tests that expect a refusal call
    // fake.api directly to read the status.
    json::value api(const std::string& query, const std::string& provider = "main") {
        HttpResult result = fake.api(provider, query);
        EXPECT_EQ(result.status, 200) << query << " " << result.body;
        return result.json();
    }
};

TEST_F(Provider, AuthenticationReportsAccountAndServer) {
    auto answer = api(kAlice);
    EXPECT_EQ(text(answer.at("user_info").at("auth")), "1");
    EXPECT_EQ(text(answer.at("user_info").at("status")), "Active");
    EXPECT_EQ(answer.at("user_info").at("allowed_output_formats").as_array().size(), 3u);
    EXPECT_EQ(text(answer.at("server_info").at("timezone")), "Europe/Paris");

    // A wrong password is still answered with 200, as the helper checks. Comparing whole objects
    // means an extra key, such as server_info, would fail the test.
    EXPECT_EQ(api("username=alice&password=wrong").as_object(),
              boost::json::parse(R"({"user_info":{"auth":0}})"));
    // An expired account can still log in and read its status; the next test shows that its
    // actions are refused.
    EXPECT_EQ(text(api("username=bob&password=expired").at("user_info").at("status")), "Expired");
    EXPECT_TRUE(api("username=carol&password=hls").at("user_info").at("exp_date").is_null());
    EXPECT_FALSE(api("username=eve&password=noinfo").as_object().contains("user_info"));
    // Credentials with reserved characters arrive decoded.
    EXPECT_EQ(text(api("username=dan%2F%C3%A9&password=p%40ss+word").at("user_info").at("auth")), "1");
}

TEST_F(Provider, RefusedAccountsGet401OnActions) {
    EXPECT_EQ(fake.api("main", "username=bob&password=expired&action=get_live_categories").status, 401);
    EXPECT_EQ(fake.api("main", "username=alice&password=x&action=get_live_categories").status, 401);
    // The login is valid here, so 400 reports the unknown action and not the account.
    EXPECT_EQ(fake.api("main", kAlice + "&action=get_everything").status, 400);
}

TEST_F(Provider, UserAgentRules) {
    // The credentials are the same in all rows, so only the provider and the agent decide. The
    // default VLC agent passes on main but not on backup, and strict turns away an agent that
    // backup accepts.
    struct Case {
        std::string provider, agent;
        long status;
    } cases[] = {
        {"main", "VLC/3.0.22-rc1 LibVLC/3.0.22-rc1", 200},
        {"backup", "VLC/3.0.22-rc1 LibVLC/3.0.22-rc1", 403},
        {"backup", "Mozilla/5.0 (Windows NT 10.0; Win64; x64)", 200},
        {"backup", "okhttp/4.12.0", 200},
        {"strict", "okhttp/4.12.0", 403},
        {"strict", "VORNEX-Strict/2.0", 200},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fake.api(c.provider, kAlice, c.agent).status, c.status) << c.provider << " / " << c.agent;
}

TEST_F(Provider, CategoriesAndItemsCarryTheKeysPlayersRead) {
    auto categories = api(kAlice + "&action=get_live_categories").as_array();
    ASSERT_EQ(categories.size(), 4u);  // two written, two generated
    EXPECT_EQ(text(categories[0].at("category_id")), "1");
    EXPECT_EQ(text(categories[0].at("category_name")), "France");

    auto france = api(kAlice + "&action=get_live_streams&category_id=1").as_array();
    // A set makes the comparison independent of the order in which the channels are listed.
    std::set<std::string> ids;
    for (const auto& item : france) ids.insert(text(item.at("stream_id")));
    EXPECT_EQ(ids, (std::set<std::string>{"11", "12", "13"}));  // 12 through category_ids
    auto channel = france[0].as_object();
    for (const char* key : {"name", "stream_icon", "epg_channel_id", "tv_archive", "tv_archive_duration",
                            "added", "category_id", "category_ids"})
        EXPECT_TRUE(channel.contains(key)) << key;
    EXPECT_FALSE(channel.contains("_guide"));
    // Without a category the list covers all live channels, ten in total.
    EXPECT_EQ(api(kAlice + "&action=get_live_streams").as_array().size(), 4u + 6u);

    auto movies = api(kAlice + "&action=get_vod_streams&category_id=10").as_array();
    ASSERT_EQ(movies.size(), 2u);
    EXPECT_EQ(text(movies[0].at("container_extension")), "mkv");
    EXPECT_EQ(text(movies[1].at("cover")), fake.base() + "/img/octet/502.png");
    auto generated = api(kAlice + "&action=get_vod_streams").as_array();
    // The same action without a category returns 22 films instead of the two in category 10. The
    // set below then proves that no two of them share an id.
    ASSERT_EQ(generated.size(), 22u);
    std::set<std::string> unique;
    for (const auto& item : generated) unique.insert(text(item.at("stream_id")));
    EXPECT_EQ(unique.size(), 22u);
    EXPECT_EQ(api(kAlice + "&action=get_series").as_array().size(), 4u);
}

TEST_F(Provider, DetailsOfMoviesAndSeries) {
    auto movie = api(kAlice + "&action=get_vod_info&vod_id=501");
    EXPECT_EQ(text(movie.at("info").at("youtube_trailer")), "dQw4w9WgXcQ");
    EXPECT_EQ(text(movie.at("info").at("backdrop_path").at(0)), fake.base() + "/img/backdrop/501.jpg");
    EXPECT_EQ(text(movie.at("movie_data").at("container_extension")), "mkv");
    // The address carries the login of the account that asked, and the trailer of film 502 points
    // to the stream of film 501.
    EXPECT_EQ(text(api(kAlice + "&action=get_vod_info&vod_id=502").at("movie_data").at("trailer_url")),
              fake.base() + "/prov/main/movie/alice/secret/501.mkv");
    // Unknown titles: empty arrays where objects are expected, as real panels answer.
    EXPECT_TRUE(api(kAlice + "&action=get_vod_info&vod_id=999").at("info").is_array());

    auto series = api(kAlice + "&action=get_series_info&series_id=601");
    EXPECT_EQ(text(series.at("info").at("name")), "Les Voisins");
    // Seasons are keys written as text, so "10" is a name and not a position. Inside a season the
    // episodes form an array, where index 1 is the second episode.
    auto episodes = series.at("episodes").as_object();
    EXPECT_EQ(episodes.at("10").as_array().size(), 1u);
    EXPECT_EQ(episodes.at("2").as_array().size(), 3u);
    EXPECT_EQ(text(episodes.at("1").at(1).at("id")), "601102");
}

TEST_F(Provider, GuidesUseBase64TitlesTimeStampFormsAndArchiveFlags) {
    // Fixing the service's clock before any guide is requested keeps ended and on-air results
    // independent of the day the test runs. The chosen moment is 5400 seconds, or 90 minutes,
    // after the first programme starts.
    fake.control("clock", R"({"now": 1709670600})");  // 2024-03-05 21:30 in Paris
    auto table = api(kAlice + "&action=get_simple_data_table&stream_id=11").at("epg_listings").as_array();
    ASSERT_EQ(table.size(), 3u);
    EXPECT_EQ(decode64(text(table[0].at("title"))), "Le Journal");
    EXPECT_EQ(decode64(text(table[1].at("title"))), "Ciné-club");
    EXPECT_EQ(table[0].at("start_timestamp").as_int64(), 1709665200000);  // milliseconds
    EXPECT_EQ(text(table[0].at("start")), "2024-03-05 20:00:00");
    EXPECT_EQ(text(table[0].at("category")), "Info");
    EXPECT_EQ(text(table[0].at("has_archive")), "1");  // ended, inside the archive
    EXPECT_EQ(text(table[1].at("has_archive")), "0");  // on air
    EXPECT_EQ(text(table[1].at("now_playing")), "1");

    // The limit cuts the list to one entry, and the short form leaves out the archive flag that
    // the full table carries.
    auto shortList = api(kAlice + "&action=get_short_epg&stream_id=11&limit=1").at("epg_listings").as_array();
    ASSERT_EQ(shortList.size(), 1u);
    EXPECT_EQ(text(shortList[0].at("id")), "a2");
    EXPECT_FALSE(shortList[0].as_object().contains("has_archive"));

    auto plain = api(kAlice + "&action=get_simple_data_table&stream_id=12").at("epg_listings").as_array();
    // Stops the test before the first element of an empty array is read.
    ASSERT_FALSE(plain.empty());
    EXPECT_FALSE(plain[0].as_object().contains("start_timestamp"));
    EXPECT_TRUE(plain[0].as_object().contains("start"));
    EXPECT_EQ(text(plain[0].at("has_archive")), "0");  // no archive on this channel

    // For channels 13 and 14 the full table has no listings key at all, which differs from an
    // empty array. Channel 14 still fills a short guide of 48 entries, so a missing table does not
    // mean a channel without a guide.
    EXPECT_FALSE(
        api(kAlice + "&action=get_simple_data_table&stream_id=13").as_object().contains("epg_listings"));
    EXPECT_FALSE(
        api(kAlice + "&action=get_simple_data_table&stream_id=14").as_object().contains("epg_listings"));
    EXPECT_EQ(
        api(kAlice + "&action=get_short_epg&stream_id=14&limit=48").at("epg_listings").as_array().size(),
        48u);

    auto generated =
        api(kAlice + "&action=get_simple_data_table&stream_id=100000").at("epg_listings").as_array();
    int archived = 0;
    // The comparison counts as 1 or 0, so this sums the entries that can be replayed.
    for (const auto& entry : generated) archived += text(entry.at("has_archive")) == "1";
    EXPECT_GT(archived, 0);  // generated channel 0 keeps three days of archive
    // Ten digits mean seconds; the millisecond form seen on channel 11 has thirteen.
    EXPECT_EQ(text(generated[0].at("start_timestamp")).size(), 10u);  // seconds, as text
}

}  // namespace

namespace {

// Uses the bench scenario in place of the default one, again with a new process for each test.
class FrenchBelgianProvider : public ::testing::Test {
protected:
    FakeServices fake{scenarioPath("bench-programs.json")};
};

TEST_F(FrenchBelgianProvider, LiveListHasTheProvidersFoldersAndForeignChannelsAmongThem) {
    const std::string bench = "username=bench&password=bench";
    const auto categories = fake.api("frbe", bench + "&action=get_live_categories").json().as_array();
    std::set<std::string> folders;
    for (const auto& category : categories) folders.insert(text(category.at("category_name")));
    // Only presence is checked, so the provider may have further folders. The names mix several
    // prefix styles and some have no prefix.
    for (const char* name : {"FR| GÉNÉRALISTES", "FR| SPORTS", "FRANCE RÉGIONS", "BELGIQUE", "BE: SPORTS",
                             "BE| FLANDRE", "UK| ENTERTAINMENT"})
        EXPECT_TRUE(folders.count(name)) << name;

    const auto channels = fake.api("frbe", bench + "&action=get_live_streams").json().as_array();
    // The foreign channels number 500 / 5 = 100, which brings the list to 600.
    ASSERT_EQ(channels.size(), 600u);  // 500, and one foreign channel after every five
    std::set<std::string> names;
    for (const auto& channel : channels) names.insert(text(channel.at("name")));
    // A repeated name would make the set smaller than the list.
    EXPECT_EQ(names.size(), channels.size());
    for (const char* name :
         {"FR| TF1 HD", "BE: La Une HD", "BE| RTL Sport HD", "France 3 Alsace HD", "UK| BBC One HD"})
        EXPECT_TRUE(names.count(name)) << name;
}

TEST_F(FrenchBelgianProvider, GuideRequestsAreCountedAndDelayed) {
    // The delay must be set before the guide requests it is meant to slow down.
    fake.control("guide-load", R"({"latency_ms": 5})");
    const std::string bench = "username=bench&password=bench";
    EXPECT_EQ(fake.api("frbe", bench + "&action=get_simple_data_table&stream_id=150000").status, 200);
    EXPECT_EQ(fake.api("frbe", bench + "&action=get_short_epg&stream_id=150000&limit=4").status, 200);
    EXPECT_EQ(fake.api("frbe", bench + "&action=get_live_categories").status, 200);  // not a guide
    // The empty body makes control() send a GET, which reads the counters. The full table and the
    // short guide each count once, giving 2.
    const auto report = fake.control("guide-load/report", "");
    EXPECT_EQ(report.at("requests").as_int64(), 2);
    // http() blocks until its transfer ends, so these requests never overlap: the peak is 1 and
    // none remain open.
    EXPECT_EQ(report.at("max_in_flight").as_int64(), 1);
    EXPECT_EQ(report.at("in_flight").as_int64(), 0);
    EXPECT_EQ(report.at("latency_ms").as_int64(), 5);
}

// The demo's slow folder: the list carries no cast, the details do.
TEST(SlowFolder, DetailsCarryTheCastTheListLacks) {
    FakeServices fake{scenarioPath("demo.json")};
    const std::string demo = "username=demo&password=demo";
    const auto titles = fake.api("or", demo + "&action=get_vod_streams&category_id=800").json().as_array();
    ASSERT_EQ(titles.size(), 300u);
    // Index 1 is the second title; its number 2 recurs in the id 280002 and in the actor's name
    // below, tying the list entry to its details.
    EXPECT_EQ(text(titles[1].at("name")), "Film lent 2");
    EXPECT_FALSE(titles[1].as_object().contains("cast"));
    // The delay setting belongs to the service and must not appear in what a client receives.
    EXPECT_FALSE(titles[1].as_object().contains("_details_latency_ms"));
    const auto details = fake.api("or", demo + "&action=get_vod_info&vod_id=280002").json();
    EXPECT_EQ(text(details.at("info").at("cast")), "Acteur lent 002, Camille Laurent");
}

}  // namespace
