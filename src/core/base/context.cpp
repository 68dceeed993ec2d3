#include "core/base/context.hpp"

#include <algorithm>
#include <atomic>
#include <map>
#include <stdexcept>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/base/errors.hpp"

namespace vornex {

using Reason = Context::Reason;

namespace {

// Orders deadline entries; the sequence number keeps equal deadlines apart.
using TimerKey = std::pair<Clock::time_point, std::uint64_t>;

class DeadlineTimer;
DeadlineTimer& deadlineTimer();

}  // namespace

struct Context::State {
    std::mutex mu;
    std::atomic<Reason> reason{Reason::None};                          // written under mu, read without it
    std::uint64_t nextID = 1;                                          // guarded by mu
    std::map<std::uint64_t, std::function<void()>> callbacks;          // guarded by mu
    std::unordered_map<std::uint64_t, std::weak_ptr<State>> children;  // guarded by mu

    // The callback being run by the ending thread, so that unregistering can wait for it.
    std::uint64_t runningID = 0;  // guarded by mu
    std::thread::id runningThread;
    std::condition_variable callbackFinished;

    // Fixed at creation.
    std::shared_ptr<State> parent;  // keeps the parent alive so the child can unregister from it
    std::uint64_t idInParent = 0;
    std::optional<Clock::time_point> deadline;  // the earlier of its own and its parent's
    std::optional<TimerKey> timerKey;

    ~State();
};

namespace {

// One process-wide thread ends contexts whose deadline has passed, so that nobody needs to poll.
class DeadlineTimer {
public:
    TimerKey Add(Clock::time_point deadline, std::weak_ptr<Context::State> state) {
        std::lock_guard lock(mu_);
        TimerKey key{deadline, nextSequence_++};
        queue_.emplace(key, std::move(state));
        if (!started_) {
            std::thread([this] { run(); }).detach();
            started_ = true;
        }
        if (queue_.begin()->first == key) wake_.notify_one();
        return key;
    }

    void Remove(const TimerKey& key) {
        std::lock_guard lock(mu_);
        queue_.erase(key);
    }

private:
    void run();

