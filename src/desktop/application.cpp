/*
 * Assembles the application state: settings are loaded once, then supply both the client's panel
 * address and the network probe, which is attached after construction.
 */
#include "desktop/application.hpp"

#include "core/app/app.hpp"
#include "core/base/settings.hpp"
#include "core/panel/network_probe.hpp"
#include "core/playback/player.hpp"
#include "core/provider/client.hpp"

namespace vornex {

std::shared_ptr<App> NewApplication(Book& book, std::shared_ptr<Player> player) {
    const Settings settings = LoadSettings();
    auto app = std::make_shared<App>(book, NewClient(settings.panelURL), std::move(player));
    app->Network = NewNetworkProbe(settings);
    return app;
}

}  // namespace vornex
