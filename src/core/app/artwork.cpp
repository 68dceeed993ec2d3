#include "core/app/artwork.hpp"

#include "core/app/app.hpp"
#include "core/base/errors.hpp"

namespace vornex {

App::Artwork App::Asset(const Context& context, std::string_view key) {
    context.Check();
    std::shared_lock lock(mu);
    auto found = assets.find(key);
    if (found == assets.end()) throw Error("Image introuvable.");
    const vornex::Asset& asset = *found->second;
    // Images are registered by the catalogue together with their fetch; until then none has data.
    if (asset.Data.empty()) throw Error("Image indisponible.");
    return {asset.Data, asset.Type};
}

}  // namespace vornex
