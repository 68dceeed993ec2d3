#pragma once
// A small synchronous HTTP/1.1 server on 127.0.0.1: one thread per connection, keep-alive, and a
// stop that wakes every blocked read, write and pause.

#include <cstdint>
#include <functional>
#include <memory>

#include "server/http_types.hpp"

namespace vornex::fake {

using Handler = std::function<void(const Request&, Exchange&)>;

class HttpServer {
public:
    // Binds at once (port 0 picks a free one), so port() is known before run().
    explicit HttpServer(std::uint16_t port);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    std::uint16_t port() const;
    // Serves until stop(); returns once every connection has ended.
    void run(Handler handler);
    // Safe from any thread (not from a signal handler).
    void stop();

    struct Impl;  // defined with the socket code

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace vornex::fake
