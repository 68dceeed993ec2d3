#pragma once
// The remote methods that Handle answers itself, each with its handler and its parental check.

#include <string_view>

#include "core/base/context.hpp"
#include "core/base/json.hpp"

namespace vornex {

class App;

struct RemoteMethod {
    std::string_view name;
    Value (App::*handler)(const Context& context, const Value& args);
    // Called before anything else of the method; throws its refusal.
    void (App::*guard)(const Value& args) = nullptr;
};

// Names compare as exact bytes; nothing for a name that is not in the table.
const RemoteMethod* FindRemoteMethod(std::string_view name);

// Names handed unchanged to the experience dispatcher, which answers them all.
bool IsExperienceMethod(std::string_view name);

}  // namespace vornex
