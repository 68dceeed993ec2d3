/*
 * Starts the fake services as a child process and talks to them over HTTP for the length of one
 * test. The constructor finds the binary, writes the scenario to a temporary file, spawns the
 * child and waits for a READY line on its standard output, which carries the base address.
 * Control, Report, Requests and the other commands then go through call(), which turns a refusal
 * into an exception. The destructor stops the child before it removes the scenario file.
 */
#include "support/fake_services.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "core/base/errors.hpp"
#include "core/net/ipv4_transport.hpp"

namespace vornex::testing {
namespace {

#ifndef VORNEX_FAKE_SERVICES_CANDIDATES
#define VORNEX_FAKE_SERVICES_CANDIDATES ""
#endif

constexpr std::string_view kPanelPath = "/VORNEX/VORNEX-TV-RORIDU/index.php";
// The first start of a fresh build may make its media with ffmpeg.
constexpr auto kStartTimeout = std::chrono::seconds(120);
constexpr auto kStopTimeout = std::chrono::seconds(5);

bool isExecutable(const std::string& path) {
    // An empty path is turned down first, so an empty environment variable or an empty item
    // between two colons is passed over.
    return !path.empty() && ::access(path.c_str(), X_OK) == 0;
}

std::string writeScenario(std::string_view scenario) {
    // mkstemp fills in the X's in place and creates the file itself, so tests running at once get
    // separate files.
    char path[] = "/tmp/vornex-scenario-XXXXXX";
    const int fd = ::mkstemp(path);
    if (fd < 0) throw std::runtime_error("cannot create a scenario file");
    const bool written =
        ::write(fd, scenario.data(), scenario.size()) == static_cast<ssize_t>(scenario.size());
    ::close(fd);
    if (!written) throw std::runtime_error("cannot write the scenario file");
    return path;
}

// Reads the first line of `fd` within the time limit; empty when the process said nothing.
std::string firstLine(int fd) {
    std::string line;
    const auto until = std::chrono::steady_clock::now() + kStartTimeout;
    while (line.find('\n') == std::string::npos) {
        // The time left is worked out anew on each pass, so a line arriving in pieces still has
        // kStartTimeout in total.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd waiting{fd, POLLIN, 0};
        if (::poll(&waiting, 1, static_cast<int>(left.count())) <= 0) break;
        char buffer[256];
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got <= 0) break;
        line.append(buffer, static_cast<std::size_t>(got));
    }
    return line.substr(0, line.find('\n'));
}

// The fake ends with the thread that started it, even when a test crashes.
pid_t spawn(const std::string& binary, const std::string& scenarioPath, int stdoutFd) {
    // Port 0 lets the system pick a free port, which comes back in the READY line. Both vectors
    // are filled before the fork because the child must not allocate memory.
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
        // If the parent died before prctl took effect, no death signal would follow. The child
        // then has another parent and must leave by itself.
        if (::getppid() != parent) ::_exit(127);
        ::dup2(stdoutFd, STDOUT_FILENO);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    return pid;
}

void stop(pid_t pid) {
    ::kill(pid, SIGTERM);
    const auto until = std::chrono::steady_clock::now() + kStopTimeout;
    while (std::chrono::steady_clock::now() < until) {
        // waitpid both notices the exit and reaps the child. From then on the pid may belong to
        // another process, so it must not be signalled again.
        if (::waitpid(pid, nullptr, WNOHANG) == pid) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

std::vector<std::pair<std::string, std::string>> pairs(const Value& list) {
    std::vector<std::pair<std::string, std::string>> out;
    if (!list.isList()) return out;
    for (const auto& pair : list.list())
        out.emplace_back(Text(pair[std::size_t{0}]), Text(pair[std::size_t{1}]));
    return out;
}

// Header names are compared without regard to case, query names exactly. An empty optional means
// the name is missing, as opposed to present with an empty value.
std::optional<std::string> firstOf(const std::vector<std::pair<std::string, std::string>>& fields,
                                   std::string_view name, bool ignoreCase) {
    for (const auto& [key, value] : fields) {
        const bool same =
            ignoreCase ? ::strcasecmp(std::string(name).c_str(), key.c_str()) == 0 : key == name;
        if (same) return value;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> FakeServicesBinary() {
    // The environment variable wins, but when it names no executable the search goes on through
    // the list.
    if (const char* given = std::getenv("VORNEX_FAKE_SERVICES"); given && isExecutable(given)) return given;
    std::string_view candidates = VORNEX_FAKE_SERVICES_CANDIDATES;
    while (!candidates.empty()) {
        const std::size_t colon = candidates.find(':');
        const std::string candidate(candidates.substr(0, colon));
        if (isExecutable(candidate)) return candidate;
        // With "/a/x:/b/x" the first pass tries "/a/x" and leaves "/b/x". The last item has no
        // colon, so the rest becomes empty and the loop ends.
        candidates = colon == std::string_view::npos ? std::string_view() : candidates.substr(colon + 1);
    }
    return std::nullopt;
}

std::optional<std::string> LoggedRequest::Param(std::string_view name) const {
    return firstOf(query, name, false);
}

std::optional<std::string> LoggedRequest::Header(std::string_view name) const {
    return firstOf(headers, name, true);
}

FakeServices::FakeServices(std::string_view scenario) : http_(NewIPv4Transport()) {
    const auto binary = FakeServicesBinary();
    if (!binary) throw std::runtime_error("vornex-fake-services is not built");
    scenarioPath_ = writeScenario(scenario);
    int output[2];
    // Close-on-exec keeps the pipe's own descriptors out of the fake; the copy that dup2 makes as
    // standard output lacks the flag and survives exec.
    if (::pipe2(output, O_CLOEXEC) != 0) throw std::runtime_error("cannot create a pipe");
    try {
        pid_ = spawn(*binary, scenarioPath_, output[1]);
    } catch (...) {
        ::close(output[0]);
        ::close(output[1]);
        throw;
    }
    ::close(output[1]);
    // The parent's write end must be closed before this read: a child that dies early then gives
    // end of file at once instead of a wait of 120 s.
    const std::string line = firstLine(output[0]);
    // Nothing more is read: later writes fail quietly, the fake ignores SIGPIPE.
    ::close(output[0]);
    if (!line.starts_with("READY ")) {
        // The destructor does not run for an object whose constructor throws, so the child and the
        // scenario file are dealt with here.
        stop(pid_);
        std::remove(scenarioPath_.c_str());
        throw std::runtime_error("vornex-fake-services did not start (first line: \"" + line + "\")");
    }
    base_ = line.substr(6);
}

FakeServices::~FakeServices() {
    // pid_ starts at -1, and kill with -1 would signal every process this user may signal, hence
    // the check.
    if (pid_ > 0) stop(pid_);
    std::remove(scenarioPath_.c_str());
}

std::string FakeServices::PanelURL() const {
    return base_ + std::string(kPanelPath);
}

Value FakeServices::call(std::string_view method, std::string_view target,
                         const std::optional<Value>& body) const {
    HttpRequest request;
    request.method = std::string(method);
    request.url = base_ + "/_control/" + std::string(target);
    if (body) {
        request.body = EncodeJSON(*body);
        request.headers.Set("Content-Type", "application/json");
    }
    const HttpResponse response =
        http_.Send(Context::Background().WithTimeout(std::chrono::seconds(30)), request);
    Value answer = ParseJSON(response.body);
    // Success takes both the HTTP status and a true "ok" in the answer; the thrown text carries
    // the body so that the test log shows the reason.
    if (response.status != 200 || !Flag(answer["ok"])) {
        throw std::runtime_error("control " + std::string(target) + " failed: " + response.body);
    }
    return answer;
}

Value FakeServices::Control(std::string_view command, const Value& body) const {
    return call("POST", command, body);
}

Value FakeServices::Report(std::string_view command) const {
    return call("GET", command, std::nullopt);
}

std::vector<LoggedRequest> FakeServices::Requests(std::string_view pathPrefix) const {
    std::string target = "requests";
    // The prefix goes into the query unescaped, so it must not contain characters such as & or #.
    if (!pathPrefix.empty()) target += "?path_prefix=" + std::string(pathPrefix);
    const Value answer = call("GET", target, std::nullopt);
    std::vector<LoggedRequest> out;
    for (const auto& entry : answer["requests"].list()) {
        // Filled by position, so the order here must follow the fields of LoggedRequest.
        out.push_back({Text(entry["method"]), Text(entry["path"]), Text(entry["raw_query"]),
                       pairs(entry["query"]), pairs(entry["headers"]), Text(entry["body"])});
    }
    return out;
}

void FakeServices::ClearRequests() const {
    Control("requests/clear");
}

long long FakeServices::AddFault(const Value& description) const {
    return Num(Control("faults", description)["id"]);
}

}  // namespace vornex::testing
