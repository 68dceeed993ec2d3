#pragma once
// Milestones for the program's own tests: written only when VORNEX_TRACE names a file, one line
// each ("loaded", "close server", "layout …", …). Nothing is recorded otherwise.

#include <string_view>

namespace vornex {

// Whether milestones are written: lets callers skip composing lines nobody reads.
bool Tracing();
void Trace(std::string_view event);

}  // namespace vornex
