// Synchronisation of family records between two installations of the same account, through the
// fake panel's record store.
#include <gtest/gtest.h>

#include <future>
#include <set>
#include <thread>

#include "core/app/playback_fixture.hpp"
#include "core/base/settings.hpp"
#include "core/panel/experience_sync.hpp"
#include "core/store/family.hpp"

namespace vornex::testing {
namespace {

// Runs two Apps, each with its own book and folder, signed in to the same account on one fake
// panel, so a record written by one can reach the other only through a sync call. The tests edit
// preferences on either side or plant records in the panel's store, call sync, then compare both
// books, the stored records and the logged request bodies. Tests of overlapping work delay one
// answer, wait until its request is logged, and act before the answer arrives.
constexpr std::string_view kSyncRoute = "/api/client/experience/sync";

class SyncAgainstFake : public PlaybackAppTest {
protected:
    void SetUp() override {
        PlaybackAppTest::SetUp();
        if (IsSkipped()) return;
        otherBook = OpenBook(otherFolder / "accounts.dat", std::make_shared<TestProtector>());
        other = std::make_unique<App>(*otherBook, NewClient(fake->PanelURL()), nullptr);
        onOther("login", Value{{"server_id", "1"}, {"username", "alice"}, {"password", "pw"}});
    }
    // The second App is closed while the fake panel of the base fixture is still up. It is null
    // when SetUp was skipped.
    void TearDown() override {
        if (other) other->Close();
        PlaybackAppTest::TearDown();
    }

    Value onOther(std::string_view method, const Value& args = Value::EmptyMap()) {
        return other->Handle(Context::Background(), method, args);
    }
    Preferences otherPrefs() const { return otherBook->Profile(accountID)->prefs; }
    void changeOtherPrefs(const std::function<void(Preferences&)>& change) {
        otherBook->Change(Prefs(accountID, change));
    }
    // The bodies of the synchronisation requests received so far.
    std::vector<Value> syncBodies() const {
        std::vector<Value> bodies;
        for (const LoggedRequest& request : fake->Requests())
            if (request.Param("r") == kSyncRoute) bodies.push_back(ParseJSON(request.body));
        return bodies;
    }
    // Both devices must arrive at the same key to share a store. The account's profile has to
    // exist in the book, since the pointer is dereferenced unchecked.
    std::string syncKey() const { return SyncKey(LoadSettings().syncLabel, *book->Profile(accountID)); }
    // The server's record, as {revision, value}.
    Value stored(const std::string& key) const {
        return fake->Report("sync/store")["stores"][syncKey()]["records"][key];
    }
    // Covers from up to but not including from + count: 1 and 3 give movie:1 to movie:3 at 1000,
    // 2000 and 3000 ms.
    static void addResumes(Preferences& prefs, int from, int count) {
        for (int i = from; i < from + count; ++i)
            prefs.resumes["movie:" + std::to_string(i)] = Resume{.position = i * 1000, .length = 200000, .at = 1};
    }

