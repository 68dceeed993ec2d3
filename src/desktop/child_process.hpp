#pragma once
// Programs started for the user: an argument list (never a shell), the given environment, no
// descriptor of ours, their own session; reaped in the background so none is left a zombie.

#include <string>
#include <vector>

#include "desktop/startup_environment.hpp"

namespace vornex {

// Starts `arguments[0]` (an absolute path) with `arguments`. False when it could not be started.
bool StartDetached(const std::vector<std::string>& arguments, const Environment& environment);

}  // namespace vornex
