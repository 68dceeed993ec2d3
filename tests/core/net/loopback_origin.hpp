/*
 * Accepts connections on one thread and runs the handler for each on a thread of its own. A
 * handler talks through its OriginConnection, usually looping over Read and Send; Answering builds
 * such a loop from a function that maps a request to the bytes to send, and Reply can make those
 * bytes. Accepted sockets and their threads stay recorded until the destructor, which stops the
 * accept loop first, then unblocks and joins the handlers, and closes the descriptors last.
 */
#pragma once
// A loopback origin server for the transport and proxy tests: each connection runs a handler on its
// own thread over a raw socket, so a test decides every byte and every pause. Clients talk to it
// (or to a proxy in front of it) with core/support/raw_http.hpp.

#include <atomic>
#include <functional>
#include <list>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/support/raw_http.hpp"
#include "core/support/test_sockets.hpp"

namespace vornex::testing {

struct OriginRequest : HeaderFields {
    std::string method;
    std::string target;
    std::string body;
};

// One accepted connection; the origin owns and closes its socket.
class OriginConnection : public ByteStream {
public:
    explicit OriginConnection(int socket) : ByteStream(socket) {}

    // The next request (head and body, Content-Length or chunked); nothing once the peer is gone.
    std::optional<OriginRequest> Read() {
        const std::string head = ReadThrough("\r\n\r\n");
        if (head.empty()) return std::nullopt;
        OriginRequest request;
        const std::string requestLine = head.substr(0, head.find("\r\n"));
        const std::size_t firstSpace = requestLine.find(' ');
        request.method = requestLine.substr(0, firstSpace);
        // In "GET /a HTTP/1.1" the first space is at 3 and the last at 6, so the target is the 6 -
        // 3 - 1 = 2 characters from index 4, "/a".
        request.target = requestLine.substr(firstSpace + 1, requestLine.rfind(' ') - firstSpace - 1);
        request.headers = ParseHeaderLines(head);
        // Chunked framing takes precedence when both headers are present; with neither, the body
        // stays empty.
        if (request.header("Transfer-Encoding") == "chunked") {
            if (!ReadChunkedBody(*this, request.body)) return std::nullopt;
        } else if (request.has("Content-Length")) {
            const std::size_t length = std::stoul(request.header("Content-Length"));
            request.body = ReadExactly(length);
            // A body cut short is reported like a vanished peer, so a handler never sees a partial
            // request.
            if (request.body.size() < length) return std::nullopt;
        }
        return request;
    }

    // Returns once the peer has closed (or the origin stops).
    void WaitForClose() { DiscardAll(); }
};

class LoopbackOrigin {
public:
    using Handler = std::function<void(OriginConnection&)>;

