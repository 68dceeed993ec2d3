#pragma once
// The application state as both hosts build it: the vault, the panel client of the configured
// panel, the player, and the host's services (network probe, self-update, the players of this
// computer, the timeshift buffer served at the local server's origin).

#include <functional>
#include <memory>
#include <string>

#include "desktop/startup_environment.hpp"

namespace vornex {

class App;
class Book;
class Player;

struct ApplicationHost {
    std::string origin;   // of the local server, already listening
    Environment startup;  // what the user's programs inherit
    // Carries out an opening of an outside program and waits for it (the desktop host: on the
    // window thread).
    std::function<void(std::function<void()>)> run;
    // Opens an address or a file with the desktop's default program; none in the headless host.
    std::function<void(const std::string& target)> openExternal;
};

std::shared_ptr<App> NewApplication(Book& book, std::shared_ptr<Player> player, ApplicationHost host);

}  // namespace vornex
