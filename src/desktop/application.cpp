#include "desktop/application.hpp"

#include "core/app/app.hpp"
#include "core/base/settings.hpp"
#include "core/playback/player.hpp"
#include "core/provider/client.hpp"
#include "core/store/book.hpp"
#include "desktop/package_update.hpp"

namespace vornex {

std::shared_ptr<App> NewApplication(Book& book, std::shared_ptr<Player> player) {
    const Settings settings = LoadSettings();
    std::shared_ptr<Client> client = NewClient(settings.panelURL);
    auto app = std::make_shared<App>(book, client, std::move(player));
    // The update lands beside the vault, in the user's private configuration folder.
    app->Update = PackageUpdate(client, book.path().parent_path());
    return app;
}

}  // namespace vornex
