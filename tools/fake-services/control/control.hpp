#pragma once
// The control interface under /_control/, through which tests change the fake while it runs.

#include "server/http_types.hpp"
#include "world.hpp"

namespace vornex::fake {

inline constexpr std::string_view kControlPrefix = "/_control/";

void handleControl(const Request& request, Exchange& exchange, World& world);

}  // namespace vornex::fake
