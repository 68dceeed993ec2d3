/*
 * Accepts connections on the loopback address and gives each its own thread, which parses
 * requests, hands them to one shared handler and sends the answer through an Exchange tied to the
 * socket. A connection is reused only after a whole answer on a keep-alive request; a streamed,
 * aborted or hung answer ends it. The mutex guards the table of open sockets and the connection
 * count, while an atomic flag tells every loop to finish. run() must have returned before the
 * server is destroyed, because the detached threads use its state through a plain pointer.
 */
#include "server/http_server.hpp"

#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/status.hpp>
#include <boost/beast/http/string_body.hpp>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

namespace vornex::fake {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

// Room for the hostile answers benchmarks install as faults (a guide of a million programmes).
constexpr std::uint64_t kBodyLimit = 256ull << 20;
// 64 KiB, 65536 bytes. Going past this or the body limit is a parser error, so the peer gets a 400
// and the connection ends.
constexpr std::uint32_t kHeaderLimit = 64u << 10;

std::string statusLine(int status) {
    auto reason = http::obsolete_reason(static_cast<http::status>(status));
    return "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason.empty() ? "Status" : reason) +
           "\r\n";
}

bool hasHeader(const Headers& headers, std::string_view name) {
    for (const auto& header : headers) {
        if (equalsIgnoreCase(header.first, name)) return true;
    }
    return false;
}

// Cuts the target at its first "?" only: "/a?b=1?c" gives the path "/a" and the query "b=1?c".
// Without a "?", substr up to npos takes the whole target as path.
Request toRequest(const http::request<http::string_body>& message, const std::string& peer) {
    Request request;
    request.method = std::string(message.method_string());
    request.target = std::string(message.target());
    auto question = request.target.find('?');
    request.rawPath = request.target.substr(0, question);
    request.rawQuery = question == std::string::npos ? "" : request.target.substr(question + 1);
    request.path = percentDecode(request.rawPath, false);
    request.query = parseQuery(request.rawQuery);
    for (const auto& field : message) {
        request.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    }
    request.body = message.body();
    request.peer = peer;
    return request;
}

}  // namespace

struct HttpServer::Impl {
    asio::io_context io;
    tcp::acceptor acceptor{io};
    std::atomic<bool> stopped{false};
    std::mutex mu;
    std::condition_variable changed;  // stop, and a connection ending
    std::set<int> openSockets;        // guarded by mu; shut down on stop
    int connections = 0;              // guarded by mu

    // True when the full duration went by, false when the server stops. The condition variable
    // also fires when a connection ends; the predicate then sends the wait back to sleep for the
    // time that is left.
    bool waitFor(std::chrono::steady_clock::duration duration) {
        std::unique_lock lock(mu);
        return !changed.wait_for(lock, duration, [&] { return stopped.load(); });
    }

    void serveConnection(tcp::socket& socket, const Handler& handler);
};

namespace {

// Lives for one request. answered_ lets only the first send() or begin() through, and broken_
// stays set after a failed write, so later writes return false without touching the socket.
class SocketExchange final : public Exchange {
public:
    SocketExchange(tcp::socket& socket, HttpServer::Impl& server, bool head, bool keepAlive)
        : socket_(socket), server_(server), head_(head), keepAlive_(keepAlive) {}

    bool answered() const { return answered_; }
    bool reusable() const { return answered_ && keepAlive_ && !closeAfter_ && !broken_; }

    void send(const Response& response) override {
        if (answered_) return;
        answered_ = true;
        std::string head = statusLine(response.status);
        for (const auto& [name, value] : response.headers) head += name + ": " + value + "\r\n";
        // A length given by the handler is kept. For HEAD the body's size is still announced,
        // though the body itself is not sent.
        if (!hasHeader(response.headers, "Content-Length"))
            head += "Content-Length: " + std::to_string(response.bodyText().size()) + "\r\n";
        head += keepAlive_ ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
        if (!writeRaw(head)) return;
        if (!head_) writeRaw(response.bodyText());
    }

    bool begin(int status, const Headers& headers, std::optional<std::uint64_t> length) override {
        if (answered_) return false;
        answered_ = true;
        std::string head = statusLine(status);
        for (const auto& [name, value] : headers) head += name + ": " + value + "\r\n";
        if (length) head += "Content-Length: " + std::to_string(*length) + "\r\n";
        // Streamed answers end the connection, which also delimits a body of unknown length.
        closeAfter_ = true;
        head += "Connection: close\r\n\r\n";
        return writeRaw(head) && !head_;
    }

    bool write(std::string_view bytes) override { return !server_.stopped && writeRaw(bytes); }

    void abort() override {
        answered_ = true;
        closeAfter_ = true;
        boost::system::error_code ignored;
        socket_.shutdown(tcp::socket::shutdown_both, ignored);
    }

    void hang() override {
        answered_ = true;
        closeAfter_ = true;
        // POLLIN is left out on purpose: further bytes from the peer must not end the silence,
        // only its leaving. The 100 ms timeout lets the loop look at the stop flag again.
        pollfd watch{socket_.native_handle(), POLLRDHUP, 0};
        while (!server_.stopped) {
            watch.revents = 0;
            int ready = ::poll(&watch, 1, 100);
            if (ready < 0 && errno != EINTR) return;
            if (ready > 0 && (watch.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL))) return;
        }
    }

