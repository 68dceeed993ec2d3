#pragma once
// The application state as both hosts build it: the vault, the panel client of the configured
// panel, the player, the network probe and the self-update.

#include <functional>
#include <memory>

#include "desktop/startup_environment.hpp"

namespace vornex {

class App;
class Book;
class Player;

std::shared_ptr<App> NewApplication(Book& book, std::shared_ptr<Player> player);

// Gives `app` the players of this computer, started with the environment the program began with.
// `run` carries out an opening and waits for it (the desktop host: on the window thread).
void OfferExternalPlayers(App& app, Environment startup, std::function<void(std::function<void()>)> run);

}  // namespace vornex
