#pragma once
// This program's version, as the page, the panel and the update check read it.

#include <cstdint>
#include <string_view>

namespace vornex {

inline constexpr char kProgramVersion[] = "1.0.0";
// Grows with every published build; an update is offered only above it.
inline constexpr std::int64_t kProgramVersionCode = 1;

}  // namespace vornex
