// The update method: the host's self-update, when it has one.
#include "core/app/host_services.hpp"
#include "core/app/methods.hpp"
#include "core/base/errors.hpp"

namespace vornex::methods {

Value update(Services& app, const Context& context, const Value& args) {
    if (!app.host.Update) throw Error("La mise à jour n’est pas disponible dans ce mode de test.");
    return app.host.Update(context, args);
}

}  // namespace vornex::methods
