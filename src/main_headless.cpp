// The headless host: the same program without a window. libVLC decodes for real with dummy outputs.
// Its one line on standard output is "LAUNCH <address>": open it once in a browser of this machine
// (the address is single-use; the page keeps a cookie of its own). It serves until SIGINT or SIGTERM
// and then closes what it started, last started first. Start-up failures go to standard error.

#include <pthread.h>
#include <signal.h>

#include <csignal>
#include <iostream>
#include <memory>
#include <optional>

#include "core/app/app.hpp"
#include "core/app/local_server.hpp"
#include "core/base/errors.hpp"
#include "core/store/book.hpp"
#include "core/store/stale_files.hpp"
#include "desktop/application.hpp"
#include "desktop/closers.hpp"
#include "desktop/embedded_ui.hpp"
#include "desktop/file_protector.hpp"
#include "desktop/host_environment.hpp"
#include "desktop/single_instance.hpp"
#include "desktop/startup_environment.hpp"
#include "desktop/vlc_player.hpp"

namespace vornex {
namespace {

constexpr const char* alreadyOpen =
    "VORNEX TV & ZAVORI est déjà ouvert. Retrouvez sa fenêtre dans la barre des tâches.";
constexpr const char* noLocalServer = "Impossible de démarrer l’interface locale.";

// Blocked before any thread starts, so that only sigwait() below receives them.
sigset_t blockStopSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    return signals;
}

// What start-up creates; the closers release it.
struct Running {
    std::optional<SingleInstance> lock;
    std::unique_ptr<Book> book;
    OffscreenSurface surface;
    std::shared_ptr<VlcPlayer> player;
    std::shared_ptr<App> app;
    std::unique_ptr<LocalServer> server;
};

// Returns the exit status: 0 after a stop signal, 1 when start-up failed.
int start(Running& running, Closers& closers, const sigset_t& stopSignals, PlayerRoute route,
          Environment startup) {
    const auto folder = ConfigurationFolder();
    running.lock.emplace(SingleInstance::Acquire(folder.value_or(std::filesystem::path())));
    if (running.lock->outcome() == SingleInstance::Outcome::AlreadyRunning) throw Error(alreadyOpen);
    if (running.lock->outcome() == SingleInstance::Outcome::Acquired)
        closers.Add("single-instance lock", [&] { running.lock->Release(); });
    if (!folder) throw Error(kNoConfigurationFolder);
    CreateConfigurationFolder(*folder);
    RemoveStaleTemporaryFiles(*folder);
    running.book = OpenBook(*folder / "accounts.dat",
                            std::make_shared<FileProtector>(DefaultKeyFolder(), CurrentBinding()));

    running.player = NewPlayer(std::move(route), running.surface);
    // Listening first: the App is built knowing the origin its timeshift buffer is served at.
    try {
        running.server = LocalServer::Open(EmbeddedUI());
    } catch (const std::exception&) {
        throw Error(noLocalServer);
    }
    running.app = NewApplication(*running.book, running.player,
                                 {.origin = running.server->Origin(),
                                  .startup = std::move(startup),
                                  .run = [](std::function<void()> open) { open(); }});
    closers.Add("App", [&] { running.app->Close(); });
    running.server->Serve(*running.app);
    closers.Add("server", [&] { running.server->Close(); });

    std::cout << "LAUNCH " << running.server->LaunchURL() << std::endl;
    int received = 0;
    sigwait(&stopSignals, &received);
    return 0;
}

}  // namespace
}  // namespace vornex

int main() {
    const sigset_t stopSignals = vornex::blockStopSignals();
    // What the user's programs inherit, taken before the player changes the environment.
    vornex::Environment startup = vornex::Environment::Current();
    // Sets the environment, which is safe only before the first thread starts.
    vornex::PlayerRoute route = vornex::PreparePlayerRoute(vornex::ProgramFolder());
    vornex::Running running;
    vornex::Closers closers;
    int status = 1;
    try {
        status = vornex::start(running, closers, stopSignals, std::move(route), std::move(startup));
    } catch (const std::exception& failure) {
        std::cerr << failure.what() << std::endl;
    }
    closers.Run();
    return status;
}
