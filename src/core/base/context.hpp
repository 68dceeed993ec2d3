#pragma once
// Context: cancellation and deadlines for every blocking operation.
// A context ends when it is cancelled, when its deadline passes or when its parent ends;
// the end runs the registered callbacks once (used to wake sockets and transfers) and wakes
// every waiter. Copies share one state; a default-constructed Context never ends.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace vornex {

using Clock = std::chrono::steady_clock;

class Context {
public:
    enum class Reason { None, Canceled, DeadlineExceeded };

    // The root: never ends by itself.
    Context();
    static Context Background() { return Context(); }

    // Children end with their parent, or earlier.
    Context WithCancel() const;
    Context WithDeadline(Clock::time_point deadline) const;
    Context WithTimeout(Clock::duration timeout) const;

    // Ends this context and its children with "context canceled". Idempotent.
    void Cancel() const;

    bool Done() const;
    Reason Why() const;
    // Throws Canceled or DeadlineExceeded when the context has ended.
    void Check() const;
    // The error object matching Why(); call only when Done().
    [[noreturn]] void Throw() const;
    std::optional<Clock::time_point> Deadline() const;
    // Children still registered with this context; ended or destroyed ones are dropped.
    std::size_t ChildCount() const;

    // Waits for the duration; false (without throwing) when the context ended first.
    bool Sleep(Clock::duration duration) const;
    // Waits on `condition` (with `lock` held on entry and exit) until `ready()` is true or the
    // context ends; answers ready(). The condition variable is woken when the context ends.
    bool Wait(std::unique_lock<std::mutex>& lock, std::condition_variable& condition,
              const std::function<bool()>& ready) const;
    // Same, but also gives up at `until`.
    bool WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& condition,
                   Clock::time_point until, const std::function<bool()>& ready) const;

    // Runs `callback` once when the context ends (at once, on this thread, if it already has).
    // The registration lasts as long as the returned handle; dropping it unregisters.
    // Callbacks run without any context lock held and must not block for long.
    class Registration;
    [[nodiscard]] Registration OnDone(std::function<void()> callback) const;

    struct State;

private:
    explicit Context(std::shared_ptr<State> state) : state_(std::move(state)) {}
    std::shared_ptr<State> state_;
};

class Context::Registration {
public:
    Registration() = default;
    Registration(Registration&& other) noexcept;
    Registration& operator=(Registration&& other) noexcept;
    Registration(const Registration&) = delete;
    Registration& operator=(const Registration&) = delete;
    ~Registration();
    void Reset();

private:
    friend class Context;
    Registration(std::weak_ptr<State> state, std::uint64_t id) : state_(std::move(state)), id_(id) {}
    std::weak_ptr<State> state_;
    std::uint64_t id_ = 0;
};

}  // namespace vornex
