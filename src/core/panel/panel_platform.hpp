#pragma once
// The platform the panel hears from every build, in presence reports, diagnostics, options and
// experience calls alike: the panel knows the product under this one name.

namespace vornex {

inline constexpr char kPanelPlatform[] = "windows";

}  // namespace vornex
