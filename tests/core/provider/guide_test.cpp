/*
 * Runs a session against a fake provider and panel, and checks both what it returns and which
 * requests it sent. A guide is asked for as a full table, then as a short list if the table is
 * missing or fails, and from the panel if the provider's table is empty or both its calls fail.
 * Guides read from the provider are cached, which the tests show by counting requests. Playing
 * addresses are built without traffic, while catch-up addresses look their programme up in the
 * guide.
 */
#include "core/provider/guide.hpp"

#include <gtest/gtest.h>

#include "core/base/crypto.hpp"
#include "core/base/errors.hpp"
#include "core/catalog/catalog_list.hpp"
#include "core/net/http_client.hpp"
#include "core/provider/client.hpp"
#include "core/provider/session.hpp"
#include "core/provider/stream_urls.hpp"
#include "core/support/error_of.hpp"
#include "support/fake_services.hpp"

namespace vornex {
namespace {

using testing::ErrorOf;
using testing::FakeServices;

// One text answers several refusals: no archive, a programme that is too long, and an id that is
// not in the guide.
constexpr const char* kNoReplay = "Ce replay n’est pas disponible. Actualisez le guide.";

// 11: a full guide in milliseconds; 12: an empty table; 13 and 16: no table or a null one, a short
// list; 14: both guide calls fail; 15: catch-up within the archive. The panel has substitutes for 12
// and 14.
constexpr const char* kScenario = R"({
  "ranges": [{"id": "7", "connection": {"url": "{base}/prov/main", "client_token": "tok-7"}}],
  "providers": [{"name": "main", "timezone": "Europe/Paris"}],
  "accounts": [{"username": "dan/é", "password": "p@ss word", "user_info": {"allowed_output_formats": ["m3u8"]}}],
  "catalog": {
    "live": {
      "categories": [{"category_id": "1", "category_name": "FR| INFO"}],
      "items": [
        {"stream_id": 11, "name": "Canal Essai", "category_id": "1", "tv_archive": 1, "tv_archive_duration": 3,
         "_guide_times": "milliseconds",
         "_guide": [
           {"id": "late", "title": "Ciné-club", "description": "Un classique.", "has_archive": 1,
            "start": "2024-03-05 20:45:00", "end": "2024-03-05 21:46:01", "genre": "Film"},
           {"id": "early", "title": "Le Journal", "has_archive": 1,
            "start": "2024-03-05 20:00:00", "end": "2024-03-05 20:45:00"},
           {"id": "spring", "title": "Nuit du changement d'heure", "has_archive": 1,
            "start": "2024-03-31 01:30:00", "end": "2024-03-31 03:30:00"},
           {"id": "locked", "title": "Sans archive", "has_archive": 0,
            "start": "2024-03-05 22:00:00", "end": "2024-03-05 23:00:00"},
           {"id": "long", "title": "Marathon", "has_archive": 1,
            "start": "2024-03-06 00:00:00", "end": "2024-03-07 00:00:01"}
         ]},
        {"stream_id": 12, "name": "Vide", "epg_channel_id": "vide.fr", "category_id": "1", "_guide_mode": "empty"},
        {"stream_id": 13, "name": "Court", "category_id": "1", "_guide_mode": "short_only",
         "_guide": [{"id": "next", "title": "Bientôt", "at": 120, "duration": 30}]},
        {"stream_id": 14, "name": "En panne", "epg_channel_id": "panne.fr", "category_id": "1", "_guide_mode": "fail"},
        {"stream_id": 16, "name": "Nul", "category_id": "1", "_guide_mode": "null",
         "_guide": [{"id": "next", "title": "Bientôt", "at": 120, "duration": 30}]},
        {"stream_id": 15, "name": "Rattrapage", "category_id": "1", "tv_archive": 1, "tv_archive_duration": 2,
         "_guide": [{"id": "past", "title": "Passé", "at": -180, "duration": 61, "has_archive": 1}]}
      ]
    }
  },
  "panel": {"epg": {
    "12": [{"id": "pv", "start": 1709665200, "end": 1709668800, "title": "Guide du panel", "synopsis": "Secours"}],
    "14": [{"id": "pp2", "start": 1709670000, "end": 1709671000, "title": "Deux"},
           {"id": "pp1", "start": 1709660000, "end": 1709661000, "title": "Un"}]
  }}
})";

