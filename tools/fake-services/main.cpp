// vornex-fake-services --scenario FILE [--port N] [--media-dir DIR]
// vornex-fake-services --prepare-media DIR
// Stand-ins for the panel, the provider servers and the outside services, on 127.0.0.1. The first
// line of standard output is "READY <base address>"; SIGINT or SIGTERM stops it cleanly.

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <thread>

#include "dispatch.hpp"
#include "server/http_server.hpp"
#include "world.hpp"

namespace fake = vornex::fake;
namespace fs = std::filesystem;

namespace {

// A non-empty prepareOnly selects the mode that builds the media and exits. The port stays 0
// unless --port is given.
struct Options {
    std::string scenario;
    std::uint16_t port = 0;
    fs::path mediaDir;
    fs::path prepareOnly;
};

// Lets the default media folder sit beside the executable whatever the working directory; if the
// link cannot be read, the working directory is used.
fs::path executableFolder() {
    std::error_code error;
    fs::path self = fs::read_symlink("/proc/self/exe", error);
    return error ? fs::current_path() : self.parent_path();
}

int usage() {
    std::cerr << "usage: vornex-fake-services --scenario FILE [--port N] [--media-dir DIR]\n"
                 "       vornex-fake-services --prepare-media DIR\n";
    return 2;
}

// Every flag takes a value, so arguments are consumed in pairs and a lone last flag is refused. A
// repeated flag keeps its last value.
bool parse(int argc, char** argv, Options& options) {
    options.mediaDir = executableFolder() / "fake-media";
    for (int i = 1; i < argc; ++i) {
        std::string flag = argv[i];
        if (i + 1 >= argc) return false;
        std::string value = argv[++i];
        if (flag == "--scenario") {
            options.scenario = value;
        } else if (flag == "--port") {
            int port = std::atoi(value.c_str());
            // atoi stops at the first character that is not a digit and would read "80x" as 80,
            // hence the separate check of the whole text.
            if (port < 0 || port > 65535 || value.find_first_not_of("0123456789") != std::string::npos)
                return false;
            options.port = static_cast<std::uint16_t>(port);
        } else if (flag == "--media-dir") {
            options.mediaDir = value;
        } else if (flag == "--prepare-media") {
            options.prepareOnly = value;
        } else {
            return false;
        }
    }
    return !options.scenario.empty() || !options.prepareOnly.empty();
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!parse(argc, argv, options)) return usage();
    try {
        if (!options.prepareOnly.empty()) {
            fake::prepareMedia(options.prepareOnly);
            return 0;
        }
        // Signals are taken by one thread with sigwait, so every other thread inherits the mask.
        sigset_t stopSignals;
        sigemptyset(&stopSignals);
        sigaddset(&stopSignals, SIGINT);
        sigaddset(&stopSignals, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
        // Writing to a connection the client has closed then fails with an error instead of ending
        // the process.
        std::signal(SIGPIPE, SIG_IGN);

        fake::MediaFiles media = fake::prepareMedia(options.mediaDir);
        // Created before the scenario is read, because {base} in the scenario needs the port the
        // server reports.
        fake::HttpServer server(options.port);
        std::string base = "http://127.0.0.1:" + std::to_string(server.port());
        fake::json::value scenario = fake::readJsonFile(options.scenario);
        fake::substituteStrings(scenario, "{base}", base);
        fake::World world(std::move(scenario), base, std::move(media));

        // Sleeps until one of the blocked signals arrives. It uses locals of main by reference, so
        // it is joined before they go away.
        std::thread stopper([&] {
            int received = 0;
            sigwait(&stopSignals, &received);
            server.stop();
        });
        // Printed once the world is built; endl flushes it, so a program reading through a pipe
        // gets the line at once.
        std::cout << "READY " << base << std::endl;
        server.run([&](const fake::Request& request, fake::Exchange& exchange) {
            fake::dispatch(request, exchange, world);
        });
        stopper.join();
        return 0;
    } catch (const std::exception& error) {
        std::cerr << "vornex-fake-services: " << error.what() << "\n";
        return 1;
    }
}
