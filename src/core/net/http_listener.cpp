#include "core/net/http_listener.hpp"

#include <algorithm>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <future>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

#include <sys/socket.h>

namespace vornex {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

bool sameName(std::string_view a, std::string_view b) {
    return std::ranges::equal(
        a, b, [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

// Splits an absolute-form target ("http://host/path") into its authority and its path.
bool splitAbsoluteTarget(std::string_view target, std::string& host, std::string_view& rest) {
    for (std::string_view scheme : {"http://", "https://"}) {
        if (!target.starts_with(scheme)) continue;
        target.remove_prefix(scheme.size());
        std::size_t end = target.find_first_of("/?");
        host = std::string(target.substr(0, end));
        rest = end == std::string_view::npos ? std::string_view("/") : target.substr(end);
        return true;
    }
    return false;
}

void writeRaw(tcp::socket& socket, std::string_view status) {
    std::string answer = "HTTP/1.1 ";
    answer.append(status);
    answer.append("\r\nContent-Type: text/plain; charset=utf-8\r\nConnection: close\r\n\r\n");
    answer.append(status);
    beast::error_code ignored;
    asio::write(socket, asio::buffer(answer), ignored);
}

}  // namespace

class Connection;

struct HttpListener::Impl : std::enable_shared_from_this<HttpListener::Impl> {
    explicit Impl(Limits limits) : limits(limits) {}

    Limits limits;
    asio::io_context io;
    asio::executor_work_guard<asio::io_context::executor_type> work{io.get_executor()};
    tcp::acceptor acceptor{io};
    asio::steady_timer acceptRetry{io};
    std::thread ioThread;
    Handler handler;
    Context serverContext = Context::Background().WithCancel();

    std::mutex mu;
    std::condition_variable idle;
    std::list<std::shared_ptr<Connection>> connections;  // guarded by mu
    bool closed = false;                                 // guarded by mu

    void accept();
    void adopt(tcp::socket socket);
    void reap(const std::shared_ptr<Connection>& connection);
};

// One accepted connection: its own thread reads requests and runs the handler synchronously; the
// listener's I/O thread runs its header timer and watches for the peer leaving mid-request.
class Connection : public std::enable_shared_from_this<Connection> {
public:
    Connection(HttpListener::Impl& server, tcp::socket socket)
        : server_(server),
          socket_(std::move(socket)),
          headerTimer_(server.io),
          context_(server.serverContext.WithCancel()) {}

    void start() {
        thread_ = std::thread([self = shared_from_this()] {
            self->run();
            asio::post(self->server_.io, [self] { self->server_.reap(self); });
        });
    }
    // On the I/O thread.
    void shutdownSocket() {
        beast::error_code ignored;
        socket_.shutdown(tcp::socket::shutdown_both, ignored);
    }
    // On the I/O thread, once the connection's thread has ended.
    void release() {
        if (thread_.joinable()) thread_.join();
        headerTimer_.cancel();
        beast::error_code ignored;
        socket_.close(ignored);
    }

    // ---- used by the request and the response of this connection ----
    tcp::socket& socket() { return socket_; }
    beast::flat_buffer& buffer() { return buffer_; }
    const Context& context() const { return context_; }
    // Ends the request's context when the peer leaves before disarm().
    void watchPeer();

private:
    void run();
    bool serveOne();
    static constexpr std::chrono::milliseconds kLinger{500};
    static constexpr std::size_t kMaxLingerBytes = 4'194'304;

    // Shuts the socket down when the timeout passes before disarm().
    void armTimer(std::chrono::milliseconds timeout);
    void disarm();
    void awaitPeer(std::uint64_t number);
    void lingerClose();
    void answerBadHeader(const beast::error_code& error);
    bool drainBody(http::request_parser<http::string_body>& parser);

    HttpListener::Impl& server_;  // outlives every connection: close() waits for them
    tcp::socket socket_;
    asio::steady_timer headerTimer_;  // I/O thread only; header and linger limits
    Context context_;
    std::thread thread_;
    beast::flat_buffer buffer_;  // connection thread only; keeps pipelined bytes between requests

    // A timer or a watcher that fires after its request moved on must do nothing: each arming gets
    // a new number, and the connection thread bumps it under the lock before touching the socket.
    std::mutex armedMu_;
    std::uint64_t armed_ = 0;  // guarded by armedMu_
};

namespace {

class BeastRequest final : public LocalRequest {
public:
    BeastRequest(Connection& connection, http::request_parser<http::string_body>& parser)
        : connection_(connection), parser_(parser) {}

    std::string readBody(std::size_t limit) override {
        if (!parser_.is_done()) {
            if (parser_.get().version() >= 11 && sameName(header("Expect"), "100-continue")) {
                beast::error_code ignored;
                asio::write(connection_.socket(), asio::buffer("HTTP/1.1 100 Continue\r\n\r\n", 25), ignored);
            }
            parser_.body_limit(limit);
            beast::error_code error;
            http::read(connection_.socket(), connection_.buffer(), parser_, error);
            broken_ = static_cast<bool>(error);
            if (error == http::error::body_limit) throw RequestTooLarge();
            if (error) throw Error(error.message());
            connection_.watchPeer();
        }
        if (parser_.get().body().size() > limit) throw RequestTooLarge();
        return std::move(parser_.get().body());
    }
    // The body was left half read: the connection cannot carry another request.
    bool broken() const { return broken_; }

private:
    bool broken_ = false;
    Connection& connection_;
    http::request_parser<http::string_body>& parser_;
};

class BeastResponse final : public ResponseWriter {
public:
    BeastResponse(tcp::socket& socket, unsigned version, bool head, bool keepAlive)
        : socket_(socket), version_(version), head_(head), keepAlive_(keepAlive) {}

    void setHeader(std::string_view name, std::string value) override {
        removeHeader(name);
        addHeader(name, std::move(value));
    }
    void addHeader(std::string_view name, std::string value) override {
        headers_.emplace_back(std::string(name), std::move(value));
    }
    void removeHeader(std::string_view name) override {
        std::erase_if(headers_, [&](const auto& entry) { return sameName(entry.first, name); });
    }
    void writeHeader(int status) override {
        if (status_ == 0) status_ = status;
    }
    void write(std::string_view bytes) override {
        writeHeader(200);
        pending_.append(bytes);
    }
    void flush() override {
        writeHeader(200);
        if (!streaming_) startStream();
        if (!pending_.empty() && !head_) send(version_ >= 11 ? chunked(pending_) : pending_);
        pending_.clear();
    }
    // After the handler: the whole answer, or the end of a streamed one.
    void finish() {
        if (!streaming_) return sendWhole();
        flush();
        if (version_ >= 11 && !head_) send("0\r\n\r\n");
    }
    bool keepAlive() const { return keepAlive_; }

private:
    template <class Body>
    void fillHeader(http::response<Body>& response) const {
        for (const auto& [name, value] : headers_) response.insert(name, value);
        response.keep_alive(keepAlive_);
    }
    void sendWhole() {
        writeHeader(200);
        beast::error_code error;
        if (head_) {
            http::response<http::empty_body> response{static_cast<http::status>(status_), version_};
            fillHeader(response);
            response.content_length(pending_.size());
            http::response_serializer<http::empty_body> serializer(response);
            http::write_header(socket_, serializer, error);
        } else {
            http::response<http::string_body> response{static_cast<http::status>(status_), version_};
            fillHeader(response);
            response.body() = std::move(pending_);
            response.prepare_payload();
            http::write(socket_, response, error);
        }
        if (error) throw Error(error.message());
    }
    void startStream() {
        streaming_ = true;
        http::response<http::empty_body> response{static_cast<http::status>(status_), version_};
        if (version_ < 11) keepAlive_ = false;  // the end of the body is the end of the connection
        fillHeader(response);
        if (version_ >= 11) response.chunked(true);
        http::response_serializer<http::empty_body> serializer(response);
        beast::error_code error;
        http::write_header(socket_, serializer, error);
        if (error) throw Error(error.message());
    }
    static std::string chunked(std::string_view data) {
        char size[32];
        int length = std::snprintf(size, sizeof size, "%zx\r\n", data.size());
        std::string out(size, static_cast<std::size_t>(length));
        out.append(data);
        out.append("\r\n");
        return out;
    }
    void send(std::string_view bytes) {
        beast::error_code error;
        asio::write(socket_, asio::buffer(bytes.data(), bytes.size()), error);
        if (error) throw Error(error.message());
    }

    tcp::socket& socket_;
    unsigned version_;
    bool head_;
    bool keepAlive_;
    std::vector<std::pair<std::string, std::string>> headers_;
    int status_ = 0;
    std::string pending_;
    bool streaming_ = false;
};

void fillRequest(BeastRequest& request, const http::request<http::string_body>& message,
                 const Context& context) {
    request.method = std::string(message.method_string());
    request.target = std::string(message.target());
    for (const auto& field : message) request.headers.emplace_back(field.name_string(), field.value());
    request.host = request.header("Host");
    std::string_view target = request.target;
    std::string authority;
    if (splitAbsoluteTarget(target, authority, target)) request.host = authority;
    std::size_t question = target.find('?');
    std::string_view rawPath = target.substr(0, question);
    request.rawQuery = question == std::string_view::npos ? "" : std::string(target.substr(question + 1));
    auto path = PercentDecode(rawPath, false);
    if (!path) throw Error("malformed path");
    request.path = std::move(*path);
    request.context = context;
}

}  // namespace

void Connection::run() {
    try {
        while (!context_.Done() && serveOne()) {
        }
    } catch (const std::exception&) {
        // A failed write or read ends the connection; the peer sees it closed.
    }
    disarm();
    lingerClose();
    context_.Cancel();
}

// Reads what the peer still sends for a moment after our last answer, so that closing with unread
// bytes does not reset the connection before the peer has read that answer.
void Connection::lingerClose() {
    beast::error_code error;
    socket_.shutdown(tcp::socket::shutdown_send, error);
    if (!error && !context_.Done()) {
        armTimer(kLinger);
        char scratch[16384];
        std::size_t discarded = 0;
        while (discarded < kMaxLingerBytes) {
            std::size_t n = socket_.read_some(asio::buffer(scratch), error);
            if (error) break;
            discarded += n;
        }
        disarm();
    }
    socket_.shutdown(tcp::socket::shutdown_both, error);
}

bool Connection::serveOne() {
    // Waiting for the next request on a kept-alive connection has no time limit.
    if (buffer_.size() == 0) {
        beast::error_code error;
        socket_.wait(tcp::socket::wait_read, error);
        if (error) return false;
    }
    http::request_parser<http::string_body> parser;
    parser.header_limit(static_cast<std::uint32_t>(server_.limits.headerBytes));
    parser.body_limit(boost::none);  // the body's own limit is set by whoever reads it
    armTimer(server_.limits.headerTimeout);
    beast::error_code error;
    http::read_header(socket_, buffer_, parser, error);
    disarm();
    if (error) {
        answerBadHeader(error);
        return false;
    }
    BeastRequest request(*this, parser);
    try {
        fillRequest(request, parser.get(), context_);
    } catch (const Error&) {
        writeRaw(socket_, "400 Bad Request");
        return false;
    }
    BeastResponse response(socket_, parser.get().version(), parser.get().method() == http::verb::head,
                           parser.get().keep_alive());
    if (parser.is_done()) watchPeer();
    try {
        server_.handler(request, response);
    } catch (const std::exception&) {
        disarm();
        throw;
    }
    disarm();
    response.finish();
    if (request.broken()) return false;
    if (!parser.is_done() && !drainBody(parser)) return false;
    return response.keepAlive();
}

bool Connection::drainBody(http::request_parser<http::string_body>& parser) {
    parser.body_limit(server_.limits.drainedBodyBytes);
    beast::error_code error;
    http::read(socket_, buffer_, parser, error);
    return !error;
}

void Connection::armTimer(std::chrono::milliseconds timeout) {
    std::uint64_t number;
    {
        std::lock_guard lock(armedMu_);
        number = ++armed_;
    }
    asio::post(server_.io, [self = shared_from_this(), number, timeout] {
        self->headerTimer_.expires_after(timeout);
        self->headerTimer_.async_wait([self, number](const beast::error_code& error) {
            if (error) return;
            std::lock_guard lock(self->armedMu_);
            if (self->armed_ == number) self->shutdownSocket();
        });
    });
}

void Connection::watchPeer() {
    std::uint64_t number;
    {
        std::lock_guard lock(armedMu_);
        number = ++armed_;
    }
    asio::post(server_.io, [self = shared_from_this(), number] { self->awaitPeer(number); });
}

// Runs on the I/O thread. Readiness alone proves nothing: the event may be an old one for bytes
// that the connection's own thread has read since, so the socket itself is asked.
void Connection::awaitPeer(std::uint64_t number) {
    socket_.async_wait(tcp::socket::wait_read, [self = shared_from_this(), number](const beast::error_code& error) {
        std::lock_guard lock(self->armedMu_);
        if (error || self->armed_ != number) return;
        char probe;
        const ssize_t peeked = ::recv(self->socket_.native_handle(), &probe, 1, MSG_PEEK | MSG_DONTWAIT);
        if (peeked > 0) return;  // the peer sent more (a pipelined request): it is still there
        if (peeked < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            return self->awaitPeer(number);
        self->context_.Cancel();  // end of stream or a reset: the peer has left
    });
}

void Connection::disarm() {
    std::lock_guard lock(armedMu_);
    ++armed_;
}

void Connection::answerBadHeader(const beast::error_code& error) {
    if (error == http::error::header_limit)
        writeRaw(socket_, "431 Request Header Fields Too Large");
    else if (error != http::error::end_of_stream && error != asio::error::eof &&
             error != asio::error::connection_reset && error != asio::error::operation_aborted)
        writeRaw(socket_, "400 Bad Request");
}

void HttpListener::Impl::accept() {
    acceptor.async_accept([self = shared_from_this()](const beast::error_code& error, tcp::socket socket) {
        if (!self->acceptor.is_open()) return;
        if (!error) {
            self->adopt(std::move(socket));
            return self->accept();
        }
        // Out of descriptors or a similar passing failure: try again shortly instead of spinning.
        self->acceptRetry.expires_after(std::chrono::milliseconds(50));
        self->acceptRetry.async_wait([self](const beast::error_code& timerError) {
            if (!timerError && self->acceptor.is_open()) self->accept();
        });
    });
}

void HttpListener::Impl::adopt(tcp::socket socket) {
    std::lock_guard lock(mu);
    if (closed) return;
    auto connection = std::make_shared<Connection>(*this, std::move(socket));
    connections.push_back(connection);
    connection->start();
}

void HttpListener::Impl::reap(const std::shared_ptr<Connection>& connection) {
    connection->release();
    std::lock_guard lock(mu);
    connections.remove(connection);
    idle.notify_all();
}

HttpListener::HttpListener(Limits limits) : impl_(std::make_shared<Impl>(limits)) {
    beast::error_code error;
    tcp::endpoint loopback(asio::ip::make_address_v4("127.0.0.1"), 0);
    impl_->acceptor.open(loopback.protocol(), error);
    if (!error) impl_->acceptor.bind(loopback, error);
    if (!error) impl_->acceptor.listen(asio::socket_base::max_listen_connections, error);
    if (error) throw Error("listen tcp4 127.0.0.1:0: " + error.message());
}

HttpListener::~HttpListener() {
    close();
}

std::string HttpListener::address() const {
    beast::error_code error;
    auto endpoint = impl_->acceptor.local_endpoint(error);
    return endpoint.address().to_string() + ":" + std::to_string(endpoint.port());
}

void HttpListener::start(Handler handler) {
    impl_->handler = std::move(handler);
    asio::post(impl_->io, [impl = impl_] { impl->accept(); });
    impl_->ioThread = std::thread([impl = impl_.get()] { impl->io.run(); });
}

void HttpListener::close() {
    Impl& impl = *impl_;
    {
        std::lock_guard lock(impl.mu);
        if (impl.closed) return;
        impl.closed = true;
    }
    impl.serverContext.Cancel();
    if (!impl.ioThread.joinable()) {
        beast::error_code ignored;
        impl.acceptor.close(ignored);
        return;
    }
    std::promise<void> shut;
    asio::post(impl.io, [&impl, &shut] {
        beast::error_code ignored;
        impl.acceptor.close(ignored);
        impl.acceptRetry.cancel();
        {
            std::lock_guard lock(impl.mu);
            for (auto& connection : impl.connections) connection->shutdownSocket();
        }
        shut.set_value();
    });
    shut.get_future().wait();
    {
        std::unique_lock lock(impl.mu);
        impl.idle.wait(lock, [&] { return impl.connections.empty(); });
    }
    // With nothing left to serve, run() returns once the aborted operations have completed.
    impl.work.reset();
    impl.ioThread.join();
}

}  // namespace vornex
