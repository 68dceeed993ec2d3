// The published Linux update's package, served by its digest.
#include "panel/panel_routes.hpp"

namespace vornex::fake {

static const PanelRoute linuxUpdateRoute{
    "/updates/linux", Token::None,
    [](const PanelCall& call) {
        auto package = call.world.update().download(call.request.paramOr("sha"));
        if (!package) return jsonError(404, "Mise à jour inconnue.");
        return Response::text(200, std::move(*package), "application/vnd.debian.binary-package");
    },
    "GET"};

}  // namespace vornex::fake
