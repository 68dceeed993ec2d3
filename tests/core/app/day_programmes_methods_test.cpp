/*
 * Tests the day's programme list and the single-channel guide: which channels count as French or
 * Belgian, which day an event belongs to, and how many guide requests are made. Rules are checked
 * on a few channels with fixed past dates, while load and caching use generated channels with
 * programmes around today. Answers are flattened to short text rows, and the fake's request log
 * shows which channels were asked for. The log also holds earlier calls, so tests that count
 * requests clear it or use the fake's own load report.
 */
#include <gtest/gtest.h>

#include "core/app/app_fixture.hpp"
#include "core/base/errors.hpp"

namespace vornex::testing {
namespace {

// Explicit channels on 5 and 6 March 2024 (Paris) for the rules, and a generated French and
// Belgian list around today for the fetching.
constexpr std::string_view kScenario = R"json({
  "ranges": [{"id": "1", "name": "Gamme", "connection": {"url": "{base}/prov/main", "client_token": "tok"}}],
  "providers": [{"name": "main", "timezone": "Europe/Paris"}],
  "accounts": [{"username": "alice", "password": "pw"}],
  "catalog": {
    "live": {
      "categories": [{"category_id": "10", "category_name": "BELGIQUE"}, {"category_id": "11", "category_name": "FR| SPORT"},
                     {"category_id": "12", "category_name": "FR| CACHÉ"}, {"category_id": "13", "category_name": "UK| DIVERS"}],
      "items": [
        {"stream_id": 21, "name": "BE: RTL", "category_id": "10", "_plain_titles": true, "_guide": [
          {"id": "a", "title": "Le Journal", "start": "2024-03-05 20:00:00", "end": "2024-03-05 21:00:00"},
          {"id": "late", "title": "Ligue 1 : Lyon – Marseille", "start": "2024-03-06 00:30:00", "end": "2024-03-06 02:00:00"}]},
        {"stream_id": 22, "name": "BE: Autre", "category_id": "13", "_guide": [
          {"id": "x", "title": "Other", "start": "2024-03-05 20:00:00", "end": "2024-03-05 21:00:00"}]},
        {"stream_id": 23, "name": "FR| Sport Plus", "category_ids": [11, 10], "category_id": "11", "_guide": [
          {"id": "s1", "title": "Magazine", "genre": "Sports", "start": "2024-03-05 20:00:00", "end": "2024-03-05 21:00:00"},
          {"id": "m", "title": "Météo", "start": "2024-03-05 21:00:00", "end": "2024-03-05 21:05:00"}]},
        {"stream_id": 24, "name": "FR| Caché", "category_id": "12", "_guide": [
          {"id": "h", "title": "Caché", "start": "2024-03-05 20:00:00", "end": "2024-03-05 21:00:00"}]},
        {"stream_id": 25, "name": "France Découverte", "category_id": "13", "_guide": [
          {"id": "d1", "title": "Documentaire", "start": "2024-03-05 20:00:00", "end": "2024-03-05 20:30:00"}]},
        {"stream_id": 26, "name": "FR| En panne", "category_id": "11", "_guide_mode": "fail"}
      ]
    },
    "generate": {"fr_be_live": 60}
  }
})json";

// Each test starts signed in as alice with one live category hidden.
class DayProgrammesTest : public AppAgainstFake {
protected:
    DayProgrammesTest() : AppAgainstFake(kScenario) {}

    void SetUp() override {
        AppAgainstFake::SetUp();
        if (IsSkipped()) return;
        const std::string account = Text(login("1", "alice", "pw")["active"]);
        // Hides category 12 under its "kind:id" key, which takes channel 24 out of the list. It is
        // written to the vault before the first call for programmes.
        book->Change(Prefs(account, [](Preferences& prefs) { prefs.hidden["live:12"] = true; }));
    }

    // "channel id/country/event title" per row, in answer order.
    std::vector<std::string> rows(const Value& args) {
        std::vector<std::string> out;
        const Value answer = call("programs", args);
        for (const Value& row : answer.list())
            out.push_back(Text(row["channel"]["id"]) + "/" + Text(row["country"]) + "/" +
                          Text(row["event"]["title"]));
        return out;
    }

    // Both guide actions count, and repeats are kept, so a channel asked twice appears twice. An
    // empty channel means no filter.
    std::vector<std::string> guideRequests(std::string_view channel = {}) const {
        std::vector<std::string> out;
        for (const auto& request : fake->Requests("/prov/main/player_api.php")) {
            const std::string action = request.Param("action").value_or("");
            if (action != "get_simple_data_table" && action != "get_short_epg") continue;
            const std::string id = request.Param("stream_id").value_or("");
            if (channel.empty() || id == channel) out.push_back(id);
        }
        return out;
    }
};

using Rows = std::vector<std::string>;

