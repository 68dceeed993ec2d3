/*
 * Runs a PresenceReporter against a fake panel and checks the reports that arrive there. The
 * fixture wires a client, a network probe and an identity file into the reporter, which asks for
 * the current session through a callback; open() and close() change that session under a mutex.
 * Tests expecting reports poll what the fake has recorded, then call Stop and inspect the list.
 * The identity file carries the sequence number from one reporter to the next, so several tests
 * also read it directly.
 */
#include "core/panel/presence_reporter.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <mutex>
#include <thread>

#include "core/panel/identity_file.hpp"
#include "core/support/test_protector.hpp"
#include "support/fake_services.hpp"
#include "support/owner_only.hpp"
#include "support/temp_folder.hpp"

namespace vornex {
namespace {

using namespace std::chrono_literals;
using testing::FakeServices;
using testing::TempFolder;
using testing::TestProtector;

// Both ranges share a URL and differ by token, so accounts on servers "1" and "2" can be told
// apart. The outside address is the one expected later as ipv4.
constexpr std::string_view kScenario = R"({
  "ranges": [{"id": "1", "name": "Gamme", "connection": {"url": "{base}/prov/main", "client_token": "tok"}},
             {"id": "2", "name": "Autre", "connection": {"url": "{base}/prov/main", "client_token": "tok2"}}],
  "outside": {"ip": "203.0.113.7"}
})";

// The server and token are meant to match a range in kScenario: "1" with "tok", "2" with "tok2".
// An empty token gives an account that must not be reported.
Profile account(const std::string& user, const std::string& token, const std::string& server = "1") {
    Profile profile;
    profile.id = user;
    profile.username = user;
    profile.config.serverID = server;
    profile.config.clientToken = token;
    return profile;
}

// Short timings so that a test sees several reports in well under a second.
PresenceTimings quick() {
    PresenceTimings timings;
    timings.interval = 20ms;
    // Three reports 150 ms apart span about 300 ms, far within the limit of waitForReports.
    timings.reportEvery = 150ms;
    return timings;
}

class PresenceAgainstFake : public ::testing::Test {
protected:
    void SetUp() override {
        VORNEX_REQUIRE_FAKE_SERVICES();
        fake = std::make_unique<FakeServices>(kScenario);
        client = NewClient(fake->PanelURL());
        Settings settings;
        // Pointing the lookup at the fake keeps it local and lets a test count the requests.
        settings.ipEchoURL = fake->Base() + "/ip-echo";
        settings.directoryURL = fake->Base();
        network = NewNetworkProbe(settings);
    }

    // `sealing` replaces only the protector the reporter itself uses; the identity is still loaded
    // with the fixture's one, so both need the same key. The callbacks capture the fixture, so the
    // reporter must be destroyed before it.
    std::unique_ptr<PresenceReporter> start(PresenceTimings timings = quick(),
                                            std::shared_ptr<TestProtector> sealing = nullptr) {
        PresenceSources sources{
            .client = client,
            .network = network,
            .protector = sealing ? sealing : protector,
            .file = file,
            .identity = [this] { return LoadOrCreateIdentity(file, *protector); },
            .currentSession = [this] {
                // The lock covers the copy of the shared pointer; the caller's copy then keeps the
                // session alive even if the test replaces it meanwhile.
                std::lock_guard lock(mu);
                return session;
            },
        };
        return std::make_unique<PresenceReporter>(sources, "salon", "Debian 12 · Linux 6.1 · x86_64", timings);
    }

    void open(const Profile& profile) {
        // Built before taking the lock, so the reporter's callback never waits for a session to be
        // constructed.
        auto next = std::make_shared<Session>(client, profile, Context());
        std::lock_guard lock(mu);
        session = std::move(next);
    }
    void close() {
        std::lock_guard lock(mu);
        session.reset();
    }

