#pragma once
// Tasks that run on their own thread while their owner lives: the owner's destructor waits for
// them, so a task may use the owner to its end.

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace vornex {

class BackgroundTasks {
public:
    BackgroundTasks() = default;
    BackgroundTasks(const BackgroundTasks&) = delete;
    BackgroundTasks& operator=(const BackgroundTasks&) = delete;
    ~BackgroundTasks() { Wait(); }

    void Start(std::function<void()> task) {
        {
            std::lock_guard lock(mu_);
            ++running_;
        }
        std::thread([this, task = std::move(task)] {
            task();
            std::lock_guard lock(mu_);
            if (--running_ == 0) idle_.notify_all();
        }).detach();
    }

    // Returns once every task started so far has ended.
    void Wait() {
        std::unique_lock lock(mu_);
        idle_.wait(lock, [this] { return running_ == 0; });
    }

private:
    // Leaf: guards running_; never held while a task runs.
    std::mutex mu_;
    std::condition_variable idle_;
    int running_ = 0;
};

}  // namespace vornex
