// A process merging synchronisation answers into the vault is killed at random moments: the vault
// must always open, holding the last merge that completed or the one under way, never a mix.

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <thread>

#include "core/platform/files.hpp"
#include "core/store/book.hpp"
#include "core/store/family.hpp"
#include "core/store/family_records.hpp"
#include "core/support/test_protector.hpp"
#include "support/killed_writer.hpp"
#include "support/temp_folder.hpp"

namespace vornex {
namespace {

using testing::KilledWriter;
using testing::TempFolder;
using testing::TestProtector;

// Forks a child that merges endless answers into one vault file, kills it after a random delay and
// reopens the file in the parent. The child reports each clock through a pipe once its change has
// returned, so the parent accepts the last reported clock or the one after it. All rounds share
// the file, so each child goes on from the clock the previous one left. Each answer adds exactly
// one resume point, which keeps the number of resumes and of baseline entries equal to the clock.
constexpr int kKills = 12;

// The answer of exchange `n`: one more resume point of the principal, and the clock n.
Value answer(std::int64_t n) {
    const std::string key = "resume:" + kPrincipalMemberID + ":movie:" + std::to_string(n);
    return Value{{"records", ValueList{Value{{"key", key},
                                             {"revision", n},
                                             {"value", Value{{"position", n}, {"length", 1}, {"at", 1}}}}}},
                 {"clock", n}};
}

// The merger (vault path, key): one exchange after another, each reported once stored.
void mergeForever(const std::vector<std::string>& arguments, const KilledWriter::Report& report) {
    auto book = OpenBook(platform::PathFromText(arguments[0]), std::make_shared<TestProtector>(arguments[1]));
    Preferences saved = book->Profile("acc")->prefs;
    for (std::int64_t next = saved.family ? saved.family->clock + 1 : 1;; ++next) {
        Preferences before = book->Profile("acc")->prefs;
        const SyncTexts snapshot = CanonicalTexts(familyRecords(before));
        book->Change(
            Prefs("acc", [&](Preferences& prefs) { MergeSyncAnswer(prefs, answer(next), snapshot); }));
        report(next);
    }
}

TEST(FamilyMergeCrash, KilledMergeLeavesTheOldOrTheNewState) {
    KilledWriter::ServeAsWriter(mergeForever);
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
        KilledWriter merger(mergeForever, {platform::PathText(path), key});
        const std::int64_t first = merger.NextReport().value_or(0);
        std::this_thread::sleep_for(std::chrono::microseconds(delayMicroseconds(random)));
        ASSERT_TRUE(merger.Kill()) << "the merger stopped by itself";
        const std::int64_t reported = merger.LastReport(first);

        const Preferences prefs = OpenBook(path, protector)->Profile("acc")->prefs;
        ASSERT_TRUE(prefs.family);
        const std::int64_t clock = prefs.family->clock;
        EXPECT_TRUE(clock == reported || clock == reported + 1) << "round " << round;
        // Every merge is whole: its clock, its record and its baseline together.
        EXPECT_EQ(static_cast<std::int64_t>(prefs.resumes.size()), clock);
        EXPECT_EQ(static_cast<std::int64_t>(prefs.family->baseline.size()), clock);
        EXPECT_EQ(prefs.favorites.count("movie:0"), 1u);
    }
}

}  // namespace
}  // namespace vornex
