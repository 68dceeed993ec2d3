/*
 * Starts a server process from a scenario and talks to it over HTTP, so that a test can steer it
 * and read back what it received. The constructor finds the binary, writes the scenario to a
 * temporary folder, starts the process and takes the base address from its first output line.
 * Control, Report and Requests go through call, which sends to that address and throws on a
 * refusal. The process and the scenario folder live as long as the object, and the process is
 * stopped before the folder is deleted.
 */
#include "support/fake_services.hpp"

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "core/base/errors.hpp"
#include "core/net/ipv4_transport.hpp"
#include "core/platform/files.hpp"
#include "support/fake_launch.hpp"

namespace vornex::testing {
namespace {

#ifndef VORNEX_FAKE_SERVICES_CANDIDATES
#define VORNEX_FAKE_SERVICES_CANDIDATES ""
#endif

constexpr std::string_view kPanelPath = "/VORNEX/VORNEX-TV-RORIDU/index.php";
// The first start of a fresh build may make its media with ffmpeg.
constexpr auto kStartTimeout = std::chrono::seconds(120);

// The scenario in a folder of its own, removed with it.
std::filesystem::path writeScenario(std::string_view scenario) {
    std::error_code error;
    const std::filesystem::path folder =
        platform::MakeTempFolder(std::filesystem::temp_directory_path(), "vornex-scenario-", error);
    if (error) throw std::runtime_error("cannot create a scenario folder: " + error.message());
    const std::filesystem::path path = folder / "scenario.json";
    std::ofstream file(path, std::ios::binary);
    // A file that failed to open fails at write, and the flush brings out errors of buffered data
    // before the process reads the file.
    if (!file.write(scenario.data(), static_cast<std::streamsize>(scenario.size())) || !file.flush())
        throw std::runtime_error("cannot write the scenario file");
    return path;
}

// Deletes the parent folder with its contents, so the path must be one from writeScenario; an
// empty path does nothing.
void removeScenario(const std::filesystem::path& path) {
    std::error_code ignored;
    if (!path.empty()) std::filesystem::remove_all(path.parent_path(), ignored);
}

bool sameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    // The cast keeps bytes above 127 from reaching tolower as negative values, which is undefined.
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

std::vector<std::pair<std::string, std::string>> pairs(const Value& list) {
    std::vector<std::pair<std::string, std::string>> out;
    if (!list.isList()) return out;
    // Order and repeats are kept: [["a","1"],["a","2"]] gives two entries, of which firstOf
    // returns "1".
    for (const auto& pair : list.list())
        out.emplace_back(Text(pair[std::size_t{0}]), Text(pair[std::size_t{1}]));
    return out;
}

std::optional<std::string> firstOf(const std::vector<std::pair<std::string, std::string>>& fields,
                                   std::string_view name, bool ignoreCase) {
    for (const auto& [key, value] : fields) {
        const bool same = ignoreCase ? sameName(name, key) : key == name;
        if (same) return value;
    }
    return std::nullopt;
}

}  // namespace

// A variable that is set but names no executable file is passed over, and the colon-separated
// candidates are tried in order.
std::optional<std::string> FakeServicesBinary() {
    if (const char* given = std::getenv("VORNEX_FAKE_SERVICES"); given && IsExecutableFile(given))
        return given;
    std::string_view candidates = VORNEX_FAKE_SERVICES_CANDIDATES;
    while (!candidates.empty()) {
        const std::size_t colon = candidates.find(':');
        // For "/a:/b" the colon is at 2, giving "/a" and then "/b"; there npos takes the whole
        // rest and ends the loop.
        const std::string candidate(candidates.substr(0, colon));
        if (IsExecutableFile(candidate)) return candidate;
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
    std::string line;
    // The destructor does not run when a constructor throws, so the failure paths here delete the
    // scenario folder themselves.
    try {
        process_ = std::make_unique<FakeProcess>(*binary, platform::PathText(scenarioPath_));
        line = process_->FirstLine(kStartTimeout);
    } catch (...) {
        removeScenario(scenarioPath_);
        throw;
    }
    if (!line.starts_with("READY ")) {
        process_.reset();
        removeScenario(scenarioPath_);
        throw std::runtime_error("vornex-fake-services did not start (first line: \"" + line + "\")");
    }
    // Six is the length of "READY ", so what follows the space becomes the base address.
    base_ = line.substr(6);
}

FakeServices::~FakeServices() {
    process_.reset();
    removeScenario(scenarioPath_);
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
    // Both are needed: a 200 whose ok is false counts as a failure too, and the thrown text
    // carries the body the fake sent.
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
    // The prefix goes into the query unescaped, so it must already be in URL form: "/prov/main"
    // gives "requests?path_prefix=/prov/main".
    if (!pathPrefix.empty()) target += "?path_prefix=" + std::string(pathPrefix);
    const Value answer = call("GET", target, std::nullopt);
    std::vector<LoggedRequest> out;
    for (const auto& entry : answer["requests"].list()) {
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
