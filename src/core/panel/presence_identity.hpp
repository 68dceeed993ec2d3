#pragma once
// The installation's permanent identity, as kept in presence.dat and cached in App's `installation`.

#include <cstdint>
#include <string>
#include <tuple>

#include "core/base/record.hpp"

namespace vornex {

struct PresenceIdentity {
    std::string ID;             // 32 lower-case hexadecimal characters
    std::string Key;            // 64 lower-case hexadecimal characters
    std::int64_t Sequence = 0;  // number of the last presence report
};

template <>
struct Fields<PresenceIdentity> {
    static constexpr auto list = std::tuple{
        Field{"id", &PresenceIdentity::ID},
        Field{"key", &PresenceIdentity::Key},
        Field{"sequence", &PresenceIdentity::Sequence},
    };
};

}  // namespace vornex