// Each test gets fresh services and a fresh session, so no cached guide carries over. The
// account's name and password hold a slash, an accent, an at sign and a space, so a missing escape
// shows up in the addresses.
class GuideSession : public ::testing::Test {
protected:
    void SetUp() override {
        VORNEX_REQUIRE_FAKE_SERVICES();
        fake = std::make_unique<FakeServices>(kScenario);
        session = open(false);
        // Clearing after the sign-in lets each test count its own requests from zero.
        fake->ClearRequests();
    }

    // The profile has to match kScenario: the name and password are those of its account, and
    // serverID 7 is the id of the range whose connection leads to the fake provider.
    std::shared_ptr<Session> open(bool compatibility) {
        Profile profile;
        profile.id = "a";
        profile.username = "dan/é";
        profile.password = "p@ss word";
        profile.config.serverID = "7";
        profile.prefs.compatibility = compatibility;
        auto opened = NewSession(Context::Background(), NewClient(fake->PanelURL()), profile);
        opened->Authenticate(context, true);
        return opened;
    }

    // Writes each call as action:stream:limit with missing parameters left empty, so
    // get_simple_data_table:11: was sent without a limit. Actions are not filtered, so another
    // call to this path would be listed too.
    std::vector<std::string> guideCalls() const {
        std::vector<std::string> out;
        for (const auto& call : fake->Requests("/prov/main/player_api.php"))
            out.push_back(call.Param("action").value_or("") + ":" + call.Param("stream_id").value_or("") +
                          ":" + call.Param("limit").value_or(""));
        return out;
    }

    // The route is carried in the parameter r, so the path alone would not single out the guide
    // calls.
    std::vector<testing::LoggedRequest> panelGuideCalls() const {
        std::vector<testing::LoggedRequest> out;
        for (auto& call : fake->Requests("/VORNEX/"))
            if (call.Param("r") == "/api/client/experience/epg") out.push_back(std::move(call));
        return out;
    }

    // The fault is tied to the panel's guide route, so the provider's answers stay as the scenario
    // gives them. It must be added before the guide is asked for.
    void failPanelGuide() const {
        fake->AddFault(Value{{"match", Value{{"area", "panel"}, {"route", "/api/client/experience/epg"}}},
                             {"status", 503}});
    }

    // Asks without forcing a refresh, so a cached guide is used if there is one.
    std::vector<std::string> ids(std::string_view channel) {
        std::vector<std::string> out;
        const auto events = session->Guide(context, channel, false);
        for (const Event& event : *events) out.push_back(event.id);
        return out;
    }

    // Members are destroyed in reverse order, so the session goes before the services it talks to.
    std::unique_ptr<FakeServices> fake;
    std::shared_ptr<Session> session;
    Context context;
};

TEST_F(GuideSession, ProviderGuideIsReadSortedAndCachedUntilRefreshOrClear) {
    const auto events = session->Guide(context, "11", false);
    // The scenario sends late, early, spring, locked, long; sorted by start they become early,
    // late, locked, long, spring.
    ASSERT_EQ(events->size(), 5u);
    const Event& early = (*events)[0];
    EXPECT_EQ(early.id, "early@1709665200");  // 20:00 Paris, sent in milliseconds
    EXPECT_EQ(early.title, "Le Journal");     // decoded from Base64
    EXPECT_TRUE(early.replay);
    EXPECT_EQ((*events)[1].id, "late@1709667900");
    EXPECT_EQ((*events)[1].plot, "Un classique.");
    EXPECT_EQ((*events)[1].genre, " Film ");
    EXPECT_FALSE((*events)[2].replay);                        // no archive
    EXPECT_EQ((*events)[3].end - (*events)[3].start, 86401);  // too long for catch-up
    EXPECT_FALSE((*events)[3].replay);
    // 01:30 is still winter time, 00:30 UTC, and 03:30 is summer time, 01:30 UTC, which leaves one
    // hour.
    EXPECT_EQ((*events)[4].end - (*events)[4].start, 3600);  // 01:30 to 03:30 across the spring change
    EXPECT_EQ(guideCalls(), (std::vector<std::string>{"get_simple_data_table:11:"}));

    EXPECT_EQ(session->Guide(context, "11", false), events);  // the cached list itself
    EXPECT_EQ(guideCalls().size(), 1u);
    // The lists are compared by address. The variable still holds the old list, so a new one
    // cannot land on the same address by chance.
    EXPECT_NE(session->Guide(context, "11", true), events);
    EXPECT_EQ(guideCalls().size(), 2u);
    // Clearing the catalogue drops the guides as well, so the next call makes a third request.
    session->ClearCatalogue();
    session->Guide(context, "11", false);
    EXPECT_EQ(guideCalls().size(), 3u);
}

