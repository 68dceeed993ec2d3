// The proxy against the programs a player's streams meet on Linux: the curl command line through
// it, and a real TLS server (openssl s_server) through its CONNECT tunnel. Built on Linux only.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "core/net/ipv4_proxy.hpp"
#include "core/net/loopback_origin.hpp"

extern char** environ;

namespace vornex {
namespace {

using namespace std::chrono_literals;
using testing::Answering;
using testing::LoopbackOrigin;
using testing::OriginRequest;
using testing::Reply;

int PortOf(const std::string& url) {
    return std::stoi(url.substr(url.rfind(':') + 1));
}

// Output and exit status of a command run without a shell.
struct CommandRun {
    int status = -1;
    std::string output;
};

CommandRun RunCommand(std::vector<std::string> arguments) {
    const auto folder = std::filesystem::temp_directory_path();
    const std::string outputFile = folder / ("vornex-proxy-test-" + std::to_string(::getpid()) + ".out");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    CommandRun run;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        waitpid(pid, &status, 0);
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    std::ifstream file(outputFile);
    run.output.assign(std::istreambuf_iterator<char>(file), {});
    std::filesystem::remove(outputFile);
    return run;
}

// curl on the command line, with no proxy settings from the environment.
CommandRun Curl(const IPv4Proxy& proxy, std::vector<std::string> arguments) {
    std::vector<std::string> command = {"env",        "-u", "NO_PROXY",  "-u",       "no_proxy", "-u",
                                        "ALL_PROXY",  "-u", "all_proxy", "curl",     "-sS",      "-v",
                                        "--max-time", "20", "--proxy",   proxy.URL()};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return RunCommand(command);
}

TEST(IPv4ProxyTest, CurlProgramGetsThroughTheProxy) {
    LoopbackOrigin origin(Answering([](const OriginRequest& request) {
        return Reply(200, "origin saw " + request.method + " " + request.target);
    }));
    auto proxy = NewIPv4Proxy();
    const CommandRun cli = Curl(*proxy, {origin.Url("/cli?x=1")});
    EXPECT_EQ(cli.status, 0) << cli.output;
    EXPECT_NE(cli.output.find("origin saw GET /cli?x=1"), std::string::npos) << cli.output;
}

// A TLS origin made at test time: openssl s_server with a fresh self-signed certificate.
class TlsOrigin {
public:
    TlsOrigin() {
        folder_ = std::filesystem::temp_directory_path() / ("vornex-tls-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder_);
        const CommandRun made =
            RunCommand({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj",
                        "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", Key(), "-out",
                        Certificate()});
        if (made.status != 0) throw std::runtime_error("openssl req: " + made.output);
        const std::string log = folder_ / "server.log";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        std::vector<std::string> arguments = {"openssl",     "s_server", "-accept", "127.0.0.1:0", "-cert",
                                              Certificate(), "-key",     Key(),     "-www"};
        std::vector<char*> argv;
        for (auto& argument : arguments) argv.push_back(argument.data());
        argv.push_back(nullptr);
        const int spawned = posix_spawnp(&pid_, "openssl", &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) throw std::runtime_error("cannot start openssl s_server");
        for (int attempt = 0; attempt < 200 && port_ == 0; ++attempt) {
            std::this_thread::sleep_for(50ms);
            std::ifstream file(log);
            std::string word, address;
            while (file >> word) {
                if (word == "ACCEPT" && file >> address) port_ = PortOf(address);
            }
        }
        if (port_ == 0) throw std::runtime_error("openssl s_server did not start");
    }
    ~TlsOrigin() {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
        std::filesystem::remove_all(folder_);
    }
    int Port() const { return port_; }
    std::string Certificate() const { return folder_ / "cert.pem"; }
    std::string Key() const { return folder_ / "key.pem"; }

private:
    std::filesystem::path folder_;
    pid_t pid_ = 0;
    int port_ = 0;
};

TEST(IPv4ProxyTest, ConnectTunnelCarriesARealHttpsRequest) {
    TlsOrigin origin;
    auto proxy = NewIPv4Proxy();
    const CommandRun run = Curl(*proxy, {"--cacert", origin.Certificate(),
                                         "https://127.0.0.1:" + std::to_string(origin.Port()) + "/"});
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("200 Connection Established"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("s_server"), std::string::npos) << run.output;  // the page s_server writes
}

}  // namespace
}  // namespace vornex
