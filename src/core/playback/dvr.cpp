#include "core/playback/dvr.hpp"

namespace vornex {

void DVR::Serve(LocalRequest& request, ResponseWriter& response) {
    std::lock_guard lock(mu_);
    // Only a running recording has an address, and recordings start with live playback.
    if (token_.empty() || request.path != "/dvr/" + token_) NotFound(response);
}

void DVR::Stop() {
    std::lock_guard lock(mu_);
    token_.clear();
}

}  // namespace vornex
