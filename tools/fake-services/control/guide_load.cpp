/*
 * Counts guide requests through Visit objects: constructing one marks a request as begun and
 * destroying it marks it as ended. The latency is only stored here; whoever answers the request
 * has to read it and wait.
 */
#include "control/guide_load.hpp"

#include <algorithm>

namespace vornex::fake {

GuideLoad::Visit::Visit(GuideLoad& load) : load_(load) {
    std::lock_guard lock(load_.mu_);
    ++load_.requests_;
    load_.maxInFlight_ = std::max(load_.maxInFlight_, ++load_.inFlight_);
}

GuideLoad::Visit::~Visit() {
    std::lock_guard lock(load_.mu_);
    --load_.inFlight_;
}

std::chrono::milliseconds GuideLoad::latency() const {
    std::lock_guard lock(mu_);
    return latency_;
}

void GuideLoad::reset(std::chrono::milliseconds latency) {
    std::lock_guard lock(mu_);
    latency_ = latency;
    requests_ = 0;
    // Visits still running will each lower inFlight_ when they end, so that count is kept and the
    // new maximum starts from it, not from 0.
    maxInFlight_ = inFlight_;
}

json::object GuideLoad::report() const {
    std::lock_guard lock(mu_);
    return {{"requests", requests_},
            {"in_flight", inFlight_},
            {"max_in_flight", maxInFlight_},
            {"latency_ms", latency_.count()}};
}

}  // namespace vornex::fake
