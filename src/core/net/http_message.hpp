#pragma once
// Requests, answers and the failures of the outgoing HTTP client.
//
// Failures, from the caller's point of view:
//   InvalidRequest  the method or address cannot be used; nothing was sent.
//   TransportError  no answer: name resolution, connect, TLS, the response-header time-out, too many
//                   redirects, or the client's overall time-out before the headers arrived.
//   BodyReadError   the answer's headers arrived but its body broke off (including the overall time-out).
//   BodyTooLarge    the body is longer than the limit the caller gave.
//   Canceled / DeadlineExceeded (base/errors.hpp)  the caller's context ended, at any stage.
// Their texts are technical; callers replace them with the words the user reads.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/errors.hpp"

namespace vornex {

// Header fields in arrival order; names compare without regard to case. A name may repeat.
class HttpHeaders {
public:
    using Field = std::pair<std::string, std::string>;

    void Add(std::string name, std::string value);
    // Replaces every field of that name by one.
    void Set(std::string name, std::string value);
    void Remove(std::string_view name);
    bool Has(std::string_view name) const;
    // The first value, or nothing.
    std::optional<std::string> Get(std::string_view name) const;
    std::vector<std::string> Values(std::string_view name) const;
    // The Content-Length as a number; nothing when absent or not a plain decimal count.
    std::optional<std::size_t> ContentLength() const;

    const std::vector<Field>& Fields() const { return fields_; }
    bool Empty() const { return fields_.empty(); }
    auto begin() const { return fields_.begin(); }
    auto end() const { return fields_.end(); }

private:
    std::vector<Field> fields_;
};

bool SameHeaderName(std::string_view a, std::string_view b);
// A token of HTTP: a method or a header name.
bool IsHttpToken(std::string_view text);
// A header value that cannot end its line early: no CR, LF or NUL.
bool IsHeaderValue(std::string_view text);

// Fills `buffer` with up to `capacity` bytes of a request body; 0 means the body is complete.
// Throws on failure, which aborts the request.
using BodySource = std::function<std::size_t(char* buffer, std::size_t capacity)>;

struct HttpRequest {
    std::string method = "GET";
    std::string url;
    HttpHeaders headers;
    std::optional<std::string> body;          // sent as it is
    BodySource bodySource;                    // streamed instead of `body` when set
    std::optional<std::uint64_t> bodyLength;  // of `bodySource` when known; otherwise sent chunked
    // For a request that carries a secret (a token, a body): redirects are followed only within
    // its origin, and one to another origin fails before anything is sent there.
    bool redirectsStayOnOrigin = false;
};

struct HttpResponse {
    int status = 0;
    HttpHeaders headers;
    std::string body;
};

class InvalidRequest : public Error {
public:
    using Error::Error;
};

class TransportError : public Error {
public:
    using Error::Error;
};

class BodyReadError : public Error {
public:
    using Error::Error;
};

class BodyTooLarge : public Error {
public:
    BodyTooLarge() : Error("response body over the limit") {}
};

}  // namespace vornex
