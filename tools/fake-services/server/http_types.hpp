#pragma once
// The server's view of one request and the channel its answer goes through. Route code sees only
// these types, so the socket library stays inside http_server.cpp.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vornex::fake {

// Header fields in arrival order, names spelled as the peer sent them.
using Headers = std::vector<std::pair<std::string, std::string>>;
// Query parameters in arrival order, percent-decoded.
using Query = std::vector<std::pair<std::string, std::string>>;

struct Request {
    std::string method;
    std::string target;   // as received: path and query, still encoded
    std::string path;     // percent-decoded path
    std::string rawPath;  // path as received, so segments keep escaped "/"
    std::string rawQuery;
    Query query;
    Headers headers;
    std::string body;
    std::string peer;

    // Last value of a query parameter; absent → nullopt.
    std::optional<std::string> param(std::string_view name) const;
    std::string paramOr(std::string_view name, std::string fallback = {}) const;
    // Header value, names compared case-insensitively; absent → nullopt.
    std::optional<std::string> header(std::string_view name) const;
};

struct Response {
    int status = 200;
    Headers headers;
    std::string body;
    // A large unchanging body sent from where it is kept rather than copied (whole catalogue lists);
    // when set it replaces `body`.
    std::shared_ptr<const std::string> sharedBody;

    std::string_view bodyText() const { return sharedBody ? std::string_view(*sharedBody) : body; }

    static Response json(int status, std::string body);
    static Response json(int status, std::shared_ptr<const std::string> body);
    static Response text(int status, std::string body, std::string contentType = "text/plain; charset=utf-8");
    Response& with(std::string name, std::string value);
};

// One request's way back to the peer. A route either sends a whole answer, or begins a streamed one
// and writes its body piece by piece.
class Exchange {
public:
    virtual ~Exchange() = default;
    virtual void send(const Response& response) = 0;
    // Writes status and headers of a streamed answer. With no length the body ends when the connection
    // closes. Returns false when no body should follow (HEAD, or the peer is gone).
    virtual bool begin(int status, const Headers& headers, std::optional<std::uint64_t> length) = 0;
    // False once the peer is gone or the server is stopping.
    virtual bool write(std::string_view bytes) = 0;
    // Drops the connection at once, whatever was promised.
    virtual void abort() = 0;
    // Keeps the connection open and silent until the peer leaves or the server stops.
    virtual void hang() = 0;
    // Waits, waking early when the server stops; false when stopping.
    virtual bool pause(std::chrono::steady_clock::duration duration) = 0;
    virtual bool stopping() const = 0;
};

// Percent-decoding of a path or query component ("+" stays "+" in paths, becomes " " in queries).
std::string percentDecode(std::string_view text, bool plusIsSpace);
Query parseQuery(std::string_view rawQuery);
// Path segments of a raw path, each percent-decoded (so "a%2Fb" stays one segment).
std::vector<std::string> pathSegments(std::string_view rawPath);
bool equalsIgnoreCase(std::string_view a, std::string_view b);

}  // namespace vornex::fake
