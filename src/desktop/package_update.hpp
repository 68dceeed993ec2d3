#pragma once
// The hosts' update operation: the published package downloaded and checked by the core, then
// handed to the system's package installer. The program stays open: the installer waits for the
// user's confirmation, which may never come, and the new version runs from the next start.

#include <filesystem>
#include <functional>
#include <memory>

#include "core/base/context.hpp"
#include "core/base/json.hpp"

namespace vornex {

class Client;

// The host's update service (HostServices::Update), downloading into `folder` (the configuration
// folder) through the panel `client`. Answers {installing: true} once the installer has started; on
// any failure no package is left behind.
std::function<Value(const Context&, const Value&)> PackageUpdate(std::shared_ptr<const Client> client,
                                                                 std::filesystem::path folder);

}  // namespace vornex
