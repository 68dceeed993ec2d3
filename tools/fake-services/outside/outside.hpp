#pragma once
// The outside services: the public IP echo, the prefix-overview directory and the speed-test
// download. Each is recognised by its path, so a base address may carry any prefix before it.

#include "server/http_types.hpp"
#include "world.hpp"

namespace vornex::fake {

// True when `path` belongs to an outside service.
bool isOutsidePath(std::string_view path);
void handleOutside(const Request& request, Exchange& exchange, World& world);

}  // namespace vornex::fake