    TempFolder otherFolder;
    // Members are destroyed in reverse order, so the App goes before the book it was built on, and
    // the book before the folder holding its file.
    std::unique_ptr<Book> otherBook;
    std::unique_ptr<App> other;
    const std::string principal = kPrincipalMemberID;
};

TEST_F(SyncAgainstFake, TwoDevicesShareFavouritesResumesAndMembers) {
    call("favorite", Value{{"kind", "movie"}, {"id", "501"}});
    changeOtherPrefs([](Preferences& p) { p.resumes["movie:502"] = Resume{.position = 42000, .length = 130000, .at = 5}; });
    EXPECT_EQ(call("sync"), (Value{{"ok", true}, {"profiles", 1}}));
    onOther("sync");
    // Three syncs are needed for a full round: the first sends the favourite, the other device's
    // fetches it and sends its resume, and this one brings that resume back.
    call("sync");
    EXPECT_EQ(prefs().resumes.at("movie:502").position, 42000);
    EXPECT_EQ(prefs().favorites.count("movie:501"), 1u);
    EXPECT_EQ(otherPrefs().favorites.at("movie:501").name, "Le Convoi");

    const Value created = call("family.create", Value{{"name", "Léa"}, {"pin", "1357"}});
    call("sync");
    EXPECT_EQ(Num(onOther("sync")["profiles"]), 2);
    const Value list = onOther("family.list");
    ASSERT_EQ(list["members"].size(), 2u);
    const Value& lea = list["members"][0];
    EXPECT_EQ(Text(lea["name"]), "Léa");
    EXPECT_TRUE(Flag(lea["pin"]));
    // The PIN set on the first device must also be enforced on the second: one wrong digit is
    // refused before the right PIN is accepted.
    EXPECT_THROW(onOther("family.select", Value{{"id", lea["id"]}, {"pin", "1358"}}), Error);
    EXPECT_EQ(Text(onOther("family.select", Value{{"id", lea["id"]}, {"pin", "1357"}})["active"]), Text(lea["id"]));
    // The first device stays on its own member: the active member is per device.
    EXPECT_EQ(Text(call("family.list")["active"]), principal);
}

TEST_F(SyncAgainstFake, TheFirstWriteOfARecordWinsAndTheOtherSideFollows) {
    call("sync");
    onOther("sync");
    changePrefs([](Preferences& p) { p.resumes["movie:501"] = Resume{.position = 1000, .length = 130000, .at = 1}; });
    call("sync");
    // Edited on the other device from the same, now outdated, revision.
    changeOtherPrefs([](Preferences& p) { p.resumes["movie:501"] = Resume{.position = 2000, .length = 130000, .at = 2}; });
    onOther("sync");
    // The later edit loses although its at is higher (2 against 1): what decides is which write
    // reached the server first, and the losing device takes over 1000.
    EXPECT_EQ(otherPrefs().resumes.at("movie:501").position, 1000);
    EXPECT_EQ(Num(stored("resume:" + principal + ":movie:501")["value"]["position"]), 1000);
    // Settled: neither side has anything more to send.
    fake->ClearRequests();
    call("sync");
    onOther("sync");
    for (const Value& body : syncBodies()) EXPECT_EQ(body["changes"].size(), 0u) << EncodeJSON(body);
}

TEST_F(SyncAgainstFake, PendingChangesGoTwentyFiveAtATimeOnTheLastClock) {
    call("sync");
    // The first sync must come before this line, because it is what gives the profile the family
    // state dereferenced here.
    const std::int64_t clock = prefs().family->clock;
    changePrefs([](Preferences& p) { addResumes(p, 1, 60); });
    fake->ClearRequests();
    call("sync");
    const std::vector<Value> bodies = syncBodies();
    ASSERT_EQ(bodies.size(), 3u);
    EXPECT_EQ(bodies[0]["changes"].size(), 25u);
    EXPECT_EQ(bodies[1]["changes"].size(), 25u);
    EXPECT_EQ(bodies[2]["changes"].size(), 10u);
    EXPECT_EQ(Num(bodies[0]["since"]), clock);
    // Each accepted record moves the clock on by one, so the second batch starts 25 later, the
    // third 50 later, and the next sync 60 later.
    EXPECT_EQ(Num(bodies[1]["since"]), clock + 25);
    EXPECT_EQ(Num(bodies[2]["since"]), clock + 50);
    std::set<std::string> mutations;
    for (const Value& body : bodies)
        for (const Value& change : body["changes"].list()) mutations.insert(Text(change["mutation"]));
    // Sixty distinct mutation ids for sixty changes show that no change was sent twice across the
    // batches.
    EXPECT_EQ(mutations.size(), 60u);

    // Nothing changed: one exchange, no change.
    fake->ClearRequests();
    call("sync");
    ASSERT_EQ(syncBodies().size(), 1u);
    EXPECT_EQ(syncBodies()[0]["changes"].size(), 0u);
    EXPECT_EQ(Num(syncBodies()[0]["since"]), clock + 60);
}

TEST_F(SyncAgainstFake, AnswersArePagedUntilTheServerHasNoMore) {
    call("sync");
    for (int i = 1; i <= 5; ++i)
        fake->Control("sync/record", Value{{"sync_key", syncKey()},
                                           {"key", "resume:" + principal + ":movie:" + std::to_string(i)},
                                           {"value", Value{{"position", i}, {"length", 10}, {"at", 1}}}});
    fake->Control("sync/page", Value{{"size", 2}});
    fake->ClearRequests();
    call("sync");
    // Five records in pages of two come as 2, 2 and 1, hence three requests within a single sync
    // call.
    EXPECT_EQ(syncBodies().size(), 3u);
    EXPECT_EQ(prefs().resumes.size(), 5u);
    EXPECT_EQ(prefs().resumes.at("movie:5").position, 5);
}

TEST_F(SyncAgainstFake, ALocalEditDuringAnExchangeSurvivesIt) {
    const std::string key = "resume:" + principal + ":movie:501";
    changePrefs([](Preferences& p) { p.resumes["movie:501"] = Resume{.position = 5000, .length = 130000, .at = 1}; });
    call("sync");
    // Puts a competing value on the server, so the delayed answer carries 1000 for the very record
    // that is edited locally while it is under way.
    fake->Control("sync/record", Value{{"sync_key", syncKey()}, {"key", key},
                                       {"value", Value{{"position", 1000}, {"length", 130000}, {"at", 2}}}});
    // The fault applies once, so only the first exchange is held for 1.5 s; later requests are
    // answered at normal speed.
    fake->AddFault(Value{{"match", Value{{"route", std::string(kSyncRoute)}}}, {"mode", "delay"}, {"delay_ms", 1500}, {"times", 1}});
    fake->ClearRequests();
    auto running = std::async(std::launch::async, [&] { return call("sync"); });
    while (syncBodies().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // The request has already left with the old state, so this 9000 can reach the server only
    // through the next sync.
    changePrefs([](Preferences& p) { p.resumes["movie:501"].position = 9000; });
    running.get();
    EXPECT_EQ(prefs().resumes.at("movie:501").position, 9000);
    call("sync");
    EXPECT_EQ(Num(stored(key)["value"]["position"]), 9000);
}

TEST_F(SyncAgainstFake, ASwitchOfAccountDuringASyncMergesNothing) {
    changePrefs([](Preferences& p) { addResumes(p, 1, 3); });
    fake->AddFault(Value{{"match", Value{{"route", std::string(kSyncRoute)}}}, {"mode", "delay"}, {"delay_ms", 1500}, {"times", 1}});
    fake->ClearRequests();
    // The error is returned as text through the future, so the cancellation can be compared below
    // instead of being thrown by get().
    auto running = std::async(std::launch::async, [&] { return failure("sync"); });
    while (syncBodies().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const std::string bob = Text(login("1", "bob", "pw")["active"]);
    EXPECT_EQ(running.get(), "context canceled");
    // Alice had never synced in this test, so family state on either profile could only have come
    // from the cancelled exchange.
    EXPECT_FALSE(book->Profile(bob)->prefs.family);
    EXPECT_FALSE(book->Profile(accountID)->prefs.family) << "nothing of the answer was merged";
}

}  // namespace
}  // namespace vornex::testing
