#pragma once
// The time App runs on: the wall clock that parental unlocks and the last diagnostic are measured
// against, the timings of the sessions it opens and of its presence reports. Tests pass their own.

#include <chrono>
#include <functional>

#include "core/panel/presence_reporter.hpp"
#include "core/provider/session.hpp"

namespace vornex {

struct AppTimings {
    std::function<std::chrono::system_clock::time_point()> wallClock = [] {
        return std::chrono::system_clock::now();
    };
    SessionTimings sessions;
    PresenceTimings presence;
};

}  // namespace vornex
