/*
 * Forks and execs a child with its standard output on a pipe, reads the first line from that pipe,
 * and stops the child on destruction. The constructor fills the shared state, the child's pid and
 * the pipe's read end, before the other methods use it. FirstLine closes the read end when it is
 * done, so it serves one call; the destructor closes it if it is still open.
 */
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <thread>
#include <vector>

#include "support/fake_launch.hpp"

namespace vornex::testing {
namespace {

constexpr auto kStopTimeout = std::chrono::seconds(5);

// The fake ends with the thread that started it, even when a test crashes.
pid_t spawn(const std::string& binary, const std::string& scenarioPath, int stdoutFd) {
    // Built before the fork, since allocating in the child could deadlock on a lock another thread
    // held; argv points into these strings.
    std::vector<std::string> arguments{binary, "--scenario", scenarioPath, "--port", "0"};
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0)
        throw std::runtime_error(std::string("cannot start the fake services: ") + std::strerror(errno));
    if (pid == 0) {
        // Only async-signal-safe calls between fork and exec.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // No death signal comes for a parent that died before prctl, so a changed parent pid ends
        // the child here.
        if (::getppid() != parent) ::_exit(127);
        ::dup2(stdoutFd, STDOUT_FILENO);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    return pid;
}

}  // namespace

struct FakeProcess::State {
    pid_t pid = -1;
    int output = -1;  // read end of its standard output
};

bool IsExecutableFile(const std::string& path) {
    return !path.empty() && ::access(path.c_str(), X_OK) == 0;
}

FakeProcess::FakeProcess(const std::string& binary, const std::string& scenarioPath) : state_(new State) {
    int output[2];
    // With O_CLOEXEC the exec drops both pipe ends from the child, while the dup2 copy on its
    // standard output lacks the flag and stays.
    if (::pipe2(output, O_CLOEXEC) != 0) throw std::runtime_error("cannot create a pipe");
    try {
        state_->pid = spawn(binary, scenarioPath, output[1]);
    } catch (...) {
        ::close(output[0]);
        ::close(output[1]);
        throw;
    }
    ::close(output[1]);
    state_->output = output[0];
}

FakeProcess::~FakeProcess() {
    if (state_->output >= 0) ::close(state_->output);
    ::kill(state_->pid, SIGTERM);
    const auto until = std::chrono::steady_clock::now() + kStopTimeout;
    while (std::chrono::steady_clock::now() < until) {
        // WNOHANG gives zero while the child still runs, and its pid once it has ended and been
        // reaped, which leaves nothing to kill.
        if (::waitpid(state_->pid, nullptr, WNOHANG) == state_->pid) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(state_->pid, SIGKILL);
    ::waitpid(state_->pid, nullptr, 0);
}

std::string FakeProcess::FirstLine(std::chrono::seconds timeout) {
    std::string line;
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (line.find('\n') == std::string::npos) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd waiting{state_->output, POLLIN, 0};
        if (::poll(&waiting, 1, static_cast<int>(left.count())) <= 0) break;
        char buffer[256];
        const ssize_t got = ::read(state_->output, buffer, sizeof buffer);
        if (got <= 0) break;
        line.append(buffer, static_cast<std::size_t>(got));
    }
    // Nothing more is read: later writes fail quietly, the fake ignores SIGPIPE.
    ::close(state_->output);
    state_->output = -1;
    // After a timeout or the end of output this is whatever came, since npos keeps the whole text;
    // "READY x\nmore" gives "READY x".
    return line.substr(0, line.find('\n'));
}

}  // namespace vornex::testing
