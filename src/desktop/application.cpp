#include "desktop/application.hpp"

#include "core/app/app.hpp"
#include "core/base/settings.hpp"
#include "core/panel/network_probe.hpp"
#include "core/playback/player.hpp"
#include "core/provider/client.hpp"
#include "core/store/book.hpp"
#include "desktop/external_players.hpp"
#include "desktop/package_update.hpp"

namespace vornex {

std::shared_ptr<App> NewApplication(Book& book, std::shared_ptr<Player> player) {
    const Settings settings = LoadSettings();
    std::shared_ptr<Client> client = NewClient(settings.panelURL);
    auto app = std::make_shared<App>(book, client, std::move(player));
    app->Network = NewNetworkProbe(settings);
    // The update lands beside the vault, in the user's private configuration folder.
    app->Update = PackageUpdate(client, book.path().parent_path());
    return app;
}

void OfferExternalPlayers(App& app, Environment startup, std::function<void(std::function<void()>)> run) {
    auto environment = std::make_shared<const Environment>(std::move(startup));
    // Looked for at each call: a player installed meanwhile shows when the user opens the choice again.
    app.ExternalPlayers = [environment] { return InstalledPlayers(PlayerSearch::For(*environment)); };
    app.ExternalPlay = [environment, run](const std::string& player, const std::string& path) {
        run([&] { OpenPlayer(player, path, PlayerSearch::For(*environment), *environment); });
    };
}

}  // namespace vornex
