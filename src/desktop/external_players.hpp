#pragma once
// The video players a Linux user may have, looked for as programs (PATH, then the usual folders)
// and as Flatpak applications, and the opening of the external-player playlist with one of them or
// with the system's default application.

#include <filesystem>
#include <string>
#include <vector>

#include "core/base/json.hpp"
#include "desktop/startup_environment.hpp"

namespace vornex {

// Where players are looked for, in this order.
struct PlayerSearch {
    std::vector<std::filesystem::path> programFolders;
    std::vector<std::filesystem::path> flatpakExports;  // per-user first, then the system's

    // From the environment's PATH, HOME and XDG_DATA_HOME.
    static PlayerSearch For(const Environment& environment);
};

// How one player is started for a playlist: the program, then its arguments.
using PlayerCommand = std::vector<std::string>;

// The command of the player `id` for `playlist`; empty when `id` is not a known player or the
// player is not installed.
PlayerCommand PlayerCommandFor(const std::string& id, const std::string& playlist, const PlayerSearch& search);

// {id, name} of the system's default player, then of every installed player, in table order.
Value InstalledPlayers(const PlayerSearch& search);

// Opens the playlist file `path` with `player` ("default" or empty: the system's default
// application), which inherits `environment`. Throws Error with the text the user reads.
void OpenPlayer(const std::string& player, const std::string& path, const PlayerSearch& search,
                const Environment& environment);

}  // namespace vornex