TEST_F(GuideSession, AGuideOfAHundredThousandEntriesKeepsABoundedPart) {
    std::string body = R"({"epg_listings": [)";
    const std::int64_t first = Now() - 50'000 * 3600LL;
    // The descriptions alone come to 20 MB, in hourly programmes on both sides of the present.
    for (int i = 0; i < 100'000; ++i) {
        const std::int64_t start = first + i * 3600LL;
        body += (i ? "," : "") + std::string(R"({"id": ")") + std::to_string(i) +
                R"(", "start_timestamp": ")" + std::to_string(start) + R"(", "stop_timestamp": ")" +
                std::to_string(start + 3600) + R"(", "title": "Programme", "description": ")" +
                std::string(200, 'x') + R"("})";
    }
    body += "]}";
    // A fault with status 200 simply replaces the answer, here for the full table.
    fake->AddFault(Value{{"match", Value{{"action", "get_simple_data_table"}}},
                         {"status", 200},
                         {"content_type", "application/json"},
                         {"body", body}});
    const auto events = session->Guide(context, "11", false);
    EXPECT_EQ(events->size(), kGuideMostEvents);
    EXPECT_EQ(session->Guide(context, "11", false), events);  // kept, bounded
}

TEST_F(GuideSession, EmptyTableGoesToThePanelWithoutTheShortList) {
    session->Catalog(context, "live", "", false);  // the panel is told the channel's name
    fake->ClearRequests();
    EXPECT_EQ(ids("12"), (std::vector<std::string>{"pv"}));
    // An empty table is an answer and not a failure, so the short list is skipped.
    EXPECT_EQ(guideCalls(), (std::vector<std::string>{"get_simple_data_table:12:"}));
    const auto panel = panelGuideCalls();
    ASSERT_EQ(panel.size(), 1u);
    // The name and epg_channel_id come from the catalogue loaded above. For channel 14 below,
    // where none was loaded, both are sent empty.
    EXPECT_EQ(ParseJSON(panel[0].body),
              (Value{{"stream_id", "12"}, {"name", "Vide"}, {"epg_channel_id", "vide.fr"}}));
    EXPECT_EQ(panel[0].Header("Authorization"), "Bearer tok-7");
}

TEST_F(GuideSession, MissingOrNullTableLeadsToTheShortList) {
    for (const std::string channel : {"13", "16"}) {
        // Without this, the calls made for 13 would be counted again for 16.
        fake->ClearRequests();
        const auto events = session->Guide(context, channel, false);
        ASSERT_EQ(events->size(), 1u) << channel;
        EXPECT_EQ((*events)[0].title, "Bientôt");
        // A null table is treated like a missing one. The short list is asked for with a limit of
        // 48, and once it has entries the panel is left alone.
        EXPECT_EQ(guideCalls(), (std::vector<std::string>{"get_simple_data_table:" + channel + ":",
                                                          "get_short_epg:" + channel + ":48"}));
        EXPECT_TRUE(panelGuideCalls().empty());
    }
}