    // Each call asks the fake again, so tests that index the list several times keep one copy in a
    // local.
    Value reports() const { return fake->Report("presence")["reports"]; }
    // Waits until the fake holds `count` reports; false after a few seconds.
    bool waitForReports(std::size_t count) const {
        // 500 rounds of 10 ms make about five seconds, plus the time of the queries.
        for (int i = 0; i < 500; ++i) {
            if (reports().size() >= count) return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }
    // Gaps are allowed but repeats are not: 1, 2, 4 passes and 1, 2, 2 fails. A list with fewer
    // than two reports passes without a check.
    static void expectIncreasing(const Value& list) {
        for (std::size_t i = 1; i < list.size(); ++i)
            EXPECT_GT(Num(list[i]["sequence"]), Num(list[i - 1]["sequence"])) << EncodeJSON(list);
    }

    // Declaration order matters here: file is initialized from folder, and protector from key.
    TempFolder folder;
    std::filesystem::path file = folder / "presence.dat";
    // Kept apart from the protector so that a test can make a second one that opens the same file.
    const std::string key = RandomBytes(32);
    std::shared_ptr<TestProtector> protector = std::make_shared<TestProtector>(key);
    std::unique_ptr<FakeServices> fake;
    std::shared_ptr<Client> client;
    std::shared_ptr<NetworkProbe> network;
    // Guards session, which the test changes while a reporter may be reading it.
    std::mutex mu;
    std::shared_ptr<Session> session;
};

TEST_F(PresenceAgainstFake, ReportsActiveEveryPeriodThenOfflineWhenStopped) {
    open(account("alice", "tok"));
    auto reporter = start();
    ASSERT_TRUE(waitForReports(3));
    reporter->Stop();

    const Value list = reports();
    // Read after Stop, so the file already holds the number of the final report.
    const PresenceIdentity stored = ReadIdentity(file, *protector).identity;
    // The three awaited reports plus the final "offline"; another periodic one may have slipped in
    // before Stop.
    ASSERT_GE(list.size(), 4u);
    // A new identity starts at 0 and the number is raised before sending, so the first report
    // carries 1.
    EXPECT_EQ(Num(list[0]["sequence"]), 1);
    expectIncreasing(list);
    // Stops one short of the end, because the last report is the "offline" checked below.
    for (std::size_t i = 0; i + 1 < list.size(); ++i) EXPECT_EQ(Text(list[i]["status"]), "active");
    const Value& last = list[list.size() - 1];
    EXPECT_EQ(Text(last["status"]), "offline");
    EXPECT_EQ(Num(last["sequence"]), stored.Sequence);  // saved before it was sent
    EXPECT_EQ(Text(last["installation_id"]), stored.ID);
    EXPECT_EQ(Text(last["installation_key"]), stored.Key);
    EXPECT_EQ(Text(last["username"]), "alice");
    EXPECT_EQ(Text(last["client_token"]), "tok");
    EXPECT_EQ(Text(last["device"]), "salon");
    EXPECT_EQ(Text(last["os"]), "Debian 12 · Linux 6.1 · x86_64");
    // The platform does not follow the os text, which names Debian here.
    EXPECT_EQ(Text(last["platform"]), "windows");
    EXPECT_EQ(Text(last["version"]), "1.0.0");
    EXPECT_EQ(Text(last["ipv4"]), "203.0.113.7");
    // The scenario supplies only an IPv4 address.
    EXPECT_EQ(Text(last["ipv6"]), "");
    // The addresses are looked up once, not at every report.
    EXPECT_EQ(fake->Requests("/ip-echo").size(), 1u);

    EXPECT_TRUE(testing::OwnerOnly(file)) << file;
}

TEST_F(PresenceAgainstFake, SequencesKeepRisingAcrossARestart) {
    open(account("alice", "tok"));
    auto first = start();
    ASSERT_TRUE(waitForReports(2));
    first->Stop();
    // Taken after Stop, so it includes the first reporter's "offline" and the wait below counts
    // only reports of the second.
    const std::size_t before = reports().size();
    auto second = start();
    ASSERT_TRUE(waitForReports(before + 2));
    second->Stop();
    expectIncreasing(reports());  // the fake also refuses a sequence it has seen (409)
}

TEST_F(PresenceAgainstFake, AProgramKilledWhileReportingNeverReusesItsNumber) {
    open(account("alice", "tok"));
    // The panel holds the first report: the program is "killed" with it in flight.
    fake->AddFault(Value{{"match", Value{{"route", "/api/client/presence"}}}, {"mode", "hang"}, {"times", 1}});
    // A separate protector with the same key: it can be made to fail later without stopping the
    // next reporter from saving.
    auto killedSealing = std::make_shared<TestProtector>(key);
    auto killed = start(quick(), killedSealing);
    std::int64_t inFlight = 0;
    // Polls the raw requests, because a report left hanging is not in reports().
    for (int i = 0; i < 500 && inFlight == 0; ++i) {
        for (const auto& request : fake->Requests())
            if (request.Param("r") == "/api/client/presence") inFlight = Num(ParseJSON(request.body)["sequence"]);
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_EQ(inFlight, 1);
    // The number is on disk while its report is still unanswered; this is what makes the next run
    // start above it.
    EXPECT_EQ(ReadIdentity(file, *protector).identity.Sequence, 1);
    // A dead program saves and sends nothing more.
    killedSealing->failProtect = true;

    // The next run starts from the file while the old report is still out.
    auto next = start();
    ASSERT_TRUE(waitForReports(1));
    next->Stop();
    // The first listed report comes from the new run: with 1 stored, its number must be at least
    // 2.
    EXPECT_GT(Num(reports()[0]["sequence"]), inFlight);
    // Stopped only now, so the old reporter overlaps the new one; with sealing failing, it can
    // save no number and so sends no "offline".
    killed->Stop();
    expectIncreasing(reports());
}

TEST_F(PresenceAgainstFake, SaysOfflineForTheOldAccountWhenAnotherOpens) {
    open(account("alice", "tok"));
    auto reporter = start();
    ASSERT_TRUE(waitForReports(1));
    open(account("bob", "tok2", "2"));
    ASSERT_TRUE(waitForReports(3));
    close();
    ASSERT_TRUE(waitForReports(4));
    reporter->Stop();

    std::vector<std::string> seen;
    const Value list = reports();
    for (const Value& report : list.list()) {
        const std::string entry = Text(report["username"]) + " " + Text(report["status"]);
        // Timing decides how many "active" reports arrive, so runs of equal entries collapse:
        // active, active, offline becomes active, offline.
        if (seen.empty() || seen.back() != entry) seen.push_back(entry);
    }
    const std::vector<std::string> expected{"alice active", "alice offline", "bob active", "bob offline"};
    EXPECT_EQ(seen, expected);
    expectIncreasing(reports());
}

TEST_F(PresenceAgainstFake, NothingIsReportedWithoutAnOpenAccountOrItsToken) {
    auto reporter = start();
    // Longer than the 150 ms period, so a report would have been due by now. This first wait has
    // no session; the second has one without a token.
    std::this_thread::sleep_for(200ms);
    open(account("alice", ""));
    std::this_thread::sleep_for(200ms);
    reporter->Stop();
    EXPECT_TRUE(reports().list().empty());
    // A report never sent does not move the sequence.
    EXPECT_EQ(ReadIdentity(file, *protector).identity.Sequence, 0);
}

TEST_F(PresenceAgainstFake, StoppingWithASilentPanelStillEnds) {
    open(account("alice", "tok"));
    PresenceTimings timings = quick();
    timings.reportTimeout = 300ms;
    auto reporter = start(timings);
    // One report must get through before the fault is set, so that the hang meets a reporter
    // already known to the panel.
    ASSERT_TRUE(waitForReports(1));
    fake->AddFault(Value{{"match", Value{{"route", "/api/client/presence"}}}, {"mode", "hang"}});
    // The final "offline" has its own deadline: Stop returns although the panel never answers.
    reporter->Stop();
    // Looks at requests instead of reports, since the fake records the "offline" on arrival even
    // though it never answers it.
    const auto requests = fake->Requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(Text(ParseJSON(requests.back().body)["status"]), "offline");
}

TEST_F(PresenceAgainstFake, StoppingWhileAnOfflineIsInFlightLetsItArrive) {
    open(account("alice", "tok"));
    PresenceTimings timings = quick();
    // Leaves ample room for the 600 ms delay below; a limit of 300 ms would cut the report off.
    timings.reportTimeout = 3s;
    auto reporter = start(timings);
    ASSERT_TRUE(waitForReports(1));
    fake->AddFault(
        Value{{"match", Value{{"route", "/api/client/presence"}}}, {"mode", "delay"}, {"delay_ms", 600}});
    // Emptied so that the loop below reacts only to a request sent from here on.
    fake->ClearRequests();
    close();  // the reporter says "offline" for alice at its next wake; the panel takes 600 ms
    // Stop has to be called while the delayed request is out, hence the wait for its arrival and
    // not for its answer.
    for (int i = 0; i < 300 && fake->Requests().empty(); ++i) std::this_thread::sleep_for(10ms);
    ASSERT_FALSE(fake->Requests().empty());
    reporter->Stop();
    const Value list = reports();
    ASSERT_FALSE(list.list().empty());
    EXPECT_EQ(Text(list[list.size() - 1]["status"]), "offline");
    // The session is already gone, so the report must still carry the details of the account it
    // was about.
    EXPECT_EQ(Text(list[list.size() - 1]["username"]), "alice");
}

TEST_F(PresenceAgainstFake, AReportWhoseNumberCannotBeSavedIsNotSent) {
    open(account("alice", "tok"));
    // Creates the file while sealing still works, so the failure set next hits the saving of a
    // number and not the creation of the identity.
    LoadOrCreateIdentity(file, *protector);
    protector->failProtect = true;
    auto reporter = start();
    std::this_thread::sleep_for(200ms);
    reporter->Stop();
    EXPECT_TRUE(reports().list().empty());
}

TEST_F(PresenceAgainstFake, AnUnreadableIdentityFileTurnsPresenceOff) {
    // An ofstream does not create missing folders.
    std::filesystem::create_directories(folder.path());
    {
        std::ofstream damaged(file, std::ios::binary);
        damaged << "not protected";
    }
    // The identity in use may be a new one; the reporter trusts only the file and stays quiet.
    open(account("alice", "tok"));
    // Assembled by hand because the identity callback in start() would call LoadOrCreateIdentity
    // and replace the damaged file with a usable one.
    PresenceSources sources{.client = client,
                            .network = network,
                            .protector = protector,
                            .file = file,
                            .identity = [] { return PresenceIdentity{std::string(32, 'a'), std::string(64, 'b'), 0}; },
                            .currentSession = [this] {
                                std::lock_guard lock(mu);
                                return session;
                            }};
    PresenceReporter reporter(sources, "salon", "Linux", quick());
    // Covers more than one 150 ms period, so the empty list is not merely a report that was not
    // yet due.
    std::this_thread::sleep_for(200ms);
    reporter.Stop();
    EXPECT_TRUE(reports().list().empty());
}

}  // namespace
}  // namespace vornex
