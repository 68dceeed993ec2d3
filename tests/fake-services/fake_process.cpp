/*
 * Starts the fake services executable as a child process and sends it HTTP requests through
 * libcurl. The constructor spawns the child and waits for a line beginning with READY, whose
 * remainder becomes the base address the request helpers prepend. Those helpers fill an
 * HttpOptions and end in http(), which runs one blocking transfer and gathers status, headers and
 * body in an HttpResult. The process id links the constructor, stop() and the destructor; -1 means
 * there is no child left to signal or wait for.
 */
#include "fake_process.hpp"

#include <curl/curl.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/json/parse.hpp>
#include <boost/json/src.hpp>
#include <chrono>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace fake_test {

namespace {

struct Transfer {
    HttpResult* result;
    std::size_t maxBytes;
};

size_t onBody(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    transfer->result->body.append(data, size * count);
    // Returning a count other than the one received makes libcurl abort, so a capped transfer ends
    // with a non-zero curlCode although its body is usable. The chunk is appended first, so the
    // body can pass the limit: with maxBytes 1000 and chunks of 600 it ends at 1200.
    if (transfer->maxBytes && transfer->result->body.size() >= transfer->maxBytes) return 0;
    return size * count;
}

size_t onHeader(char* data, size_t size, size_t count, void* user) {
    auto* result = static_cast<HttpResult*>(user);
    std::string line(data, size * count);
    // libcurl passes one header line per call. The status line and the closing blank line normally
    // have no colon and are skipped; later colons stay in the value.
    auto colon = line.find(':');
    if (colon != std::string::npos) {
        std::string value = line.substr(colon + 1);
        while (!value.empty() && (value.front() == ' ')) value.erase(0, 1);
        while (!value.empty() && (value.back() == '\r' || value.back() == '\n')) value.pop_back();
        result->headers.emplace_back(line.substr(0, colon), value);
    }
    return size * count;
}

// Reads the first line of the child's output, waiting at most a minute (first runs make media).
std::string readFirstLine(int fd) {
    std::string line;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd watch{fd, POLLIN, 0};
        // The short wait brings the loop back to its deadline check even when the child stays
        // silent.
        if (::poll(&watch, 1, 200) <= 0) continue;
        char c;
        // A child that exits early gives end of file here, so the wait ends at once. This works
        // only because the constructor closes its own write end of the pipe before calling.
        if (::read(fd, &c, 1) != 1) break;
        if (c == '\n') return line;
        line.push_back(c);
    }
    throw std::runtime_error("no READY line from the fake services: " + line);
}

}  // namespace

std::string HttpResult::header(const std::string& name) const {
    for (const auto& [key, value] : headers) {
        // Names compare without regard to case and the first match wins. An absent header and an
        // empty one both give an empty string.
        if (strcasecmp(key.c_str(), name.c_str()) == 0) return value;
    }
    return "";
}

json::value HttpResult::json() const {
    return boost::json::parse(body);
}

// Lets a test compare an id the same way whether it arrives as 1 or "1". Null, doubles, arrays and
// objects all give an empty string.
std::string text(const json::value& value) {
    if (value.is_string()) return std::string(value.get_string());
    if (value.is_int64()) return std::to_string(value.get_int64());
    if (value.is_uint64()) return std::to_string(value.get_uint64());
    if (value.is_bool()) return value.get_bool() ? "true" : "false";
    return "";
}

HttpResult http(const std::string& url, const HttpOptions& options) {
    HttpResult result;
    Transfer transfer{&result, options.maxBytes};
    CURL* curl = curl_easy_init();
    curl_slist* headers = nullptr;
    for (const auto& [name, value] : options.headers)
        headers = curl_slist_append(headers, (name + ": " + value).c_str());
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, options.method.c_str());
    // Changing the method word alone would leave libcurl waiting for a body that a HEAD answer
    // does not have.
    if (options.method == "HEAD") curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    if (options.method == "POST") {
        // libcurl keeps this pointer without copying, so the body must outlive the transfer. A
        // body is sent for POST only.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, options.body.c_str());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(options.body.size()));
    }
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, options.userAgent.c_str());
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, options.timeoutMs);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &result);
    // A failed transfer does not throw: a refused connection leaves status at 0 and curlCode
    // non-zero.
    result.curlCode = curl_easy_perform(curl);
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &result.status);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    return result;
}

std::string scenarioPath(const std::string& name) {
    return std::string(FAKE_SCENARIO_DIR) + "/" + name;
}

FakeServices::FakeServices(const std::string& scenario) {
    int out[2];
    if (::pipe(out) != 0) throw std::runtime_error("pipe");
    std::vector<std::string> arguments{FAKE_SERVICES_EXE, "--scenario", scenario, "--media-dir",
                                       FAKE_MEDIA_DIR};
    std::vector<char*> argv;
    // These pointers lead into the strings above, so that vector must stay unchanged until the
    // spawn returns.
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    int failed = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (failed) throw std::runtime_error("cannot start the fake services");
    std::string line = readFirstLine(out[0]);
    ::close(out[0]);
    if (!line.starts_with("READY ")) throw std::runtime_error("unexpected first line: " + line);
    base_ = line.substr(6);
}

FakeServices::~FakeServices() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    // Allows about 5 seconds (100 waits of 50 ms) for a normal end before SIGKILL.
    for (int i = 0; i < 100; ++i) {
        if (::waitpid(pid_, nullptr, WNOHANG) == pid_) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
}

int FakeServices::stop(int signal) {
    if (pid_ <= 0) return -1;
    ::kill(pid_, signal);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    // Keeps a second stop() and the destructor from signalling an id the system may have given to
    // another process.
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

HttpResult FakeServices::get(const std::string& path, HttpOptions options) const {
    return http(base_ + path, options);
}

HttpResult FakeServices::panel(const std::string& route, const std::string& body,
                               const std::string& token) const {
    HttpOptions options;
    options.method = "POST";
    options.body = body;
    options.headers = {{"Content-Type", "application/json"}};
    if (!token.empty()) {
        options.headers.emplace_back("Authorization", "Bearer " + token);
        options.headers.emplace_back("X-VORNEX-Session", token);
    }
    // Escaping keeps the route a single query value: /api/servers becomes %2Fapi%2Fservers.
    char* escaped = curl_easy_escape(nullptr, route.c_str(), static_cast<int>(route.size()));
    std::string url = base_ + "/VORNEX/VORNEX-TV-RORIDU/index.php?r=" + escaped;
    curl_free(escaped);
    return http(url, options);
}

HttpResult FakeServices::api(const std::string& provider, const std::string& query,
                             const std::string& agent) const {
    HttpOptions options;
    // The query goes out as given, so callers must encode reserved characters themselves.
    options.userAgent = agent.empty() ? "VLC/3.0.22-rc1 LibVLC/3.0.22-rc1" : agent;
    return http(base_ + "/prov/" + provider + "/player_api.php?" + query, options);
}

json::value FakeServices::control(const std::string& command, const std::string& body) const {
    HttpOptions options;
    options.method = body.empty() ? "GET" : "POST";
    options.body = body;
    HttpResult result = http(base_ + "/_control/" + command, options);
    if (result.status != 200) throw std::runtime_error("control " + command + ": " + result.body);
    return result.json();
}

json::value FakeServices::requests(const std::string& pathPrefix) const {
    return control("requests?path_prefix=" + pathPrefix, "").at("requests");
}

}  // namespace fake_test
