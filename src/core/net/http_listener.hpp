#pragma once
// A small HTTP/1.1 server on the IPv4 loopback address: connections waiting for a request are parked
// in a poller, and a few worker threads serve those that become readable, each one alone until it
// waits again. Time limits on request headers, on idle kept-alive connections and on request
// bodies, none on answers; a cap on connections. Handlers see LocalRequest/ResponseWriter.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "core/net/local_http.hpp"

namespace vornex {

class HttpListener {
public:
    using Handler = std::function<void(LocalRequest&, ResponseWriter&)>;

    struct Limits {
        // A connection's first request head is due this long after accept; a later one this long
        // after its first byte.
        std::chrono::milliseconds headerTimeout{10'000};
        // A kept-alive connection with no new request is closed after this.
        std::chrono::milliseconds idleTimeout{60'000};
        // A request body must arrive whole within this, counted from the start of its reading.
        std::chrono::milliseconds bodyTimeout{30'000};
        // At this many connections a new one takes the place of the one waiting longest for a
        // request head; it is answered 503 and closed only when every one is serving a request.
        std::size_t maxConnections = 128;
        // Worker threads kept; while long requests hold all of them, more join, up to one per
        // connection, and leave once idle.
        std::size_t workers = 4;
        std::size_t headerBytes = 65'536;
        std::size_t drainedBodyBytes = 2'097'152;  // unread bodies up to this keep the connection
    };

    // Binds 127.0.0.1 on a port chosen by the system; throws Error when that fails.
    explicit HttpListener(Limits limits);
    ~HttpListener();
    HttpListener(const HttpListener&) = delete;
    HttpListener& operator=(const HttpListener&) = delete;

    // "127.0.0.1:<port>".
    const std::string& address() const;
    // Serves connections on background threads until close(). Throws Error when the threads or
    // descriptors it needs cannot be made.
    void start(Handler handler);
    // Closes the listener and every connection at once and ends every request's context; returns
    // when no handler runs any more. Idempotent.
    void close();

    struct Impl;  // the sockets and threads, kept out of this header

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace vornex
