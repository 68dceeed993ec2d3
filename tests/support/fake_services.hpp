#pragma once
// Runs vornex-fake-services for one test: a scenario written to a temporary file, the process on
// a free port of 127.0.0.1, its control interface and request log.
//
//   VORNEX_REQUIRE_FAKE_SERVICES();
//   FakeServices fake(R"({"ranges":[{"id":"7","connection":{"url":"{base}/prov/main"}}], ...})");
//   fake.Control("maintenance", {{"range", "7"}, {"active", true}});
//   auto calls = fake.Requests("/prov/main");
//
// The binary is looked up in $VORNEX_FAKE_SERVICES, then next to this build's tests, then in the
// main build folder (so builds that do not make it, such as the sanitizer one, still find it).

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/json.hpp"
#include "core/net/http_client.hpp"

namespace vornex::testing {

class FakeProcess;

// The path of an executable fake, or nothing when none was built.
std::optional<std::string> FakeServicesBinary();

// One logged request as the fake received it.
struct LoggedRequest {
    std::string method;
    std::string path;
    std::string rawQuery;
    std::vector<std::pair<std::string, std::string>> query;    // decoded, in arrival order
    std::vector<std::pair<std::string, std::string>> headers;  // in arrival order
    std::string body;

    // First value, or nothing.
    std::optional<std::string> Param(std::string_view name) const;
    std::optional<std::string> Header(std::string_view name) const;
};

class FakeServices {
public:
    // Starts the fake; throws std::runtime_error when it cannot start. "{base}" in the scenario
    // stands for the fake's own address.
    explicit FakeServices(std::string_view scenario);
    ~FakeServices();
    FakeServices(const FakeServices&) = delete;
    FakeServices& operator=(const FakeServices&) = delete;

    // "http://127.0.0.1:<port>".
    const std::string& Base() const { return base_; }
    // The panel script's address.
    std::string PanelURL() const;

    // POST /_control/<command> with a JSON object; throws unless the fake answers ok.
    Value Control(std::string_view command, const Value& body = Value::EmptyMap()) const;
    // GET /_control/<command>; throws unless the fake answers ok.
    Value Report(std::string_view command) const;
    // Requests logged so far whose path starts with `pathPrefix`, oldest first.
    std::vector<LoggedRequest> Requests(std::string_view pathPrefix = {}) const;
    void ClearRequests() const;
    // Adds a fault (see the fake's faults: match, mode, status, after, times, …); returns its id.
    long long AddFault(const Value& description) const;

private:
    Value call(std::string_view method, std::string_view target, const std::optional<Value>& body) const;

    std::filesystem::path scenarioPath_;
    std::unique_ptr<FakeProcess> process_;
    std::string base_;
    HttpClient http_;
};

}  // namespace vornex::testing

// Skips the current test when no fake services binary exists.
#define VORNEX_REQUIRE_FAKE_SERVICES()                                                           \
    do {                                                                                         \
        if (!::vornex::testing::FakeServicesBinary())                                            \
            GTEST_SKIP() << "vornex-fake-services is not built: build the vornex-fake-services " \
                            "target (or set VORNEX_FAKE_SERVICES) to run this integration test"; \
    } while (false)
