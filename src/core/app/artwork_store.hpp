#pragma once
// The open account's artwork: outside image addresses registered under opaque keys as catalogue
// pages name them, and the images fetched once and kept (the rules are catalog/artwork_registry's).

#include <memory>
#include <string>
#include <string_view>

#include "core/app/thread_safety.hpp"
#include "core/base/context.hpp"
#include "core/catalog/artwork_registry.hpp"

namespace vornex {

class HttpClient;

inline constexpr std::string_view kImageNotFound = "Image introuvable.";

class ArtworkStore {
public:
    // The local path serving the image at `address` fetched with `agent`; "" unless a web address.
    // An address already registered costs a shared lock only, so pages read side by side.
    std::string Register(std::string_view address, std::string_view agent);
    // The image registered under `key`, fetched with `http` the first time; throws when none is.
    Artwork Image(const Context& context, const HttpClient& http, std::string_view key);

private:
    // Leaf: guards the map and its assets' fields; never held while fetching.
    mutable SharedMutex mu_;
    AssetMap assets_ GUARDED_BY(mu_);
};

}  // namespace vornex
