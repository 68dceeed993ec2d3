#pragma once
// The application state as both hosts build it: the vault, the panel client of the configured
// panel, the player, the network probe and the self-update.

#include <memory>

namespace vornex {

class App;
class Book;
class Player;

std::shared_ptr<App> NewApplication(Book& book, std::shared_ptr<Player> player);

}  // namespace vornex