    bool pause(std::chrono::steady_clock::duration duration) override { return server_.waitFor(duration); }
    bool stopping() const override { return server_.stopped; }

private:
    bool writeRaw(std::string_view bytes) {
        if (broken_) return false;
        boost::system::error_code error;
        asio::write(socket_, asio::buffer(bytes.data(), bytes.size()), error);
        if (error) broken_ = true;
        return !broken_;
    }

    tcp::socket& socket_;
    HttpServer::Impl& server_;
    bool head_;
    bool keepAlive_;
    bool answered_ = false;
    bool closeAfter_ = false;
    bool broken_ = false;
};

}  // namespace

void HttpServer::Impl::serveConnection(tcp::socket& socket, const Handler& handler) {
    boost::system::error_code error;
    auto remote = socket.remote_endpoint(error);
    std::string peer = error ? "" : remote.address().to_string() + ":" + std::to_string(remote.port());
    // Outlives the loop because a read may take in bytes of the next request; they stay here for
    // the next round. The parser is new each time, as it handles a single message.
    beast::flat_buffer buffer;
    while (!stopped) {
        http::request_parser<http::string_body> parser;
        parser.body_limit(kBodyLimit);
        parser.header_limit(kHeaderLimit);
        http::read_header(socket, buffer, parser, error);
        if (!error && parser.get()[http::field::expect] == "100-continue") {
            // libcurl waits a second for this before sending a large body on its own.
            static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
            asio::write(socket, asio::buffer(kContinue.data(), kContinue.size()), error);
        }
        if (!error) http::read(socket, buffer, parser, error);
        if (error) {
            // Parser errors share one category, so this picks out bad or oversized requests. A
            // peer that closes between requests gives end_of_stream, and socket errors have
            // another category; both end the connection without a reply.
            bool malformed =
                error.category() == http::make_error_code(http::error::end_of_stream).category() &&
                error != http::error::end_of_stream;
            if (malformed) {
                SocketExchange reply(socket, *this, false, false);
                reply.send(Response::text(400, "Requête HTTP invalide.\n"));
            }
            break;
        }
        const auto& message = parser.get();
        Request request = toRequest(message, peer);
        SocketExchange exchange(socket, *this, message.method() == http::verb::head, message.keep_alive());
        handler(request, exchange);
        // A handler that returns without answering would otherwise leave the client waiting.
        if (!exchange.answered()) exchange.send(Response::text(500, "Aucune réponse.\n"));
        if (!exchange.reusable()) break;
    }
    socket.shutdown(tcp::socket::shutdown_both, error);
}

HttpServer::HttpServer(std::uint16_t port) : impl_(std::make_unique<Impl>()) {
    tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), port);
    impl_->acceptor.open(endpoint.protocol());
    impl_->acceptor.set_option(tcp::acceptor::reuse_address(true));
    impl_->acceptor.bind(endpoint);
    // Listening starts here, so clients that connect before run() wait in the backlog.
    impl_->acceptor.listen(asio::socket_base::max_listen_connections);
}

HttpServer::~HttpServer() {
    stop();
}

std::uint16_t HttpServer::port() const {
    return impl_->acceptor.local_endpoint().port();
}

void HttpServer::run(Handler handler) {
    auto shared = std::make_shared<Handler>(std::move(handler));
    pollfd watch{impl_->acceptor.native_handle(), POLLIN, 0};
    while (!impl_->stopped) {
        watch.revents = 0;
        // stop() does not touch the acceptor, so this timeout bounds how long run() takes to
        // notice it: about 100 ms.
        if (::poll(&watch, 1, 100) <= 0) continue;
        boost::system::error_code error;
        tcp::socket socket(impl_->io);
        impl_->acceptor.accept(socket, error);
        if (error) continue;
        // Head and body go out in separate writes; without this the second could wait for the
        // peer's acknowledgement.
        socket.set_option(tcp::no_delay(true), error);
        int fd = socket.native_handle();
        {
            // Registered before the thread starts, so the final wait counts it. If stop() took the
            // lock first, the thread sees the flag and reads nothing; if not, stop() finds the
            // socket in the set.
            std::lock_guard lock(impl_->mu);
            impl_->openSockets.insert(fd);
            ++impl_->connections;
        }
        std::thread([impl = impl_.get(), shared, fd, socket = std::move(socket)]() mutable {
            impl->serveConnection(socket, *shared);
            std::lock_guard lock(impl->mu);
            // Closed under the lock, so stop() never shuts down a reused descriptor.
            impl->openSockets.erase(fd);
            boost::system::error_code ignored;
            socket.close(ignored);
            --impl->connections;
            // Wakes all waiters, since paused exchanges share this variable with run(). Notifying
            // under the lock keeps run() from returning, and the state from being destroyed,
            // during the call.
            impl->changed.notify_all();
        }).detach();
    }
    std::unique_lock lock(impl_->mu);
    impl_->changed.wait(lock, [&] { return impl_->connections == 0; });
}

void HttpServer::stop() {
    std::lock_guard lock(impl_->mu);
    // Set under the lock so that a waiter cannot check the flag, miss the notification and then
    // sleep.
    impl_->stopped = true;
    // Wakes reads and writes blocked in connection threads; each closes its own socket.
    for (int fd : impl_->openSockets) ::shutdown(fd, SHUT_RDWR);
    impl_->changed.notify_all();
}

}  // namespace vornex::fake
