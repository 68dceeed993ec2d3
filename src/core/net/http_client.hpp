#pragma once
// The core's outgoing HTTP client. One object is shared by every task and is safe for concurrent
// use; copies share the transport (connections, DNS answers, cookie jar).
//
// Send reads the whole answer up to a limit; Open hands back the status and headers as soon as they
// arrive and lets the caller pull the body piece by piece and stop whenever it likes. Failures are
// the classes of http_message.hpp. Ending the context aborts a transfer at once, at any stage.
//
// Redirects are followed (up to 10, http and https only, POST turning into GET after 301, 302 and
// 303), as the panel and provider calls expect of a default client; the forwarding proxy turns
// them off. A request marked redirectsStayOnOrigin follows them only within its own origin (scheme,
// host and port): its headers and body never reach another server.

#include <chrono>
#include <cstddef>
#include <limits>
#include <memory>
#include <string>

#include "core/base/context.hpp"
#include "core/base/large_buffer.hpp"
#include "core/net/http_message.hpp"
#include "core/net/ipv4_transport.hpp"

namespace vornex {

struct ClientSettings {
    Clock::duration timeout = std::chrono::seconds(180);  // whole exchange, body included; 0 = none
    // No byte either way for this long ends the exchange (curl's low-speed limit at 1 byte/s); 0 =
    // none. Longer than the 20 s allowed for the answer's head, so it never cuts that wait short,
    // and than TCP's retransmission backoff over a lossy link (1 + 2 + 4 + 8 s); a live stream
    // sends several packets a second, and a provider silent for 30 s mid-answer is not coming back.
    Clock::duration stallTimeout = std::chrono::seconds(30);
    bool followRedirects = true;
    long maxRedirects = 10;
    bool cookies = true;  // use the transport's cookie jar
};

class HttpStream;

class HttpClient {
public:
    explicit HttpClient(std::shared_ptr<Transport> transport, ClientSettings settings = {});

    const ClientSettings& Settings() const { return settings_; }
    // The same client without the overall time-out, for endless streams.
    HttpClient WithoutTimeout() const;

    // The whole answer. A body longer than `bodyLimit` bytes throws BodyTooLarge.
    HttpResponse Send(const Context& context, const HttpRequest& request,
                      std::size_t bodyLimit = std::numeric_limits<std::size_t>::max()) const;
    // Returns once the status and headers are in; the body follows through HttpStream::Read.
    std::unique_ptr<HttpStream> Open(const Context& context, HttpRequest request) const;

    void CloseIdleConnections() const;

private:
    std::shared_ptr<Transport> transport_;
    ClientSettings settings_;
};

// An answer whose body is still arriving. Used by one thread at a time.
class HttpStream {
public:
    class Transfer;
    explicit HttpStream(std::unique_ptr<Transfer> transfer);
    ~HttpStream();
    HttpStream(const HttpStream&) = delete;
    HttpStream& operator=(const HttpStream&) = delete;

    int Status() const;
    const HttpHeaders& Headers() const;
    // Up to `capacity` bytes of the body, waiting for at least one; 0 at the end of the body.
    // Throws BodyReadError, or the context's error when it ended.
    std::size_t Read(char* buffer, std::size_t capacity);
    // The rest of the body; more than `limit` bytes throws BodyTooLarge (read stops at limit + 1).
    std::string ReadAll(std::size_t limit = std::numeric_limits<std::size_t>::max());
    // Stops the transfer; the connection is kept only when the body was read to its end.
    void Close();

private:
    std::unique_ptr<Transfer> transfer_;
};

}  // namespace vornex
