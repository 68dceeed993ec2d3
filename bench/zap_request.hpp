#pragma once
// What the two zapping benchmarks ask the player to play.

#include <string>

#include "core/playback/player.hpp"

namespace vornex::bench {

inline PlayRequest LiveRequest(const std::string& url) {
    PlayRequest request;
    request.URL = url;
    request.Agent = "VORNEX-bench";
    request.Kind = "live";
    request.Title = "zap";
    return request;
}

}  // namespace vornex::bench
