/*
 * Orders connections and strikes with one shared counter, so a strike reaches just the connections
 * stamped before it.
 */
#include "control/live_faults.hpp"

namespace vornex::fake {

std::uint64_t LiveFaults::opened() {
    std::lock_guard lock(mu_);
    return ++stamps_;
}

bool LiveFaults::strike(const std::string& channel, std::string_view mode) {
    LiveFault fault = LiveFault::None;
    if (mode == "cut") fault = LiveFault::Cut;
    if (mode == "stall") fault = LiveFault::Stall;
    if (fault == LiveFault::None) return false;
    std::lock_guard lock(mu_);
    strikes_[channel] = Strike{++stamps_, fault};
    return true;
}

LiveFault LiveFaults::due(std::string_view channel, std::uint64_t since) const {
    std::lock_guard lock(mu_);
    const auto found = strikes_.find(channel);
    // With a connection stamped 1, a strike 2 and a connection 3, the first is hit (2 > 1) and the
    // last is not (2 < 3). The strike stays stored, so every older connection sees it.
    if (found == strikes_.end() || found->second.stamp < since) return LiveFault::None;
    return found->second.fault;
}

// stamps_ keeps counting; restarted, new strikes would rank below connections still open and miss
// them.
void LiveFaults::clear() {
    std::lock_guard lock(mu_);
    strikes_.clear();
}

}  // namespace vornex::fake
