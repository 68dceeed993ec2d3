#pragma once
// The Debian package the fake panel publishes as its Linux update: a small real package made once
// with dpkg-deb, so that the player's checks and a package installer see the genuine format.

#include <filesystem>

namespace vornex::fake {

// Makes "update-sample-3m.deb" (3 MiB) in `folder` unless it is there; answers its path. Throws
// std::runtime_error when dpkg-deb fails.
std::filesystem::path prepareUpdatePackage(const std::filesystem::path& folder);

}  // namespace vornex::fake