TEST_F(GuideSession, FailingProviderGivesThePanelGuideAsSentAndUncached) {
    // pp2 starts 10,000 seconds after pp1 but was sent first, and it stays first.
    EXPECT_EQ(ids("14"), (std::vector<std::string>{"pp2", "pp1"}));  // not sorted
    EXPECT_EQ(guideCalls(), (std::vector<std::string>{"get_simple_data_table:14:", "get_short_epg:14:48"}));
    const auto panel = panelGuideCalls();
    ASSERT_EQ(panel.size(), 1u);
    EXPECT_EQ(ParseJSON(panel[0].body), (Value{{"stream_id", "14"}, {"name", ""}, {"epg_channel_id", ""}}));
    ids("14");
    // Two failed calls for each look-up make four. With the panel's list in the cache the count
    // would have stayed at two, and the provider would not have been tried again.
    EXPECT_EQ(guideCalls().size(), 4u);  // nothing was cached
}

TEST_F(GuideSession, PanelFailureIsAnErrorOnlyWhenTheProviderFailedToo) {
    failPanelGuide();
    // With no guide from either side, the error carries the panel's status.
    EXPECT_NE(ErrorOf([&] { session->Guide(context, "14", false); }).find("503"), std::string::npos);
    EXPECT_TRUE(ids("12").empty());  // an empty guide, cached
    ids("12");
    // One request for 14 and one for the first look at 12. The provider did answer for 12, with an
    // empty table, so the panel's failure is swallowed and the second look comes from the cache.
    EXPECT_EQ(panelGuideCalls().size(), 2u);
}

TEST_F(GuideSession, NonNumericChannelIsRefusedWithoutTraffic) {
    // Digits alone are accepted, and the check comes before any request. A sign or a trailing
    // space is refused too.
    for (const char* id : {"", "1a", "-1", "12 "})
        EXPECT_EQ(ErrorOf([&] { session->Guide(context, id, false); }), "Identifiant de contenu invalide.")
            << id;
    EXPECT_TRUE(fake->Requests().empty());
}

TEST_F(GuideSession, PlayAddressesEscapeTheCredentialsAndCheckKindAndFormat) {
    const std::string route = fake->Base() + "/prov/main/";
    const std::string credentials = "dan%2F%C3%A9/p@ss%20word/";
    // The extension asked for is ignored on a live channel; the account's formats and the
    // compatibility setting decide.
    const StreamAddress live = session->PlayURL("live", "11", "mkv");
    EXPECT_EQ(live.address, route + "live/" + credentials + "11.m3u8");  // the account allows HLS only
    EXPECT_EQ(live.agent, session->Snapshot().agent);
    EXPECT_FALSE(live.agent.empty());
    EXPECT_EQ(open(true)->PlayURL("live", "11", "").address, route + "live/" + credentials + "11.ts");
    // The second session signed in just above, which must not count against the check that
    // building addresses sends nothing.
    fake->ClearRequests();

    struct Case {
        const char *kind, *id, *extension, *want;
    };
    // An empty extension becomes mp4. The eight letters and digits of ABCdef12 pass, the nine of
    // abcdefghi do not, and a question mark is refused, as it would start a query. Catch-up has
    // its own method, so the kind replay is refused here.
    const Case cases[] = {
        {"movie", "501", "mkv", "movie/dan%2F%C3%A9/p@ss%20word/501.mkv"},
        {"series", "6011001", "", "series/dan%2F%C3%A9/p@ss%20word/6011001.mp4"},
        {"movie", "501", "ABCdef12", "movie/dan%2F%C3%A9/p@ss%20word/501.ABCdef12"},
        {"movie", "501", "abcdefghi", "Format de lecture invalide."},
        {"movie", "501", "mp4?x=1", "Format de lecture invalide."},
        {"replay", "11", "ts", "Lecture invalide."},
        {"movie", "50a", "mp4", "Identifiant de contenu invalide."},
    };
    for (const auto& c : cases) {
        std::string got;
        const std::string error = ErrorOf([&] { got = session->PlayURL(c.kind, c.id, c.extension).address; });
        // ErrorOf gives (none) when nothing was thrown. The address is then compared without the
        // route they share; otherwise the message is, so one column holds both kinds of result.
        EXPECT_EQ(error == "(none)" ? got.substr(route.size()) : error, c.want)
            << c.kind << " " << c.extension;
    }
    EXPECT_TRUE(fake->Requests().empty());
}