TEST_F(DayProgrammesTest, RowsOfTheDayByCountryQueryAndSport) {
    struct Case {
        Value args;
        Rows want;
    };
    // The country does not follow the name's prefix alone. Channel 23 is named FR but is also in
    // BELGIQUE and answers as BE; 25 sits in a UK category yet answers as FR; 22 is left out
    // despite its BE name. Rows come in order of start, so "Météo" at 21:00 follows the three that
    // begin at 20:00. Text queries ignore case and accents, and the sports filter takes "1" as
    // well as true. The football match has neither a sports genre nor a sports channel, so its
    // title alone qualifies it.
    const Case cases[] = {
        {Value{{"date", "2024-03-05"}},
         {"21/BE/Le Journal", "23/BE/Magazine", "25/FR/Documentaire", "23/BE/Météo"}},
        // 00:30 in Paris is 23:30 UTC the day before: it belongs to the 6th
        {Value{{"date", "2024-03-06"}}, {"21/BE/Ligue 1 : Lyon – Marseille"}},
        {Value{{"date", "2024-03-05"}, {"country", "FR"}}, {"25/FR/Documentaire"}},
        {Value{{"date", "2024-03-05"}, {"country", "BE"}},
         {"21/BE/Le Journal", "23/BE/Magazine", "23/BE/Météo"}},
        {Value{{"date", "2024-03-05"}, {"query", "JOURNAL"}}, {"21/BE/Le Journal"}},
        {Value{{"date", "2024-03-05"}, {"query", "decouverte"}},
         {"25/FR/Documentaire"}},  // the channel's name
        // a genre of "Sports", and any programme of a channel named for sport
        {Value{{"date", "2024-03-05"}, {"sports", "1"}}, {"23/BE/Magazine", "23/BE/Météo"}},
        {Value{{"date", "2024-03-06"}, {"sports", true}}, {"21/BE/Ligue 1 : Lyon – Marseille"}},
    };
    for (const auto& c : cases) EXPECT_EQ(rows(c.args), c.want) << jsonText(c.args);
    // Hidden and foreign channels are never fetched; the broken guide is left out silently.
    EXPECT_TRUE(guideRequests("24").empty());
    EXPECT_TRUE(guideRequests("22").empty());
    // Channel 26 was asked for, so its absence from the rows comes from its failing guide and not
    // from the country filter.
    EXPECT_FALSE(guideRequests("26").empty());
}

// A day that cannot be read has no programmes: nothing is asked of the provider for it.
TEST_F(DayProgrammesTest, DayThatIsNoDateIsAnsweredAtOnce) {
    // Signing in has already sent requests, which would spoil the check for an empty log.
    fake->ClearRequests();
    // The three cases are a date without zero padding, a day that does not exist and a plain word;
    // each gives an empty list, not an error.
    for (const char* day : {"2024-3-5", "2024-02-30", "demain"})
        EXPECT_EQ(call("programs", Value{{"date", day}}), Value::EmptyList()) << day;
    EXPECT_TRUE(fake->Requests("/prov/main").empty());
}

TEST_F(DayProgrammesTest, RowsCarryTheChannelObjectAndTheEvent) {
    const Value answer = call("programs", Value{{"date", "2024-03-06"}});
    ASSERT_EQ(answer.size(), 1u);
    const Value& row = answer.list()[0];
    EXPECT_EQ(Text(row["channel"]["name"]), "BE: RTL");
    EXPECT_EQ(Text(row["channel"]["kind"]), "live");
    // The id joins the provider's own id and the start in Unix seconds. The scenario's 00:30 is
    // Paris time, 23:30 UTC, which gives 1709681400; the end is 5400 seconds later, for 90
    // minutes. The scenario gives this event no genre, and the expected value is then two spaces,
    // not an empty string.
    EXPECT_EQ(row["event"], (Value{{"id", "late@1709681400"},
                                   {"start", Value(1709681400LL)},
                                   {"end", Value(1709686800LL)},
                                   {"title", "Ligue 1 : Lyon – Marseille"},
                                   {"plot", ""},
                                   {"replay", false},
                                   {"genre", "  "}}));
}

TEST_F(DayProgrammesTest, FourFetchesAtMostAndTheSecondCallFromTheCache) {
    // The delay keeps requests open long enough to overlap, so the highest number in flight means
    // something.
    fake->Control("guide-load", Value{{"latency_ms", 20}});
    const Value first = call("programs");  // today
    const Value load = fake->Report("guide-load/report");
    // The bound is an upper one: fewer parallel fetches also pass.
    EXPECT_LE(Num(load["max_in_flight"]), 4);
    // 60 French and Belgian generated channels and the four explicit ones that are not hidden or foreign
    EXPECT_EQ(Num(load["requests"]), 60 + 3 + 2);  // the broken guide asks twice
    EXPECT_GT(first.size(), 60u);

    // Cleared so that the log holds only what the second call sends.
    fake->ClearRequests();
    EXPECT_EQ(call("programs"), first);  // same rows in the same order
    // Only the broken guide is asked again: the panel's substitute for it is never cached.
    EXPECT_EQ(guideRequests(), (std::vector<std::string>{"26", "26"}));
}

TEST_F(DayProgrammesTest, GuideMethodAndTheLiveGuard) {
    const Value guide = call("guide", Value{{"kind", "live"}, {"id", "21"}});
    ASSERT_EQ(guide.size(), 2u);
    // 20:00 in Paris is 19:00 UTC, hence 1709665200 after the provider's id "a".
    EXPECT_EQ(Text(guide.list()[0]["id"]), "a@1709665200");
    EXPECT_EQ(failure("guide", Value{{"kind", "live"}, {"id", "2x"}}), "Identifiant de contenu invalide.");
    // Only the fact of failing is checked, not the message.
    EXPECT_NE(failure("guide", Value{{"id", "21"}}), "(none)");  // no section to check

    // The PIN and the protected section are set first, then the lock is applied; the refusals
    // below are expected in that locked state.
    call("parental.save", Value{{"pin", "1234"}, {"protected", ValueList{"live"}}});
    call("parental.lock");
    EXPECT_EQ(failure("guide", Value{{"kind", "live"}, {"id", "21"}}), "PIN_REQUIRED");
    EXPECT_EQ(failure("programs"), "PIN_REQUIRED");
    // The guard follows the kind in the request, not the channel: 21 is a live channel, but asked
    // for as a movie it is not refused. The programme list takes no kind and is still guarded as
    // live.
    EXPECT_EQ(failure("guide", Value{{"kind", "movie"}, {"id", "21"}}), "(none)");
}

}  // namespace
}  // namespace vornex::testing
