#include "core/app/app.hpp"
#include "core/base/errors.hpp"

namespace vornex {

// The second dispatcher: the panel's experience features, family profiles and synchronisation.
// Each feature adds its methods here; a name of these families that none claims is unknown, once
// the account check has passed.
Value App::experienceHandle(const Context&, std::string_view, const Value&) {
    Session();
    throw Error("Fonction inconnue.");
}

}  // namespace vornex
