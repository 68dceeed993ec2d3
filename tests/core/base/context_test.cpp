#include "core/base/context.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>
#include <vector>

#include "core/base/errors.hpp"

namespace vornex {
namespace {

using namespace std::chrono_literals;

// Long enough that only a wake-up by the context ends the wait; the test's own time-out catches a hang.
constexpr auto forever = 10min;

std::string checkError(const Context& context) {
    try {
        context.Check();
    } catch (const ContextError& error) {
        return error.what();
    }
    return "";
}

TEST(Context, BackgroundNeverEnds) {
    auto background = Context::Background();
    background.Cancel();
    EXPECT_FALSE(background.Done());
    EXPECT_EQ(background.Deadline(), std::nullopt);
    EXPECT_NO_THROW(background.Check());
    EXPECT_TRUE(background.Sleep(1ms));
}

TEST(Context, CancelWakesWaiterAndRunsCallbacksOnce) {
    auto context = Context::Background().WithCancel();
    std::atomic<int> calls = 0;
    auto registration = context.OnDone([&] { ++calls; });

    std::mutex mu;
    std::condition_variable condition;
    auto waiter = std::async(std::launch::async, [&] {
        std::unique_lock lock(mu);
        return context.Wait(lock, condition, [] { return false; });
    });
    std::this_thread::sleep_for(20ms);  // lets the waiter block first; the outcome does not depend on it
    context.Cancel();
    context.Cancel();

    EXPECT_FALSE(waiter.get());
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(context.Why(), Context::Reason::Canceled);
    EXPECT_EQ(checkError(context), "context canceled");
    EXPECT_THROW(context.Check(), Canceled);
}

TEST(Context, WaitAnswersReadyWhenTheConditionComesFirst) {
    auto context = Context::Background().WithCancel();
    std::mutex mu;
    std::condition_variable condition;
    bool ready = false;
    std::thread setter([&] {
        std::lock_guard lock(mu);
        ready = true;
        condition.notify_all();
    });
    std::unique_lock lock(mu);
    EXPECT_TRUE(context.Wait(lock, condition, [&] { return ready; }));
    EXPECT_TRUE(lock.owns_lock());
    lock.unlock();
    setter.join();
    EXPECT_FALSE(context.Done());

    lock.lock();
    EXPECT_FALSE(context.WaitUntil(lock, condition, Clock::now() + 5ms, [] { return false; }))
        << "gives up at until";
}

TEST(Context, SleepEndsEarlyOnCancel) {
    auto context = Context::Background().WithCancel();
    EXPECT_TRUE(context.Sleep(1ms));
    auto sleeper = std::async(std::launch::async, [&] { return context.Sleep(forever); });
    std::this_thread::sleep_for(10ms);
    context.Cancel();
    EXPECT_FALSE(sleeper.get());
    EXPECT_FALSE(context.Sleep(1ms));
}

TEST(Context, ParentEndEndsChildrenWithItsReason) {
    auto parent = Context::Background().WithCancel();
    auto child = parent.WithCancel();
    auto grandchild = child.WithTimeout(forever);
    std::promise<void> grandchildEnded;
    auto registration = grandchild.OnDone([&] { grandchildEnded.set_value(); });
    parent.Cancel();
    EXPECT_EQ(child.Why(), Context::Reason::Canceled);
    EXPECT_EQ(grandchild.Why(), Context::Reason::Canceled);
    EXPECT_EQ(grandchildEnded.get_future().wait_for(0s), std::future_status::ready);

    auto expiring = Context::Background().WithTimeout(1ms);
    auto inherited = expiring.WithCancel();
    EXPECT_FALSE(inherited.Sleep(forever));
    EXPECT_EQ(inherited.Why(), Context::Reason::DeadlineExceeded);
}

TEST(Context, ChildEndDoesNotReachParent) {
    auto parent = Context::Background().WithCancel();
    parent.WithCancel().Cancel();
    parent.WithTimeout(0s);
    EXPECT_FALSE(parent.Done());
}

TEST(Context, ChildOfEndedParentIsEndedAtOnce) {
    auto parent = Context::Background().WithTimeout(0s);
    EXPECT_EQ(parent.Why(), Context::Reason::DeadlineExceeded);
    EXPECT_EQ(checkError(parent), "context deadline exceeded");
    auto child = parent.WithCancel();
    EXPECT_EQ(child.Why(), Context::Reason::DeadlineExceeded);

    bool ran = false;
    auto registration = child.OnDone([&] { ran = true; });
    EXPECT_TRUE(ran) << "a callback on an ended context runs at once";
}

TEST(Context, DeadlineEndsContextNobodyPolls) {
    auto context = Context::Background().WithTimeout(20ms);
    std::promise<std::thread::id> fired;
    auto registration = context.OnDone([&] { fired.set_value(std::this_thread::get_id()); });
    auto future = fired.get_future();
    ASSERT_EQ(future.wait_for(forever), std::future_status::ready);
    EXPECT_NE(future.get(), std::this_thread::get_id());
    EXPECT_EQ(context.Why(), Context::Reason::DeadlineExceeded);
    EXPECT_THROW(context.Check(), DeadlineExceeded);
}

TEST(Context, EarlierDeadlineFiresFirstWhateverTheOrderOfCreation) {
    auto late = Context::Background().WithTimeout(forever);
    auto early = Context::Background().WithTimeout(10ms);
    EXPECT_FALSE(early.Sleep(forever));
    EXPECT_EQ(early.Why(), Context::Reason::DeadlineExceeded);
    EXPECT_FALSE(late.Done());
}

TEST(Context, ChildDeadlineIsTheEarlierOfItsOwnAndItsParents) {
    auto base = Clock::now() + 1h;
    auto parent = Context::Background().WithDeadline(base);
    EXPECT_EQ(parent.Deadline(), base);
    EXPECT_EQ(parent.WithDeadline(base - 1min).Deadline(), base - 1min);
    EXPECT_EQ(parent.WithDeadline(base + 1min).Deadline(), base);
    EXPECT_EQ(parent.WithCancel().Deadline(), base);
    EXPECT_EQ(Context::Background().WithCancel().Deadline(), std::nullopt);
}

TEST(Context, DroppedRegistrationNeverFires) {
    auto context = Context::Background().WithCancel();
    int calls = 0;
    {
        auto dropped = context.OnDone([&] { ++calls; });
    }
    auto reset = context.OnDone([&] { ++calls; });
    reset.Reset();
    Context::Registration moved;
    {
        auto original = context.OnDone([&] { calls += 10; });
        moved = std::move(original);
    }
    context.Cancel();
    EXPECT_EQ(calls, 10) << "only the moved registration survives";
}

TEST(Context, DroppingRegistrationWaitsForRunningCallback) {
    auto context = Context::Background().WithCancel();
    std::promise<void> started;
    std::atomic<bool> finished = false;
    auto registration = context.OnDone([&] {
        started.set_value();
        std::this_thread::sleep_for(50ms);
        finished = true;
    });
    std::thread canceller([&] { context.Cancel(); });
    started.get_future().wait();
    registration.Reset();
    EXPECT_TRUE(finished) << "the callback was still running after its registration was dropped";
    canceller.join();
}

TEST(Context, CallbackMayDropItsOwnRegistration) {
    auto context = Context::Background().WithCancel();
    Context::Registration registration;
    int calls = 0;
    registration = context.OnDone([&] {
        ++calls;
        registration.Reset();
    });
    context.Cancel();
    EXPECT_EQ(calls, 1);
}

TEST(Context, ChildrenDoNotAccumulateOnALongLivedParent) {
    auto server = Context::Background().WithCancel();
    for (int i = 0; i < 5000; ++i) {
        auto request = server.WithTimeout(forever);
        auto registration = request.OnDone([] {});
        if (i % 2 == 0) request.Cancel();
    }
    EXPECT_EQ(server.ChildCount(), 0u);

    auto kept = server.WithCancel();
    auto ended = server.WithCancel();
    ended.Cancel();
    EXPECT_EQ(server.ChildCount(), 1u);
    server.Cancel();
    EXPECT_TRUE(kept.Done());
    EXPECT_EQ(server.ChildCount(), 0u);
}

// Registrations made and dropped while other threads end the context: a callback runs at most once and
// never after its registration is gone; one kept alive runs exactly once (the sanitizer builds check the
// rest).
TEST(Context, ConcurrentRegistrationAndEnd) {
    for (int round = 0; round < 50; ++round) {
        auto parent = Context::Background().WithCancel();
        auto context = parent.WithTimeout(round % 2 ? 1ms : forever);
        std::atomic<int> keptCalls = 0;
        std::atomic<int> droppedCalls = 0;
        std::vector<Context::Registration> kept;
        for (int i = 0; i < 4; ++i) kept.push_back(context.OnDone([&] { ++keptCalls; }));
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([&] {
                for (int i = 0; i < 20; ++i) {
                    auto alive = std::make_shared<std::atomic<bool>>(true);
                    auto registration = context.OnDone([&, alive] {
                        EXPECT_TRUE(alive->load());
                        ++droppedCalls;
                    });
                    registration.Reset();
                    alive->store(false);
                }
                context.Sleep(forever);
            });
        }
        threads.emplace_back([&] { parent.Cancel(); });
        for (auto& thread : threads) thread.join();
        kept.clear();
        EXPECT_EQ(keptCalls, 4);
        EXPECT_LE(droppedCalls, 4 * 20);
        EXPECT_TRUE(context.Done());
    }
}

}  // namespace
}  // namespace vornex
