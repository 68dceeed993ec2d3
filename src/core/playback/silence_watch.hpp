#pragma once
// Notices a provider connection that stays open without sending a byte, and ends it so that the
// recorder can reconnect. A live transport stream carries a PCR at least every 100 ms, so a healthy
// provider is never silent for long; the watch only ends a connection when `permit` agrees, since
// a reconnect in place is allowed at most once a minute.

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "core/base/context.hpp"

namespace vornex {

class SilenceWatch {
public:
    // Watches the connections of `recording` until it ends; `silence` is how long a connection may
    // stay mute. `permit` is asked before a connection is ended.
    SilenceWatch(const Context& recording, Clock::duration silence, std::function<bool()> permit);
    ~SilenceWatch();
    SilenceWatch(const SilenceWatch&) = delete;
    SilenceWatch& operator=(const SilenceWatch&) = delete;

    // `connection` is the one read from now on.
    void Watch(const Context& connection);
    // Bytes arrived. Cheap: called at every read.
    void Heard() { heardAt_.store(Clock::now().time_since_epoch().count(), std::memory_order_relaxed); }
    // The current connection was ended for its silence (and the reconnect is permitted).
    bool Silenced();

private:
    void run();

    const Context watching_;  // ends with the recording or with this watch
    const Clock::duration silence_;
    const std::function<bool()> permit_;
    std::atomic<Clock::rep> heardAt_;
    std::mutex mu_;                      // guards the two fields below
    std::optional<Context> connection_;  // the connection read now
    bool silenced_ = false;
    std::thread thread_;
};

}  // namespace vornex
