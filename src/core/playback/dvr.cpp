#include "core/playback/dvr.hpp"

namespace vornex {

void DVR::Serve(LocalRequest& request, ResponseWriter& response) {
    std::lock_guard lock(mu_);
    // Only a running recording has an address, and recordings start with live playback.
    if (token_.empty() || request.path != "/dvr/" + token_ || points_.empty()) NotFound(response);
}

void DVR::Stop() {
    std::lock_guard life(life_);
    stopLocked();
}

bool DVR::recording() const {
    std::lock_guard lock(mu_);
    return !token_.empty() && !done_;
}

void DVR::stopLocked() {
    std::lock_guard lock(mu_);
    token_.clear();
    done_ = true;
    points_.clear();
    signal();
}

void DVR::signal() {
    ++changes_;
    changed_.notify_all();
}

}  // namespace vornex
