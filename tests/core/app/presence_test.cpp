// The installation identity and the presence reporter as the application runs them.
#include <gtest/gtest.h>

#include <thread>

#include "core/app/playback_fixture.hpp"
#include "core/panel/identity_file.hpp"
#include "core/panel/presence_reporter.hpp"

namespace vornex::testing {
namespace {

using namespace std::chrono_literals;
using Presence = PlaybackAppTest;

// Checks the installation identity and the presence reporter through a running App. The first test
// compares the identity file kept beside the book with what a request sends and with what a second
// App on the same book loads. The second lets the reporter run on shortened timings, then reads
// the fake panel's log before and after Close.
TEST_F(Presence, OptionsCarryTheStoredInstallationId) {
    call("options");
    const PresenceIdentity stored = ReadIdentity(PresenceFile(book->path()), *book->protector()).identity;
    ASSERT_EQ(stored.ID.size(), 32u);
    const auto requests = fake->Requests();
    ASSERT_FALSE(requests.empty());
    const Value body = ParseJSON(requests.back().body);
    EXPECT_EQ(Text(body["installation_id"]), stored.ID);
    EXPECT_FALSE(body.contains("installation_key"));
    // The next start of the program is the same installation.
    App restarted(*book, NewClient(fake->PanelURL()), nullptr);
    EXPECT_EQ(restarted.identity().ID, stored.ID);
}

TEST_F(Presence, CloseEndsTheReporterWithOfflineForTheOpenAccount) {
    AppTimings timings = shiftedClock();
    // Short periods let two reports arrive well within the 5 s (500 × 10 ms) that the loop below
    // waits.
    timings.presence.interval = 20ms;
    timings.presence.reportEvery = 150ms;
    host.Device = "salon";
    host.System = "Linux 6.1 · x86_64";
    rebuild(std::move(timings));
    Value reports;
    for (int i = 0; i < 500 && reports.size() < 2; ++i) {
        std::this_thread::sleep_for(10ms);
        reports = fake->Report("presence")["reports"];
    }
    ASSERT_GE(reports.size(), 2u);
    EXPECT_EQ(Text(reports[0]["status"]), "active");
    EXPECT_EQ(Text(reports[0]["installation_id"]), app->identity().ID);
    app->Close();
    // Read straight after Close without polling, so the offline report must have arrived by the
    // time Close returns.
    reports = fake->Report("presence")["reports"];
    EXPECT_EQ(Text(reports[reports.size() - 1]["status"]), "offline");
    EXPECT_EQ(Text(reports[reports.size() - 1]["username"]), "alice");
}

}  // namespace
}  // namespace vornex::testing