    std::mutex mu_;
    std::condition_variable wake_;
    std::map<TimerKey, std::weak_ptr<Context::State>> queue_;
    std::uint64_t nextSequence_ = 0;
    bool started_ = false;
};

// Never destroyed: contexts may outlive every other static object.
DeadlineTimer& deadlineTimer() {
    static auto* timer = new DeadlineTimer;
    return *timer;
}

// A throwing callback would leave the end half done; it ends the process instead.
void callNoThrow(const std::function<void()>& callback) noexcept {
    callback();
}

// Runs the callbacks one by one, each outside the lock, recording which one runs.
void runCallbacks(Context::State& state) {
    std::unique_lock lock(state.mu);
    while (!state.callbacks.empty()) {
        auto node = state.callbacks.extract(state.callbacks.begin());
        state.runningID = node.key();
        state.runningThread = std::this_thread::get_id();
        lock.unlock();
        callNoThrow(node.mapped());
        node.mapped() = nullptr;  // release captures before saying the callback has finished
        lock.lock();
        state.runningID = 0;
        state.runningThread = {};
        state.callbackFinished.notify_all();
    }
}

void end(const std::shared_ptr<Context::State>& state, Reason reason) {
    std::vector<std::weak_ptr<Context::State>> children;
    {
        std::lock_guard lock(state->mu);
        if (state->reason.load() != Reason::None) return;
        state->reason.store(reason);
        children.reserve(state->children.size());
        for (auto& [id, child] : state->children) children.push_back(std::move(child));
        state->children.clear();
    }
    // An ended child needs nothing more from its parent.
    if (state->parent) {
        std::lock_guard lock(state->parent->mu);
        state->parent->children.erase(state->idInParent);
    }
    runCallbacks(*state);
    for (const auto& weak : children) {
        if (auto child = weak.lock()) end(child, reason);
    }
}

void DeadlineTimer::run() {
    std::unique_lock lock(mu_);
    for (;;) {
        if (queue_.empty()) {
            wake_.wait(lock);
            continue;
        }
        auto first = queue_.begin();
        // A copy: the entry may be removed while this thread waits for it.
        const Clock::time_point due = first->first.first;
        if (Clock::now() < due) {
            wake_.wait_until(lock, due);
            continue;
        }
        auto weak = std::move(first->second);
        queue_.erase(first);
        lock.unlock();
        // The last owner may drop the state here; its destructor takes mu_, so it must be free.
        if (auto state = weak.lock()) end(state, Reason::DeadlineExceeded);
        lock.lock();
    }
}

// Adds a callback unless the context has already ended; 0 then.
std::uint64_t addCallback(Context::State& state, std::function<void()>& callback) {
    std::lock_guard lock(state.mu);
    if (state.reason.load() != Reason::None) return 0;
    auto id = state.nextID++;
    state.callbacks.emplace(id, std::move(callback));
    return id;
}

}  // namespace

Context::State::~State() {
    if (timerKey) deadlineTimer().Remove(*timerKey);
    if (parent) {
        std::lock_guard lock(parent->mu);
        parent->children.erase(idInParent);
    }
}

Context::Context() = default;

Context Context::WithCancel() const {
    return WithDeadline(Clock::time_point::max());
}

Context Context::WithDeadline(Clock::time_point deadline) const {
    auto child = std::make_shared<State>();
    std::optional<Clock::time_point> own;
    if (deadline != Clock::time_point::max()) own = deadline;
    std::optional<Clock::time_point> inherited = state_ ? state_->deadline : std::nullopt;
    child->deadline = inherited && (!own || *inherited <= *own) ? inherited : own;
    bool needsTimer = own && (!inherited || *own < *inherited);

    if (state_) {
        child->parent = state_;
        std::unique_lock lock(state_->mu);
        Reason parentReason = state_->reason.load();
        if (parentReason != Reason::None) {
            lock.unlock();
            child->reason.store(parentReason);
            child->parent.reset();
            return Context(std::move(child));
        }
        child->idInParent = state_->nextID++;
        state_->children.emplace(child->idInParent, child);
    }
    if (needsTimer) {
        if (*own <= Clock::now()) {
            end(child, Reason::DeadlineExceeded);
        } else {
            child->timerKey = deadlineTimer().Add(*own, child);
        }
    }
    return Context(std::move(child));
}

Context Context::WithTimeout(Clock::duration timeout) const {
    auto now = Clock::now();
    // Saturate rather than overflow for very long time-outs.
    auto deadline = timeout >= Clock::time_point::max() - now ? Clock::time_point::max() - Clock::duration(1)
                                                              : now + timeout;
    return WithDeadline(deadline);
}

void Context::Cancel() const {
    // A callback may destroy this Context; the state must outlive the end.
    if (auto state = state_) end(state, Reason::Canceled);
}

bool Context::Done() const {
    return Why() != Reason::None;
}

Context::Reason Context::Why() const {
    return state_ ? state_->reason.load() : Reason::None;
}

void Context::Check() const {
    if (Done()) Throw();
}

void Context::Throw() const {
    switch (Why()) {
        case Reason::Canceled:
            throw Canceled();
        case Reason::DeadlineExceeded:
            throw DeadlineExceeded();
        case Reason::None:
            break;
    }
    throw std::logic_error("Context::Throw called on a context that has not ended");
}

std::optional<Clock::time_point> Context::Deadline() const {
    return state_ ? state_->deadline : std::nullopt;
}

std::size_t Context::ChildCount() const {
    if (!state_) return 0;
    std::lock_guard lock(state_->mu);
    return state_->children.size();
}

bool Context::Sleep(Clock::duration duration) const {
    std::mutex mu;
    std::condition_variable condition;
    std::unique_lock lock(mu);
    auto now = Clock::now();
    auto until = duration >= Clock::time_point::max() - now ? Clock::time_point::max() : now + duration;
    WaitUntil(lock, condition, until, [] { return false; });
    return !Done() && Clock::now() >= until;
}

bool Context::Wait(std::unique_lock<std::mutex>& lock, std::condition_variable& condition,
                   const std::function<bool()>& ready) const {
    return WaitUntil(lock, condition, Clock::time_point::max(), ready);
}

bool Context::WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& condition,
                        Clock::time_point until, const std::function<bool()>& ready) const {
    if (ready()) return true;
    Registration wakeup;
    if (state_) {
        // Taking the waiter's mutex before notifying closes the gap between its check and its wait.
        std::mutex* waiterMutex = lock.mutex();
        std::function<void()> notify = [waiterMutex, &condition] {
            std::lock_guard guard(*waiterMutex);
            condition.notify_all();
        };
        auto id = addCallback(*state_, notify);
        if (id == 0) return ready();
        wakeup = Registration(state_, id);
    }
    while (!ready() && !Done()) {
        if (until == Clock::time_point::max()) {
            condition.wait(lock);
        } else if (condition.wait_until(lock, until) == std::cv_status::timeout) {
            break;
        }
    }
    if (state_) {
        // The wake-up may be running and waiting for the waiter's mutex: release it while unregistering.
        lock.unlock();
        wakeup.Reset();
        lock.lock();
    }
    return ready();
}

Context::Registration Context::OnDone(std::function<void()> callback) const {
    if (!state_ || !callback) return {};
    auto id = addCallback(*state_, callback);
    if (id == 0) {
        callNoThrow(callback);
        return {};
    }
    return Registration(state_, id);
}

Context::Registration::Registration(Registration&& other) noexcept
    : state_(std::move(other.state_)), id_(std::exchange(other.id_, 0)) {}

Context::Registration& Context::Registration::operator=(Registration&& other) noexcept {
    if (this != &other) {
        Reset();
        state_ = std::move(other.state_);
        id_ = std::exchange(other.id_, 0);
    }
    return *this;
}

Context::Registration::~Registration() {
    Reset();
}

void Context::Registration::Reset() {
    auto id = std::exchange(id_, 0);
    auto state = state_.lock();
    state_.reset();
    if (id == 0 || !state) return;
    std::unique_lock lock(state->mu);
    if (state->callbacks.erase(id) > 0) return;
    // Already taken by the ending thread: wait until it has finished, unless this is that thread.
    state->callbackFinished.wait(
        lock, [&] { return state->runningID != id || state->runningThread == std::this_thread::get_id(); });
}

}  // namespace vornex
