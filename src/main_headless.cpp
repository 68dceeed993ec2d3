// The headless host: the same core served on loopback with no window. Its first line on standard
// output is "LAUNCH <address>"; it serves until SIGINT or SIGTERM and then closes what it started,
// last started first.

#include <pthread.h>
#include <signal.h>

#include <csignal>
#include <iostream>
#include <memory>

#include "core/app/app.hpp"
#include "core/base/errors.hpp"
#include "core/net/local_server.hpp"
#include "desktop/closers.hpp"
#include "desktop/embedded_ui.hpp"
#include "desktop/file_protector.hpp"
#include "desktop/host_environment.hpp"

namespace {

constexpr const char* kNoUserFolder = "Le dossier utilisateur Windows est inaccessible.";
constexpr const char* kServerFailed = "Impossible de démarrer l’interface locale.";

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

int run(const sigset_t& stopSignals) {
    using namespace vornex;
    Closers closers;
    const auto folder = ConfigurationFolder();
    if (!folder) throw Error(kNoUserFolder);
    CreateConfigurationFolder(*folder);
    auto protector = std::make_shared<FileProtector>(DefaultKeyFolder(), CurrentBinding());
    auto book = OpenBook(*folder / "accounts.dat", protector);

    App app(*book, nullptr, nullptr, nullptr);
    closers.Add("app", [&] { app.Close(); });

    std::unique_ptr<LocalServer> server;
    try {
        server = LocalServer::ServeLocal(app, EmbeddedUI());
    } catch (const std::exception&) {
        throw Error(kServerFailed);
    }
    closers.Add("server", [&] { server->Close(); });

    std::cout << "LAUNCH " << server->LaunchURL() << std::endl;
    int received = 0;
    sigwait(&stopSignals, &received);
    closers.Run();
    return 0;
}

}  // namespace

int main() {
    const sigset_t stopSignals = blockStopSignals();
    try {
        return run(stopSignals);
    } catch (const std::exception& failure) {
        std::cerr << failure.what() << std::endl;
        return 1;
    }
}