TEST_F(GuideSession, CatchUpAddressRoundsMinutesUpAndWritesTheStartInTheServerZone) {
    // From 20:45:00 to 21:46:01 is 61 minutes and one second. Rounding down would lose the end, so
    // 62 minutes are asked for. No guide was loaded before, so this call fetches it.
    const StreamAddress replay = session->ReplayURL(context, "11", "late@1709667900");
    EXPECT_EQ(replay.address,
              fake->Base() + "/prov/main/timeshift/dan%2F%C3%A9/p@ss%20word/62/2024-03-05:20-45/11.ts");
    EXPECT_EQ(replay.agent, session->Snapshot().agent);
    // In turn: no archive, one second over a day, an id without its start, and an id the guide
    // does not hold.
    for (const char* event : {"locked@1709672400", "long@1709679600", "late", "nothing@1"})
        EXPECT_EQ(ErrorOf([&] { session->ReplayURL(context, "11", event); }), kNoReplay) << event;
    EXPECT_EQ(guideCalls().size(), 1u);  // the cached guide served every look-up
}

// A programme opened later than its start: whole minutes in, never before its start nor in its last
// minute's past.
TEST(CatchUpStart, TakesWholeMinutesInsideTheProgramme) {
    struct Case {
        std::int64_t at, length, start;
    };
    // The offset is rounded down to a minute and held between 0 and the last minute that begins
    // before the end. So 9000 in 3600 gives 3540, while in 3630 a minute still begins at 3600. A
    // programme shorter than a minute, or of no length, gives 0.
    const Case cases[] = {{0, 3600, 0},   {59, 3600, 0},      {60, 3600, 60},     {630, 3600, 600},
                          {-30, 3600, 0}, {3599, 3600, 3540}, {9000, 3600, 3540}, {9000, 3630, 3600},
                          {100, 30, 0},   {0, 0, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(CatchUpStart(c.at, c.length), c.start) << c.at << " of " << c.length;
}

TEST_F(GuideSession, CatchUpAddressOpensLaterInTheProgrammeOnWholeMinutes) {
    // The 630 seconds become 600, which moves the start from 20:45 to 20:55. Of the 3661 seconds
    // 3061 remain, rounded up to 52 minutes.
    const StreamAddress later = session->ReplayURL(context, "11", "late@1709667900", 630);
    EXPECT_EQ(later.address,
              fake->Base() + "/prov/main/timeshift/dan%2F%C3%A9/p@ss%20word/52/2024-03-05:20-55/11.ts");
    // This is the offset in use after rounding, not the one asked for.
    EXPECT_EQ(later.from, 600);
    EXPECT_EQ(session->ReplayURL(context, "11", "late@1709667900").from, 0);
}

TEST_F(GuideSession, CatchUpAddressIsServedAsAStream) {
    const auto events = session->Guide(context, "15", false);
    ASSERT_EQ(events->size(), 1u);
    // The id ends in the start time, so it is taken from the guide instead of being written out.
    const StreamAddress replay = session->ReplayURL(context, "15", (*events)[0].id);
    EXPECT_NE(replay.address.find("/61/"), std::string::npos) << replay.address;
    HttpRequest request;
    request.url = replay.address;
    request.headers.Set("User-Agent", replay.agent);
    // Bytes 0 to 187 are 188 bytes, the length of one transport-stream packet, whose first byte is
    // 0x47. Status 206 shows that the range was honoured.
    request.headers.Set("Range", "bytes=0-187");
    const HttpResponse answer = HttpClient(NewIPv4Transport()).Send(context, request);
    EXPECT_EQ(answer.status, 206);
    ASSERT_EQ(answer.body.size(), 188u);
    EXPECT_EQ(answer.body[0], 0x47);  // a transport-stream packet
}

}  // namespace
}  // namespace vornex
