// A process merging synchronisation answers into the vault is killed at random moments: the vault
// must always open, holding the last merge that completed or the one under way, never a mix.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <thread>

#include "core/store/book.hpp"
#include "core/store/family.hpp"
#include "core/store/family_records.hpp"
#include "core/support/test_protector.hpp"
#include "support/temp_folder.hpp"

namespace vornex {
namespace {

using testing::TempFolder;
using testing::TestProtector;

// The rounds share one vault, so each later kill hits a file that already holds the merges of the
// earlier rounds.
constexpr int kKills = 12;

// The answer of exchange `n`: one more resume point of the principal, and the clock n.
Value answer(std::int64_t n) {
    // The key is new for each n, so a merge adds exactly one resume point and one baseline entry.
    // After merges 1 to 3, the clock and both sizes are 3, which is what the test compares.
    const std::string key = "resume:" + kPrincipalMemberID + ":movie:" + std::to_string(n);
    return Value{{"records", ValueList{Value{{"key", key},
                                             {"revision", n},
                                             {"value", Value{{"position", n}, {"length", 1}, {"at", 1}}}}}},
                 {"clock", n}};
}

// Runs in the forked child and must not return, or the child would carry on with the parent's
// test. The exit codes 2 (exception) and 3 (failed report) reach the parent as a normal exit,
// which it rejects.
[[noreturn]] void mergeForever(const std::filesystem::path& path, const std::string& key, int report) {
    try {
        auto book = OpenBook(path, std::make_shared<TestProtector>(key));
        Preferences saved = book->Profile("acc")->prefs;
        // Continues from the stored clock: a vault left at 7 goes on with 8, and one without a
        // family starts at 1.
        for (std::int64_t next = saved.family ? saved.family->clock + 1 : 1;; ++next) {
            Preferences before = book->Profile("acc")->prefs;
            const SyncTexts snapshot = CanonicalTexts(familyRecords(before));
            book->Change(
                Prefs("acc", [&](Preferences& prefs) { MergeSyncAnswer(prefs, answer(next), snapshot); }));
            // Reported only once Change has returned, so a number in the pipe stands for a
            // finished merge.
            if (::write(report, &next, sizeof next) != sizeof next) _exit(3);
        }
    } catch (...) {
        _exit(2);
    }
}

TEST(FamilyMergeCrash, KilledMergeLeavesTheOldOrTheNewState) {
    TempFolder folder;
    const auto path = folder / "accounts.dat";
    const std::string key = RandomBytes(32);
    auto protector = std::make_shared<TestProtector>(key);
    OpenBook(path, protector)->Change([](Vault& vault) {
        Profile account;
        account.id = "acc";
        account.prefs.favorites["movie:0"] = Media{.id = "0", .name = "Zéro", .kind = "movie"};
        vault.profiles = {account};
    });

    std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<int> delayMicroseconds(0, 30000);
    for (int round = 0; round < kKills; ++round) {
        int pipeEnds[2];
        ASSERT_EQ(::pipe(pipeEnds), 0);
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(pipeEnds[0]);
            mergeForever(path, key, pipeEnds[1]);
        }
        ::close(pipeEnds[1]);
        std::int64_t reported = 0;
        // Blocks until the first merge is reported, so the random delay starts with a family
        // already stored. A child that ends early gives end of file and leaves 0.
        if (::read(pipeEnds[0], &reported, sizeof reported) != sizeof reported) reported = 0;
        std::this_thread::sleep_for(std::chrono::microseconds(delayMicroseconds(random)));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the merger stopped by itself, status " << status;
        // The child is dead and the parent closed its own write end, so this drains the remaining
        // reports and then meets end of file instead of blocking.
        for (std::int64_t value = 0; ::read(pipeEnds[0], &value, sizeof value) == sizeof value;)
            reported = value;
        ::close(pipeEnds[0]);

        const Preferences prefs = OpenBook(path, protector)->Profile("acc")->prefs;
        ASSERT_TRUE(prefs.family);
        const std::int64_t clock = prefs.family->clock;
        // A kill between storing and reporting leaves the clock one ahead: with 5 reported, 5 and
        // 6 are both valid, while 4 would be a lost merge.
        EXPECT_TRUE(clock == reported || clock == reported + 1) << "round " << round;
        // Every merge is whole: its clock, its record and its baseline together.
        EXPECT_EQ(static_cast<std::int64_t>(prefs.resumes.size()), clock);
        EXPECT_EQ(static_cast<std::int64_t>(prefs.family->baseline.size()), clock);
        EXPECT_EQ(prefs.favorites.count("movie:0"), 1u);
    }
}

}  // namespace
}  // namespace vornex