    // Listens on `address` ("127.0.0.1" or "::1") at `port` (0: any free one). Throws when it cannot.
    explicit LoopbackOrigin(Handler handler, const std::string& address = "127.0.0.1", int port = 0)
        : handler_(std::move(handler)) {
        // Of the two address forms, only the IPv6 one contains a colon.
        const bool v6 = address.find(':') != std::string::npos;
        listener_ = platform::OpenSocket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
        const int on = 1;
        const char* onBytes = reinterpret_cast<const char*>(&on);
        ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, onBytes, sizeof on);
        sockaddr_storage local{};
        // Holds the family's address size for bind, then serves getsockname as its in-out buffer
        // size.
        SocketLength length;
        if (v6) {
            ::setsockopt(listener_, IPPROTO_IPV6, IPV6_V6ONLY, onBytes, sizeof on);
            auto& local6 = reinterpret_cast<sockaddr_in6&>(local);
            local6.sin6_family = AF_INET6;
            local6.sin6_port = htons(static_cast<std::uint16_t>(port));
            inet_pton(AF_INET6, address.c_str(), &local6.sin6_addr);
            length = sizeof local6;
        } else {
            auto& local4 = reinterpret_cast<sockaddr_in&>(local);
            local4.sin_family = AF_INET;
            local4.sin_port = htons(static_cast<std::uint16_t>(port));
            inet_pton(AF_INET, address.c_str(), &local4.sin_addr);
            length = sizeof local4;
        }
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&local), length) != 0 ||
            ::listen(listener_, 64) != 0) {
            // The destructor does not run when a constructor throws, so the listener has to be
            // closed here.
            platform::Close(listener_);
            throw std::runtime_error("origin cannot listen on " + address + ":" + std::to_string(port));
        }
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&local), &length);
        // With port 0 the system picks the port during bind, so the real number is read back from
        // the socket.
        port_ = ntohs(v6 ? reinterpret_cast<sockaddr_in6&>(local).sin6_port
                         : reinterpret_cast<sockaddr_in&>(local).sin_port);
        // Brackets keep the address apart from the port, as in "[::1]:8080".
        host_ = v6 ? "[" + address + "]" : address;
        // Started last, because the loop uses the listener and members declared after acceptor_.
        acceptor_ = std::thread([this] { acceptLoop(); });
    }

    ~LoopbackOrigin() {
        wake_.Wake();
        // Once the acceptor has ended nothing adds sockets or threads, so the loops below see
        // complete lists.
        acceptor_.join();
        {
            std::lock_guard lock(mu_);
            // Shutting down ends reads and sends that block a handler. A handler waiting on
            // anything else must finish by itself, or the join below blocks.
            for (const int socket : sockets_) platform::Shutdown(socket, platform::Stop::Both);
        }
        for (auto& thread : threads_) thread.join();
        // Closed only after the joins: an earlier close could let the system reuse a descriptor
        // number that a handler still holds.
        for (const int socket : sockets_) platform::Close(socket);
        platform::Close(listener_);
    }

    int Port() const { return port_; }
    std::string HostPort() const { return host_ + ":" + std::to_string(port_); }
    std::string Url(const std::string& path = "/") const { return "http://" + HostPort() + path; }
    int Connections() const { return accepted_.load(); }

private:
    void acceptLoop() {
        while (true) {
            const platform::Socket watched[2] = {listener_, wake_.Handle()};
            bool ready[2] = {false, false};
            if (platform::WaitReadable(watched, ready, 2, -1) <= 0) continue;
            // Checked before accepting, so a stop wins over a connection that is ready at the same
            // time.
            if (ready[1]) return;
            platform::AcceptError error;
            const int socket = platform::Accept(listener_, error);
            if (socket < 0) continue;
            // Counted before the handler starts, so a client that has received an answer finds its
            // connection in Connections().
            ++accepted_;
            std::lock_guard lock(mu_);
            sockets_.push_back(socket);
            threads_.emplace_back([this, socket] {
                OriginConnection connection(socket);
                handler_(connection);
                // The peer sees the end now, but the descriptor stays reserved in sockets_ until
                // the destructor closes it.
                platform::Shutdown(socket, platform::Stop::Both);
            });
        }
    }

    // Called by all connection threads, possibly at once, so state captured by a handler needs its
    // own synchronization.
    Handler handler_;
    int listener_ = -1;
    platform::Waker wake_;
    int port_ = 0;
    std::string host_;
    std::atomic<int> accepted_{0};
    std::thread acceptor_;
    std::mutex mu_;
    std::vector<int> sockets_;
    std::list<std::thread> threads_;
};

// A complete answer with a Content-Length.
inline std::string Reply(int status, const std::string& body,
                         const std::vector<std::string>& headerLines = {}) {
    // Reply(200, "ok", {"X-A: 1"}) gives "HTTP/1.1 200 Status\r\nContent-Length: 2\r\nX-A:
    // 1\r\n\r\nok"; header lines are passed without their line ending.
    std::string reply = "HTTP/1.1 " + std::to_string(status) +
                        " Status\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
    for (const auto& line : headerLines) reply += line + "\r\n";
    return reply + "\r\n" + body;
}

// Serves every request of a connection with `answer` until the peer goes.
inline LoopbackOrigin::Handler Answering(std::function<std::string(const OriginRequest&)> answer) {
    return [answer = std::move(answer)](OriginConnection& connection) {
        while (const auto request = connection.Read()) {
            if (!connection.Send(answer(*request))) return;
        }
    };
}

}  // namespace vornex::testing
