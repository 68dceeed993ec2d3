#pragma once
// One exchange of the loopback server as its handlers see it, free of any socket code, so that
// handlers (the envelope, static files, artwork, the timeshift stream) stay cheap to compile.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/context.hpp"
#include "core/base/errors.hpp"

namespace vornex {

// The body would exceed the limit its reader was given (or its declared length does).
class RequestTooLarge : public Error {
public:
    RequestTooLarge() : Error("request body too large") {}
};

class LocalRequest {
public:
    std::string method;
    std::string target;    // as received
    std::string host;      // the Host header, or the authority of an absolute-form target
    std::string path;      // target without its query, percent-decoded
    std::string rawQuery;  // after the first '?'
    std::vector<std::pair<std::string, std::string>> headers;
    // Ends when the connection closes or the server closes.
    Context context;

    virtual ~LocalRequest() = default;

    // First value of the header (names compare without case), or "".
    std::string header(std::string_view name) const;
    bool hasHeader(std::string_view name) const;
    // First value of the query parameter, decoded; nothing when the parameter is absent.
    std::optional<std::string> queryValue(std::string_view name) const;
    // Value of the first cookie with this name across the Cookie headers.
    std::optional<std::string> cookie(std::string_view name) const;

    // Reads the whole body; throws RequestTooLarge past `limit` bytes, Error when the peer fails.
    virtual std::string readBody(std::size_t limit) = 0;
};

class ResponseWriter {
public:
    virtual ~ResponseWriter() = default;

    // Replaces a header of the response; ignored once the header is sent. A field whose name is
    // not a token or whose value holds CR, LF or NUL is never sent.
    virtual void setHeader(std::string_view name, std::string value) = 0;
    virtual void addHeader(std::string_view name, std::string value) = 0;
    virtual void removeHeader(std::string_view name) = 0;
    // The status; 200 when the handler writes without calling it. Only the first call counts.
    virtual void writeHeader(int status) = 0;
    // Queues body bytes; they leave with the response when the handler returns, or at flush().
    virtual void write(std::string_view bytes) = 0;
    // Sends the header and the queued bytes now; the rest of the response is then streamed.
    // Throws Error when the peer is gone.
    virtual void flush() = 0;
    // write() then flush(), without keeping a copy of `bytes`.
    virtual void send(std::string_view bytes) {
        write(bytes);
        flush();
    }
};

// Plain-text answer ending with a line feed.
void PlainError(ResponseWriter& response, int status, std::string_view text);

// The loopback server's own refusals, in French like every text the viewer may read.
inline constexpr std::string_view kBadRequestText = "Requête invalide.";
inline constexpr std::string_view kForbiddenText = "Accès refusé.";
inline constexpr std::string_view kNotFoundText = "Page introuvable.";
inline constexpr std::string_view kMethodNotAllowedText = "Méthode non autorisée.";
inline constexpr std::string_view kTooLargeText = "Requête trop volumineuse.";
inline void BadRequest(ResponseWriter& response) {
    PlainError(response, 400, kBadRequestText);
}
inline void Forbidden(ResponseWriter& response) {
    PlainError(response, 403, kForbiddenText);
}
inline void NotFound(ResponseWriter& response) {
    PlainError(response, 404, kNotFoundText);
}
inline void MethodNotAllowed(ResponseWriter& response) {
    PlainError(response, 405, kMethodNotAllowedText);
}
inline void TooLarge(ResponseWriter& response) {
    PlainError(response, 413, kTooLargeText);
}

}  // namespace vornex
