#pragma once
// Start-up and shutdown milestones for the program's own tests: written only when VORNEX_TRACE
// names a file, one line each ("loaded", "close server", …). Nothing is recorded otherwise.

#include <string_view>

namespace vornex {

void Trace(std::string_view event);

}  // namespace vornex
