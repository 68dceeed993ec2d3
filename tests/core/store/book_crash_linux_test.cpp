// A process that changes the vault in a loop is killed at random moments: the file must always
// open and hold either the last change that completed or the one that was being written.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <string>
#include <thread>

#include "core/store/book.hpp"
#include "core/support/test_protector.hpp"
#include "support/temp_folder.hpp"

namespace vornex {
namespace {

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

// The child: counts on from what the file holds and reports each completed change on `report`.
[[noreturn]] void changeForever(const std::filesystem::path& path, const std::string& key, int report) {
    try {
        auto book = OpenBook(path, std::make_shared<TestProtector>(key));
        for (std::int64_t next = savedCounter(*book) + 1;; ++next) {
            book->Change(writeCounter(next));
            if (::write(report, &next, sizeof next) != sizeof next) _exit(3);
        }
    } catch (...) {
        _exit(2);
    }
}

// The last value the child reported before it died, or `fallback` when it reported none.
std::int64_t lastReported(int report, std::int64_t fallback) {
    std::int64_t value = 0;
    while (::read(report, &value, sizeof value) == sizeof value) fallback = value;
    return fallback;
}

int countTemporaryFiles(const std::filesystem::path& folder) {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        count += entry.path().filename().string().ends_with(".tmp");
    return count;
}

TEST(BookCrashTest, KilledWriterLeavesPreviousOrNextDocument) {
    TempFolder folder;
    const auto path = folder / "accounts.dat";
    const std::string key = RandomBytes(32);
    auto protector = std::make_shared<TestProtector>(key);
    OpenBook(path, protector)->Change(writeCounter(0));

    std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<int> delayMicroseconds(0, 20000);
    std::int64_t expected = 0;
    int killedMidWrite = 0;
    for (int round = 0; round < kKills; ++round) {
        int pipeEnds[2];
        ASSERT_EQ(::pipe(pipeEnds), 0);
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(pipeEnds[0]);
            changeForever(path, key, pipeEnds[1]);
        }
        ::close(pipeEnds[1]);
        // Kill only once the writer is in its loop, so every round cuts into real changes.
        std::int64_t first = expected;
        if (::read(pipeEnds[0], &first, sizeof first) != sizeof first) first = expected;
        std::this_thread::sleep_for(std::chrono::microseconds(delayMicroseconds(random)));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself, status " << status;
        std::int64_t reported = lastReported(pipeEnds[0], first);
        ::close(pipeEnds[0]);

        std::int64_t found = savedCounter(*OpenBook(path, protector));
        EXPECT_TRUE(found == reported || found == reported + 1)
            << "round " << round << ": file holds " << found << ", last completed " << reported;
        expected = found;
        // Only the change that was cut short may leave its temporary file.
        int leftovers = countTemporaryFiles(folder.path());
        EXPECT_LE(leftovers, 1);
        killedMidWrite += leftovers;
        for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
            if (entry.path().filename().string().ends_with(".tmp")) std::filesystem::remove(entry.path());
    }
    EXPECT_GT(expected, 0) << "the writer never completed a change";

    // Changes that complete never leave a temporary file behind.
    auto book = OpenBook(path, protector);
    for (int i = 1; i <= 20; ++i) book->Change(writeCounter(expected + i));
    EXPECT_EQ(countTemporaryFiles(folder.path()), 0);
    EXPECT_EQ(savedCounter(*OpenBook(path, protector)), expected + 20);
    RecordProperty("killed_mid_write", killedMidWrite);
}

}  // namespace
}  // namespace vornex
