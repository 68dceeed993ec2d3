// The artwork registry kept in App's `assets` under App's `mu`: registering addresses, and serving
// an image fetched once and kept.
#include "core/app/app.hpp"
#include "core/base/errors.hpp"
#include "core/provider/artwork_fetch.hpp"
#include "core/provider/client.hpp"

namespace vornex {

std::string App::asset(std::string_view address, std::string_view agent) {
    if (!isWebAddress(address)) return {};
    std::unique_lock lock(mu);
    return std::string(kArtPrefix) + registerAsset(assets, address, agent, std::chrono::system_clock::now());
}

Artwork App::Asset(const Context& context, std::string_view key) {
    std::shared_ptr<vornex::Asset> registered;
    {
        std::shared_lock lock(mu);
        auto found = assets.find(key);
        if (found == assets.end()) throw Error("Image introuvable.");
        registered = found->second;
        if (!registered->Data.empty()) return {registered->Data, registered->Type};
    }
    // Fetched without any lock; two requests for one image may both fetch it, the later store wins.
    Artwork image = FetchImage(context, panel->HTTP, registered->URL, registered->Agent);
    std::unique_lock lock(mu);
    // A registry replaced meanwhile (another account) no longer holds this image: nothing to keep.
    auto found = assets.find(key);
    if (found != assets.end() && found->second == registered)
        storeImage(assets, *registered, image.bytes, image.type, std::chrono::system_clock::now());
    return image;
}

}  // namespace vornex
