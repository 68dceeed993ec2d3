/*
 * Turns outside image addresses into local paths and serves the images behind them. Register puts
 * an address in the map without fetching it; Image fetches on a key's first request and keeps the
 * bytes for later ones.
 */
#include "core/app/artwork_store.hpp"

#include <chrono>

#include "core/base/errors.hpp"
#include "core/provider/artwork_fetch.hpp"

namespace vornex {

std::string ArtworkStore::Register(std::string_view address, std::string_view agent) {
    if (!isWebAddress(address)) return {};
    const std::string key = assetKey(address, agent);
    bool known = false;
    {
        ReadLock lock(mu_);
        known = assets_.contains(key);
    }
    // Another thread may register the same key between the two locks, so registerAssetUnder can
    // meet one already present.
    if (!known) {
        WriteLock lock(mu_);
        registerAssetUnder(assets_, key, address, agent, std::chrono::system_clock::now());
    }
    return std::string(kArtPrefix) + key;
}

Artwork ArtworkStore::Image(const Context& context, const HttpClient& http, std::string_view key) {
    // Shared ownership keeps the asset alive during the fetch even if the map drops it.
    std::shared_ptr<Asset> registered;
    {
        ReadLock lock(mu_);
        auto found = assets_.find(key);
        if (found == assets_.end()) throw Error(std::string(kImageNotFound));
        registered = found->second;
        if (!registered->Data.empty()) return {registered->Data, registered->Type};
    }
    // Fetched without the lock; two requests for one image may both fetch it, the later store wins.
    Artwork image = FetchImage(context, http, registered->URL, registered->Agent);
    WriteLock lock(mu_);
    // Dropped meanwhile to make room: nothing to keep.
    auto found = assets_.find(key);
    // The key may have been dropped and registered anew, hence the pointer comparison.
    if (found != assets_.end() && found->second == registered)
        storeImage(assets_, *registered, image.bytes, image.type, std::chrono::system_clock::now());
    return image;
}

}  // namespace vornex
