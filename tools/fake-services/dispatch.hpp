#pragma once
// Turns one request into an answer: control commands first, then the request log and any fault
// that matches, then the service the path belongs to.

#include "server/http_types.hpp"
#include "world.hpp"

namespace vornex::fake {

void dispatch(const Request& request, Exchange& exchange, World& world);

}  // namespace vornex::fake
