// A process that changes the vault in a loop is killed at random moments: the file must always
// open and hold either the last change that completed or the one that was being written.

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <string>
#include <thread>

#include "core/platform/files.hpp"
#include "core/store/book.hpp"
#include "core/support/test_protector.hpp"
#include "support/killed_writer.hpp"
#include "support/temp_folder.hpp"

namespace vornex {
namespace {

using testing::KilledWriter;
using testing::TempFolder;
using testing::TestProtector;

constexpr int kKills = 25;

std::int64_t savedCounter(Book& book) {
    auto profile = book.Profile("counter");
    return profile ? std::stoll(profile->label) : -1;
}

VaultChange writeCounter(std::int64_t value) {
    return [value](Vault& vault) {
        Profile profile;
        profile.id = "counter";
        profile.label = std::to_string(value);
        profile.username = std::string(2000, 'x');  // a document of a few kilobytes
        vault.profiles = {profile};
    };
}

// The writer (vault path, key): counts on from what the file holds and reports each completed change.
void changeForever(const std::vector<std::string>& arguments, const KilledWriter::Report& report) {
    auto book = OpenBook(platform::PathFromText(arguments[0]), std::make_shared<TestProtector>(arguments[1]));
    for (std::int64_t next = savedCounter(*book) + 1;; ++next) {
        book->Change(writeCounter(next));
        report(next);
    }
}

int countTemporaryFiles(const std::filesystem::path& folder) {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        count += entry.path().filename().string().ends_with(".tmp");
    return count;
}

TEST(BookCrashTest, KilledWriterLeavesPreviousOrNextDocument) {
    KilledWriter::ServeAsWriter(changeForever);
    TempFolder folder;
    const auto path = folder / "accounts.dat";
    const std::string key = RandomBytes(32);
    auto protector = std::make_shared<TestProtector>(key);
    OpenBook(path, protector)->Change(writeCounter(0));

    std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<int> delayMicroseconds(0, 20000);
    std::int64_t expected = 0;
    int leftBehind = 0;
    for (int round = 0; round < kKills; ++round) {
        KilledWriter writer(changeForever, {platform::PathText(path), key});
        // Kill only once the writer is in its loop, so every round cuts into real changes.
        const std::int64_t first = writer.NextReport().value_or(expected);
        std::this_thread::sleep_for(std::chrono::microseconds(delayMicroseconds(random)));
        ASSERT_TRUE(writer.Kill()) << "the writer stopped by itself";
        const std::int64_t reported = writer.LastReport(first);

        std::int64_t found = savedCounter(*OpenBook(path, protector));
        EXPECT_TRUE(found == reported || found == reported + 1)
            << "round " << round << ": file holds " << found << ", last completed " << reported;
        expected = found;
        // Only the file the next change was to be written into may be left.
        int leftovers = countTemporaryFiles(folder.path());
        EXPECT_LE(leftovers, 1);
        leftBehind += leftovers;
        for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
            if (entry.path().filename().string().ends_with(".tmp")) std::filesystem::remove(entry.path());
    }
    EXPECT_GT(expected, 0) << "the writer never completed a change";

    // Changes that complete keep one temporary file at most, the next change's, and none once the
    // vault is closed.
    auto book = OpenBook(path, protector);
    for (int i = 1; i <= 20; ++i) book->Change(writeCounter(expected + i));
    EXPECT_LE(countTemporaryFiles(folder.path()), 1);
    book.reset();
    EXPECT_EQ(countTemporaryFiles(folder.path()), 0);
    EXPECT_EQ(savedCounter(*OpenBook(path, protector)), expected + 20);
    RecordProperty("temporary_files_left", leftBehind);
}

}  // namespace
}  // namespace vornex
