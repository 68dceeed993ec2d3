/*
 * Checks how the panel's experience answer changes the App, then how reminders are saved, listed
 * and fired. Tests set the answer on the fake, call "experience" to fetch it, and look for the
 * effect in later catalog, metadata or playback calls. New corrections and playback policy replace
 * the old ones whole, while a new revision only empties cached details. Reminder tests take the
 * real time as their base and move the App's clock with clockShift instead of waiting.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "core/app/catalog_fixture.hpp"
#include "core/app/playback_fixture.hpp"

namespace vornex {
namespace {

using ExperienceMethods = testing::CatalogAppTest;
using ExperiencePlayback = testing::PlaybackAppTest;
using ReminderMethods = testing::CatalogAppTest;

// Counts the provider requests for one action, which shows whether an answer came from the cache:
// an unchanged count means nothing was fetched.
std::size_t providerCalls(const testing::FakeServices& fake, std::string_view action) {
    std::size_t count = 0;
    for (const auto& request : fake.Requests("/prov/main/player_api.php"))
        if (request.Param("action") == std::string(action)) ++count;
    return count;
}

// A listed item or one of its versions.
const Value* movie(const Value& list, std::string_view id) {
    // Versions of a film can be nested under one listed item, so both levels are searched. The
    // pointer leads into the list passed in and is good only while the caller keeps that list
    // unchanged.
    for (const Value& item : list["items"].list()) {
        if (Text(item["id"]) == id) return &item;
        if (item["versions"].isList())
            for (const Value& version : item["versions"].list())
                if (Text(version["id"]) == id) return &version;
    }
    // Null means the id isn't listed. Callers must make sure of a match before they read through
    // the pointer.
    return nullptr;
}

TEST_F(ExperienceMethods, TheAnswerIsPassedOnAndTheRequestNamesTheInstallation) {
    fake->Control(
        "experience",
        Value{{"messages", ValueList{Value{{"id", "m1"}, {"title", "Info"}, {"body", "Bonjour"}}}}});
    const Value answer = call("experience");
    EXPECT_EQ(Text(answer["messages"][0]["body"]), "Bonjour");
    EXPECT_FALSE(Flag(answer["maintenance"]["active"]));

    const auto requests = fake->Requests("/VORNEX");
    // Refers into the named copy above, which has to stay alive while the entry is read.
    const testing::LoggedRequest& sent = requests.back();
    EXPECT_EQ(sent.Param("r"), "/api/client/experience");
    EXPECT_EQ(sent.Header("X-VORNEX-Session"), "tok");
    const Value body = ParseJSON(sent.body);
    // Compared with the App's own identity, so the panel is told the id and key this installation
    // really uses.
    EXPECT_EQ(Text(body["installation_id"]), app->identity().ID);
    EXPECT_EQ(Text(body["installation_key"]), app->identity().Key);
    EXPECT_EQ(Text(body["platform"]), "windows");
    EXPECT_EQ(Text(body["username"]), "alice");
}

TEST_F(ExperienceMethods, CorrectionsAreReplacedWholeByEachAnswer) {
    fake->Control(
        "experience",
        Value{
            {"corrections",
             ValueList{Value{{"kind", "movie"}, {"media_id", "20"}, {"year", "1990"}},
                       Value{{"kind", "movie"}, {"media_id", "20"}, {"year", "1999"}},  // the later one wins
                       Value{{"kind", "movie"}, {"media_id", "21"}, {"year", "2001"}}, "not an object"}}});
    call("experience");
    Value list = call("catalog", Value{{"kind", "movie"}});
    // Stops here if a film is missing, because the lines below read through the pointers
    // unchecked.
    ASSERT_TRUE(movie(list, "20") && movie(list, "21"));
    EXPECT_EQ(Text((*movie(list, "20"))["year"]), "1999");
    EXPECT_EQ(Text((*movie(list, "21"))["year"]), "2001");

    fake->Control(
        "experience",
        Value{{"corrections", ValueList{Value{{"kind", "movie"}, {"media_id", "21"}, {"year", "2002"}}}}});
    call("experience");
    // Fetched again because corrections show up in a new catalog answer, not in the one already
    // held.
    list = call("catalog", Value{{"kind", "movie"}});
    EXPECT_EQ(Text((*movie(list, "20"))["year"]), "") << "a correction the panel dropped is gone";
    EXPECT_EQ(Text((*movie(list, "21"))["year"]), "2002");
}

TEST_F(ExperienceMethods, ANewMetadataRevisionEmptiesOnlyTheDetails) {
    call("catalog", Value{{"kind", "movie"}});
    call("metadata", Value{{"kind", "movie"}, {"id", "20"}});
    // The repeated call is deliberate: only a second request for the same film can show that
    // details are cached.
    call("metadata", Value{{"kind", "movie"}, {"id", "20"}});
    ASSERT_EQ(providerCalls(*fake, "get_vod_info"), 1u) << "details are cached";
    // Remembered so the end of the test can show that no revision made the App load the lists
    // again.
    const std::size_t lists = providerCalls(*fake, "get_vod_streams");

    fake->Control("experience", Value{{"metadata_revision", "r1"}});
    call("experience");
    call("metadata", Value{{"kind", "movie"}, {"id", "20"}});
    EXPECT_EQ(providerCalls(*fake, "get_vod_info"), 2u) << "the first revision empties the details";

    // Repeats r1, which must not count as new. The empty revision that follows must not empty the
    // details either.
    call("experience");
    fake->Control("experience", Value{{"metadata_revision", ""}});
    call("experience");
    call("metadata", Value{{"kind", "movie"}, {"id", "20"}});
    EXPECT_EQ(providerCalls(*fake, "get_vod_info"), 2u) << "the same revision, or none, keeps them";

    fake->Control("experience", Value{{"metadata_revision", "r2"}});
    call("experience");
    call("metadata", Value{{"kind", "movie"}, {"id", "20"}});
    // Asks for the list again after two new revisions. The count compared below stays the same
    // only if the list was kept.
    call("catalog", Value{{"kind", "movie"}});
    EXPECT_EQ(providerCalls(*fake, "get_vod_info"), 3u);
    EXPECT_EQ(providerCalls(*fake, "get_vod_streams"), lists) << "the lists stay";
}

// Only certain values are accepted, so 750 is refused although it lies between the valid 0 and
// 1500. A refused value leaves the stored preference alone.
TEST_F(ExperienceMethods, BufferChoicesAreTheListedOnes) {
    EXPECT_EQ(failure("buffer.save", Value{{"buffer_ms", 750}}), "Mémoire tampon invalide.");
    EXPECT_EQ(failure("buffer.save", Value{{"buffer_ms", -500}}), "Mémoire tampon invalide.");
    EXPECT_EQ(prefs().bufferMS, 0);
    // The value arrives as text and is stored and returned as a number.
    EXPECT_EQ(EncodeJSON(call("buffer.save", Value{{"buffer_ms", "20000"}})), R"({"buffer_ms":20000})");
    EXPECT_EQ(prefs().bufferMS, 20000);
    // Zero is a valid choice and means the account has none of its own, which leaves the buffer to
    // the panel's policy or the default.
    EXPECT_EQ(EncodeJSON(call("buffer.save", Value{{"buffer_ms", 0}})), R"({"buffer_ms":0})");
    EXPECT_EQ(prefs().bufferMS, 0);
}

// The buffer is chosen in three steps: the account's own value, then the panel's, then 3000. Here
// that gives 10000, then 1500, then 3000.
TEST_F(ExperiencePlayback, ThePanelPolicyAppliesUntilTheAccountChoosesABuffer) {
    fake->Control("experience", Value{{"technical", Value{{"buffer_ms", 10000}, {"hardware", false}}}});
    call("experience");
    playMovie("501", "no");
    EXPECT_EQ(player->LastPlay().BufferMS, 10000);
    EXPECT_TRUE(player->LastPlay().Compatibility) << "the panel turned hardware decoding off";

    call("buffer.save", Value{{"buffer_ms", 1500}});
    playMovie("501", "no");
    EXPECT_EQ(player->LastPlay().BufferMS, 1500);

    // A policy without keys replaces the previous one whole.
    fake->Control("experience", Value{{"technical", Value::EmptyMap()}});
    call("experience");
    // Takes back the account's own 1500. Otherwise it would still win and hide whether the panel's
    // 10000 had been dropped.
    call("buffer.save", Value{{"buffer_ms", 0}});
    playMovie("501", "no");
    EXPECT_EQ(player->LastPlay().BufferMS, 3000);
    EXPECT_FALSE(player->LastPlay().Compatibility);
}

// The panel's policy belongs to the account it answered for: the next account plays by its own.
TEST_F(ExperiencePlayback, ThePolicyOfOneAccountDoesNotFollowTheNext) {
    fake->Control("experience", Value{{"technical", Value{{"buffer_ms", 10000}, {"hardware", false}}}});
    call("experience");
    // Bob signs in without an "experience" call of his own, so a buffer of 10000 here could only
    // be left over from alice.
    login("1", "bob", "pw");
    call("catalog", Value{{"kind", "movie"}});
    playMovie("501", "no");
    EXPECT_EQ(player->LastPlay().BufferMS, 3000);
    EXPECT_FALSE(player->LastPlay().Compatibility);
}

// ---- Reminders ----

std::int64_t nowSeconds() {
    // Real time in whole seconds, without clockShift. Tests fix a start time first and then shift
    // the App's clock relative to it.
    return std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
}

// Builds the arguments as the page sends them, for a programme of 1800 seconds. The channel name
// is deliberately not the catalogue's, and minutes is how long before the start the reminder
// fires.
Value reminderArgs(std::string_view channel, std::int64_t start, std::int64_t minutes = 0) {
    return Value{{"channel", Value{{"id", channel}, {"name", "from the page"}}},
                 {"event", Value{{"title", "Journal"}, {"start", start}, {"end", start + 1800}}},
                 {"minutes", minutes}};
}

TEST_F(ReminderMethods, AReminderIsSavedListedDueOnceAndGoneAfterItsProgramme) {
    call("catalog", Value{{"kind", "live"}});
    const std::int64_t start = nowSeconds() + 3600;
    const Value saved = call("reminders.save", reminderArgs("10", start, 10));
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(Text(saved[0]["channel"]["name"]), "Canal+") << "the catalogue's name, not the page's";
    // Ten minutes of notice put the reminder 600 seconds before the start.
    EXPECT_EQ(Num(saved[0]["at"]), start - 600);
    EXPECT_EQ(EncodeJSON(call("reminders.list")), EncodeJSON(saved));

    EXPECT_EQ(call("reminders.due").size(), 0u);
    // The start is 3600 seconds away and the reminder 600 earlier, so a shift of 3000 just reaches
    // it.
    clockShift = std::chrono::seconds(3000);
    const Value due = call("reminders.due");
    ASSERT_EQ(due.size(), 1u);
    EXPECT_EQ(Text(due[0]["id"]), Text(saved[0]["id"]));
    // Asking marks the reminder as fired, so the same one isn't handed out again.
    EXPECT_EQ(call("reminders.due").size(), 0u);
    EXPECT_TRUE(Flag(prefs().reminders.at(0)["fired"]));

    // A shift of 5400 seconds reaches the end of the programme, which is when the reminder is
    // removed, and not at its start.
    clockShift = std::chrono::seconds(3600 + 1800);
    EXPECT_EQ(call("reminders.list").size(), 0u);
    EXPECT_TRUE(prefs().reminders.empty()) << "the pruned list is stored";
}

TEST_F(ReminderMethods, OnlyAVisibleChannelOfTheCatalogueGetsAReminder) {
    call("catalog", Value{{"kind", "live"}});
    const std::int64_t start = nowSeconds() + 3600;
    EXPECT_EQ(failure("reminders.save", reminderArgs("99", start)), "Choisissez un programme à venir.");
    EXPECT_EQ(failure("reminders.save", reminderArgs("10", nowSeconds() - 60)),
              "Choisissez un programme à venir.");
    // Once "live:2" is hidden, channel 12 is refused like an unknown one.
    changePrefs([](Preferences& p) { p.hidden["live:2"] = true; });
    EXPECT_EQ(failure("reminders.save", reminderArgs("12", start)), "Choisissez un programme à venir.");
    EXPECT_TRUE(prefs().reminders.empty());

    call("reminders.save", reminderArgs("10", start));
    call("reminders.save", reminderArgs("11", start));
    // A reminder's id is the channel id and the start time joined by a colon, so one channel can
    // have several reminders.
    const Value left = call("reminders.delete", Value{{"id", "10:" + std::to_string(start)}});
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(Text(left[0]["channel"]["id"]), "11");
}

TEST_F(ReminderMethods, CallsAtTheSameTimeLoseNoReminderAndFireNoneTwice) {
    call("catalog", Value{{"kind", "live"}});
    const std::int64_t start = nowSeconds() + 3600;
    std::vector<std::thread> savers;
    // Starts lie one minute apart to give eight different ids. The number is captured by value
    // because the loop changes it while threads are running.
    for (int n = 0; n < 8; ++n)
        savers.emplace_back([&, n] { call("reminders.save", reminderArgs("10", start + n * 60)); });
    for (auto& saver : savers) saver.join();
    ASSERT_EQ(call("reminders.list").size(), 8u);

    // The shift of 4080 seconds passes the last start, 420 seconds after the first, but not the
    // first programme's end at 5400. All eight are therefore due and none has been removed yet.
    clockShift = std::chrono::seconds(3600 + 8 * 60);
    // Four threads add to the total at once, so it has to be atomic.
    std::atomic<std::size_t> fired{0};
    std::vector<std::thread> checkers;
    for (int n = 0; n < 4; ++n) checkers.emplace_back([&] { fired += call("reminders.due").size(); });
    for (auto& checker : checkers) checker.join();
    // Fewer than eight would mean a lost reminder, and more would mean one handed to two callers.
    EXPECT_EQ(fired.load(), 8u);
}

}  // namespace
}  // namespace vornex
