// The Linux desktop program: one window showing the page, with the video laid over it, until the
// user closes it. Start-up goes step by step; whatever was created is closed at the end in the
// reverse order, also when a later step fails.

#include <glib-unix.h>

#include <csignal>
#include <memory>
#include <optional>
#include <string>

#include "core/app/app.hpp"
#include "core/app/local_server.hpp"
#include "core/base/errors.hpp"
#include "core/store/book.hpp"
#include "core/store/stale_files.hpp"
#include "desktop/application.hpp"
#include "desktop/closers.hpp"
#include "desktop/embedded_ui.hpp"
#include "desktop/external_link.hpp"
#include "desktop/file_protector.hpp"
#include "desktop/host_environment.hpp"
#include "desktop/linux/message_box.hpp"
#include "desktop/linux/window.hpp"
#include "desktop/single_instance.hpp"
#include "desktop/startup_environment.hpp"
#include "desktop/vlc_player.hpp"

namespace vornex {
namespace {

constexpr const char* alreadyOpen =
    "VORNEX TV & ZAVORI est déjà ouvert. Retrouvez sa fenêtre dans la barre des tâches.";
constexpr const char* noWindow =
    "Aucun affichage graphique n’est disponible. Ouvrez VORNEX depuis votre session de bureau.";
constexpr const char* noLocalServer = "Impossible de démarrer l’interface locale.";

// What start-up creates; the closers release it, the members' order is only a fallback.
struct Running {
    std::optional<SingleInstance> lock;
    std::unique_ptr<Book> book;
    std::unique_ptr<Window> window;
    std::shared_ptr<VlcPlayer> player;
    std::shared_ptr<App> app;
    std::unique_ptr<LocalServer> server;
};

gboolean onStopSignal(gpointer window) {
    static_cast<Window*>(window)->Terminate();
    return G_SOURCE_CONTINUE;
}

// Returns the process's exit status once the window has closed or a step has failed.
int start(Running& running, Closers& closers, PlayerRoute route, Environment startup) {
    const auto folder = ConfigurationFolder();
    running.lock.emplace(SingleInstance::Acquire(folder.value_or(std::filesystem::path())));
    if (running.lock->outcome() == SingleInstance::Outcome::AlreadyRunning) {
        Message(alreadyOpen);
        return 0;
    }
    if (running.lock->outcome() == SingleInstance::Outcome::Acquired)
        closers.Add("single-instance lock", [&] { running.lock->Release(); });

    if (!folder) {
        Message(kNoConfigurationFolder);
        return 0;
    }
    try {
        CreateConfigurationFolder(*folder);
        RemoveStaleTemporaryFiles(*folder);
        running.book = OpenBook(*folder / "accounts.dat",
                                std::make_shared<FileProtector>(DefaultKeyFolder(), CurrentBinding()));
    } catch (const Error& error) {
        Message(error.what());
        return 0;
    }

    running.window = Window::New(*folder);
    if (!running.window) {
        Message(noWindow);
        return 0;
    }
    Window& window = *running.window;
    closers.Add("web view", [&] { running.window.reset(); });
    closers.Add("window watcher", [&] { running.window->Close(); });
    if (const auto icon = EmbeddedUI().find("app-icon.png")) window.SetIcon(*icon);

    try {
        running.player = NewPlayer(std::move(route), window);
    } catch (const Error& error) {
        Message(error.what());
        return 0;
    }

    // Listening first: the App is built knowing the origin its timeshift buffer is served at.
    try {
        running.server = LocalServer::Open(EmbeddedUI());
    } catch (const std::exception&) {
        Message(noLocalServer);
        return 0;
    }
    running.app = NewApplication(
        *running.book, running.player,
        {.origin = running.server->Origin(),
         .startup = std::move(startup),
         .run = [&window](std::function<void()> open) { window.DispatchWait<void>(std::move(open)); },
         .openExternal =
             [&window](const std::string& target) {
                 window.DispatchWait<void>([&target] { OpenExternal(target); });
             }});
    closers.Add("App", [&] { running.app->Close(); });
    running.server->Serve(*running.app);
    closers.Add("server", [&] { running.server->Close(); });

    window.OnVideo([&window] {
        window.Dispatch(
            [&window] { window.Evaluate("window.dispatchEvent(new Event('native-video-double-click'))"); });
    });
    window.OnActivity(
        [&window] { window.Evaluate("window.dispatchEvent(new Event('native-player-activity'))"); });
    window.Navigate(running.server->LaunchURL());

    // A session ending or a plain kill closes the window like the user would.
    const guint interrupt = g_unix_signal_add(SIGINT, onStopSignal, &window);
    const guint terminate = g_unix_signal_add(SIGTERM, onStopSignal, &window);
    window.Run();
    g_source_remove(interrupt);
    g_source_remove(terminate);
    return 0;
}

}  // namespace
}  // namespace vornex

int main() {
    // What the user's programs inherit, taken before the player changes the environment.
    vornex::Environment startup = vornex::Environment::Current();
    // First of all: it sets the environment, which is safe only before GTK, WebKit and the player
    // start their threads.
    vornex::PlayerRoute route = vornex::PreparePlayerRoute(vornex::ProgramFolder());
    vornex::PrepareDisplayThreads();
    vornex::Running running;
    vornex::Closers closers;
    const int status = vornex::start(running, closers, std::move(route), std::move(startup));
    closers.Run();
    return status;
}
