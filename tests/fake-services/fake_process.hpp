#pragma once
// Runs build/vornex-fake-services on a scenario for one test and talks to it over HTTP.

#include <sys/types.h>

#include <boost/json/value.hpp>
#include <string>
#include <utility>
#include <vector>

namespace fake_test {

namespace json = boost::json;

using Headers = std::vector<std::pair<std::string, std::string>>;

struct HttpResult {
    long status = 0;
    std::string body;
    Headers headers;
    int curlCode = 0;  // 0 when the transfer completed

    std::string header(const std::string& name) const;
    json::value json() const;
};

struct HttpOptions {
    std::string method = "GET";
    std::string body;
    Headers headers;
    long timeoutMs = 20000;
    std::string userAgent = "fake-tests/1.0";
    // Stop reading after this many bytes (endless streams); 0 reads to the end.
    std::size_t maxBytes = 0;
};

HttpResult http(const std::string& url, const HttpOptions& options = {});

std::string scenarioPath(const std::string& name);

class FakeServices {
public:
    explicit FakeServices(const std::string& scenario = scenarioPath("test.json"));
    ~FakeServices();
    FakeServices(const FakeServices&) = delete;
    FakeServices& operator=(const FakeServices&) = delete;

    const std::string& base() const { return base_; }
    pid_t pid() const { return pid_; }
    // Sends `signal` and waits; the exit status, or -1 when it did not exit normally.
    int stop(int signal);

    HttpResult get(const std::string& path, HttpOptions options = {}) const;
    // A panel route with a JSON body, optionally with the session token headers.
    HttpResult panel(const std::string& route, const std::string& body, const std::string& token = "") const;
    HttpResult api(const std::string& provider, const std::string& query,
                   const std::string& agent = "") const;
    // POSTs (or GETs when body is empty and get is true) a control command, expecting 200.
    json::value control(const std::string& command, const std::string& body = "{}") const;
    json::value requests(const std::string& pathPrefix = "") const;

private:
    pid_t pid_ = -1;
    std::string base_;
};

std::string text(const json::value& value);

}  // namespace fake_test
