#pragma once
// What the host gives the App at construction: the outside programs it can open, its self-update,
// the timeshift buffer and the local server's origin, the network probe, the system's name and
// what the presence reports call this computer.
// Nothing here changes once the App is built.

#include <functional>
#include <memory>
#include <string>

#include "core/base/context.hpp"
#include "core/base/json.hpp"

namespace vornex {

class DVR;
struct NetworkProbe;

struct HostServices {
    std::function<void(const std::string& address)> External;  // throws Error; none: no outside opener
    std::function<Value()> ExternalPlayers;                    // list of {id, name}
    std::function<void(const std::string& player, const std::string& address)> ExternalPlay;
    std::function<Value(const Context&, const Value& args)> Update;  // none: no self-update
    std::shared_ptr<DVR> dvr;               // the timeshift buffer the local server serves; own locks
    std::string Origin;                     // of the local server; empty without one
    std::shared_ptr<NetworkProbe> Network;  // public addresses and operator; none: left empty
    std::string Platform;                   // the system's name shown to the user, "Linux"
    // What the presence reports name: this computer and its system. No device: no reports.
    std::string Device;
    std::string System;
};

}  // namespace vornex
