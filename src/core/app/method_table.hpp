#pragma once
// The one table of remote methods: each name with its handler, its guard and whether the
// dispatcher requires an open account first.

#include <string_view>

#include "core/app/methods.hpp"

namespace vornex {

// The text of a name no row claims.
inline constexpr std::string_view kUnknownMethod = "Action inconnue.";

struct RemoteMethod {
    enum class Account { Own, Required };  // Own: the handler checks what it needs itself

    std::string_view name;
    methods::Handler handler;
    // Called before anything else of the method; throws its refusal.
    methods::GuardOf guard = nullptr;
    Account account = Account::Own;
};

// Names compare as exact bytes; nothing for a name that is not in the table.
const RemoteMethod* FindRemoteMethod(std::string_view name);

}  // namespace vornex
