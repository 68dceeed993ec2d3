#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "core/platform/socket.hpp"

namespace vornex::platform {
namespace {

using namespace std::chrono_literals;

constexpr std::uint64_t kStop = 99;

// Threads waiting together on one poller, as the listener's workers do, counting the keys they
// are told until they are told kStop.
class Waiters {
public:
    Waiters(Poller& poller, int count, int timeoutMs) {
        for (int i = 0; i < count; ++i)
            threads_.emplace_back([this, &poller, timeoutMs] {
                while (true) {
                    std::uint64_t key = 0;
                    if (poller.Wait(&key, 1, timeoutMs) == 0) continue;
                    if (key == kStop) return;
                    std::lock_guard lock(mu_);
                    ++told_[key];
                }
            });
    }
    // Told kStop on a watch of its own, level-triggered, so that every thread hears it.
    void Stop(Poller& poller) {
        stop_.emplace();
        stop_->Wake();
        poller.Add(stop_->Handle(), kStop, Poller::Event::Readable);
        for (std::thread& thread : threads_) thread.join();
    }
    int Told(std::uint64_t key) {
        std::lock_guard lock(mu_);
        return told_[key];
    }
    // True once `key` was told `times` times, within a few seconds.
    bool AwaitTold(std::uint64_t key, int times) {
        for (int i = 0; i < 500 && Told(key) < times; ++i) std::this_thread::sleep_for(10ms);
        return Told(key) == times;
    }

private:
    std::mutex mu_;
    std::map<std::uint64_t, int> told_;
    std::optional<Waker> stop_;
    std::vector<std::thread> threads_;
};

TEST(PollerTest, AOneTimeWatchIsToldToOneWaitingThreadUntilRearmed) {
    for (const int timeoutMs : {-1, 20}) {
        SCOPED_TRACE(timeoutMs);
        Poller poller;
        Waker socket;
        ASSERT_TRUE(poller.Add(socket.Handle(), 7, Poller::Event::ReadableOnce));
        Waiters waiters(poller, 4, timeoutMs);
        socket.Wake();  // readable for good from now on
        EXPECT_TRUE(waiters.AwaitTold(7, 1));
        for (int times = 2; times <= 20; ++times) {
            ASSERT_TRUE(poller.Rearm(socket.Handle(), 7));
            EXPECT_TRUE(waiters.AwaitTold(7, times));
        }
        // Still readable, never rearmed again: nobody is told of it any more.
        std::this_thread::sleep_for(100ms);
        EXPECT_EQ(waiters.Told(7), 20);
        waiters.Stop(poller);
    }
}

TEST(PollerTest, WatchesAddedAndRemovedWhileThreadsWaitAreSeen) {
    Poller poller;
    Waiters waiters(poller, 3, -1);
    Waker first;
    first.Wake();
    ASSERT_TRUE(poller.Add(first.Handle(), 1, Poller::Event::ReadableOnce));
    EXPECT_TRUE(waiters.AwaitTold(1, 1));

    // Removed, closed, and its number perhaps given to the next socket: the old key is never told.
    {
        Waker removed;
        ASSERT_TRUE(poller.Add(removed.Handle(), 2, Poller::Event::ReadableOnce));
        std::this_thread::sleep_for(20ms);
        poller.Remove(removed.Handle());
        removed.Wake();
    }
    Waker next;
    next.Wake();
    ASSERT_TRUE(poller.Add(next.Handle(), 3, Poller::Event::ReadableOnce));
    EXPECT_TRUE(waiters.AwaitTold(3, 1));
    EXPECT_EQ(waiters.Told(2), 0);
    waiters.Stop(poller);
    EXPECT_EQ(waiters.Told(1), 1);
    EXPECT_EQ(waiters.Told(3), 1);
}

}  // namespace
}  // namespace vornex::platform
