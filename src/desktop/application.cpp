/*
 * Gathers what the application needs from the settings, the vault's location and the host, then
 * builds one App from it. The same panel client serves both the self-update and the App. The
 * host's callbacks are moved out of `host`, which is taken by value and spent here.
 */
#include "desktop/application.hpp"

#include "core/app/app.hpp"
#include "core/base/settings.hpp"
#include "core/panel/network_probe.hpp"
#include "core/playback/dvr.hpp"
#include "core/playback/player.hpp"
#include "core/provider/client.hpp"
#include "core/store/book.hpp"
#include "desktop/external_players.hpp"
#include "desktop/host_environment.hpp"
#include "desktop/package_update.hpp"

namespace vornex {

std::shared_ptr<App> NewApplication(Book& book, std::shared_ptr<Player> player, ApplicationHost host) {
    const Settings settings = LoadSettings();
    std::shared_ptr<Client> client = NewClient(settings.panelURL);
    // Shared and constant: both player callbacks below hold it, so it outlives this function
    // without a copy for each.
    auto environment = std::make_shared<const Environment>(std::move(host.startup));
    HostServices services{
        .External = std::move(host.openExternal),
        // Looked for at each call: a player installed meanwhile shows when the user opens the
        // choice again.
        .ExternalPlayers = [environment] { return InstalledPlayers(PlayerSearch::For(*environment)); },
        .ExternalPlay =
            [environment, run = std::move(host.run)](const std::string& player, const std::string& path) {
                // The inner function captures `player` and `path` by reference, so `run` must
                // finish it before returning; queued for later, it would read dead strings.
                run([&] { OpenPlayer(player, path, PlayerSearch::For(*environment), *environment); });
            },
        // The update lands beside the vault, in the user's private configuration folder.
        .Update = PackageUpdate(client, book.path().parent_path()),
        .dvr = std::make_shared<DVR>(),
        .Origin = std::move(host.origin),
        .Network = NewNetworkProbe(settings),
        .Platform = "Linux",
        .Device = DeviceName(),
        .System = SystemDescription(),
    };
    return std::make_shared<App>(book, client, std::move(player), AppTimings{}, std::move(services));
}

}  // namespace vornex
