#pragma once
// How guide requests arrive: how many are answered at once at most, and an added latency per
// request so that a client's parallel fetching shows. Tests and the benchmark read and set it
// through the control interface.

#include <chrono>
#include <mutex>

#include "json_util.hpp"

namespace vornex::fake {

class GuideLoad {
public:
    // Held for the whole answer of one guide request.
    class Visit {
    public:
        explicit Visit(GuideLoad& load);
        ~Visit();
        Visit(const Visit&) = delete;
        Visit& operator=(const Visit&) = delete;

    private:
        GuideLoad& load_;
    };

    std::chrono::milliseconds latency() const;
    // Sets the latency and starts counting afresh.
    void reset(std::chrono::milliseconds latency);
    // {requests, in_flight, max_in_flight, latency_ms}
    json::object report() const;

private:
    mutable std::mutex mu_;
    std::chrono::milliseconds latency_{0};  // guarded by mu_, like the counts
    long long requests_ = 0;
    long long inFlight_ = 0;
    long long maxInFlight_ = 0;
};

}  // namespace vornex::fake
