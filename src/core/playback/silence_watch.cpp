/*
 * Runs a thread that wakes every 100 ms and cancels the current connection once its silence has
 * lasted too long. The reader reports bytes through an atomic without locking, while the
 * connection and its silenced flag are exchanged under the mutex.
 */
#include "core/playback/silence_watch.hpp"

#include <chrono>

namespace vornex {
namespace {

constexpr auto kLookEvery = std::chrono::milliseconds(100);

}  // namespace

SilenceWatch::SilenceWatch(const Context& recording, Clock::duration silence, std::function<bool()> permit)
    : watching_(recording.WithCancel()), silence_(silence), permit_(std::move(permit)) {
    // Set before the thread starts, because run measures the silence from this time.
    Heard();
    thread_ = std::thread([this] { run(); });
}

SilenceWatch::~SilenceWatch() {
    // Must precede the join: cancelling is what ends the loop in run.
    watching_.Cancel();
    thread_.join();
}

void SilenceWatch::Watch(const Context& connection) {
    // Restarts the count, so the previous connection's silence is not charged to the new one.
    Heard();
    std::lock_guard lock(mu_);
    connection_ = connection;
    silenced_ = false;
}

bool SilenceWatch::Silenced() {
    std::lock_guard lock(mu_);
    return silenced_;
}

void SilenceWatch::run() {
    while (watching_.Sleep(kLookEvery)) {
        const Clock::time_point heard{Clock::duration{heardAt_.load(std::memory_order_relaxed)}};
        if (Clock::now() - heard < silence_) continue;
        std::lock_guard lock(mu_);
        // The permit is asked last, only when a connection would really be ended. It runs with the
        // mutex held, so it must not call Watch or Silenced.
        if (!connection_ || silenced_ || !permit_()) continue;
        silenced_ = true;
        connection_->Cancel();
    }
}

}  // namespace vornex
