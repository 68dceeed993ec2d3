#pragma once
// The ui/ folder, carried in the executable: generated at build time from the files themselves.

#include "core/net/static_files.hpp"

namespace vornex {

const AssetTree& EmbeddedUI();

}  // namespace vornex
