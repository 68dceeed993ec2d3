#pragma once
// A small HTTP/1.1 server on the IPv4 loopback address: one thread per connection, a time limit
// on reading request headers and none on anything else. Handlers see LocalRequest/ResponseWriter.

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
        std::chrono::milliseconds headerTimeout{10'000};
        std::size_t headerBytes = 65'536;
        std::size_t drainedBodyBytes = 2'097'152;  // unread bodies up to this keep the connection
    };

    // Binds 127.0.0.1 on a port chosen by the system; throws Error when that fails.
    explicit HttpListener(Limits limits);
    ~HttpListener();
    HttpListener(const HttpListener&) = delete;
    HttpListener& operator=(const HttpListener&) = delete;

    // "127.0.0.1:<port>".
    std::string address() const;
    // Serves connections on background threads until close().
    void start(Handler handler);
    // Closes the listener and every connection at once and ends every request's context; returns
    // when no handler runs any more. Idempotent.
    void close();

    struct Impl;  // the sockets and threads, kept out of this header

private:
    std::shared_ptr<Impl> impl_;
};

}  // namespace vornex
