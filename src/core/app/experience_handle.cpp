#include <string_view>

#include "core/app/app.hpp"
#include "core/base/errors.hpp"

namespace vornex {
namespace {

struct ExperienceMethod {
    std::string_view name;
    Value (App::*handler)(const Context& context, const Value& args);
};

// The second dispatcher's methods: the panel's experience features, family profiles and
// synchronisation. Each feature adds its rows here.
const ExperienceMethod kExperienceMethods[] = {
    {"external.players", &App::externalPlayers},
    {"external.open", &App::externalOpen},
    {"external.current", &App::externalCurrent},
    {"external.export", &App::externalExport},
    {"external.export.current", &App::externalExportCurrent},
    {"family.list", &App::familyList},
    {"family.create", &App::familyCreate},
    {"family.select", &App::familySelect},
    {"sync", &App::sync},
};

const ExperienceMethod* findExperienceMethod(std::string_view name) {
    for (const ExperienceMethod& method : kExperienceMethods)
        if (method.name == name) return &method;
    return nullptr;
}

}  // namespace

// A name of these families that no row claims is unknown, once the account check has passed.
Value App::experienceHandle(const Context& context, std::string_view method, const Value& args) {
    currentProfile();
    const ExperienceMethod* entry = findExperienceMethod(method);
    if (!entry) throw Error("Fonction inconnue.");
    return (this->*entry->handler)(context, args);
}

}  // namespace vornex
