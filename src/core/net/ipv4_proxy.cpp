#include "core/net/ipv4_proxy.hpp"

#include <atomic>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <cstring>
#include <limits>
#include <list>
#include <mutex>
#include <optional>
#include <semaphore>
#include <set>
#include <thread>

#include "core/net/http_client.hpp"
#include "core/net/loopback_socket.hpp"
#include "core/net/proxy_rules.hpp"
#include "core/net/proxy_tunnel.hpp"
#include "core/net/socket_stream.hpp"
#include "core/net/url.hpp"
#include "core/platform/socket.hpp"

namespace vornex {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
using boost::system::error_code;

// Counts requests in service, tunnels included, not connections: an idle kept-alive connection
// holds no slot.
constexpr std::ptrdiff_t kSlots = 24;
constexpr std::size_t kChunk = 32768;
constexpr std::uint32_t kHeaderLimit = 32768;
constexpr auto kHeaderReadTimeout = std::chrono::seconds(10);
constexpr auto kIdleTimeout = std::chrono::seconds(30);
constexpr auto kDialTimeout = std::chrono::seconds(10);
constexpr auto kKeepAlive = std::chrono::seconds(30);
constexpr const char* kUnavailable = "IPv4 connection unavailable";

using RequestParser = http::request_parser<http::buffer_body>;

// A connection's thread and the flag it sets as its last step, so that joining a worker whose flag
// is true does not wait for network traffic.
struct Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
};

// One request being served, with what its handlers need.
struct Exchange {
    // These references point into one round of the loop in serveConnection, so nothing that keeps
    // an Exchange may outlive the call to handle.
    SocketStream& stream;
    beast::flat_buffer& buffer;
    RequestParser& parser;
    const Context& context;
};

// The proxy's own answers: plain text with a trailing newline, never sniffed, kept alive only when
// the request was read whole.
bool answer(Exchange& exchange, http::status status, std::string_view text) {
    const auto& request = exchange.parser.get();
    // Body bytes still unread would otherwise be parsed as the head of the next request.
    const bool keepAlive = request.keep_alive() && exchange.parser.is_done();
    http::response<http::string_body> response{status, request.version()};
    response.set(http::field::content_type, "text/plain; charset=utf-8");
    response.set("X-Content-Type-Options", "nosniff");
    response.body() = std::string(text) + "\n";
    response.keep_alive(keepAlive);
    // Derives Content-Length from the body, so it has to come after the body is set.
    response.prepare_payload();
    error_code ec;
    http::write(exchange.stream, response, ec);
    return keepAlive && !ec;
}

// The client's request body, pulled by the transfer to the origin as it needs it.
BodySource clientBody(Exchange& exchange) {
    const bool expectsContinue = beast::iequals(exchange.parser.get()[http::field::expect], "100-continue");
    return [&exchange, expectsContinue, continued = false](char* out,
                                                           std::size_t capacity) mutable -> std::size_t {
        auto& parser = exchange.parser;
        // The go-ahead is sent at the first pull, not when the head is read, so a client that
        // waits for it is not asked for a body that the transfer never requests.
        if (expectsContinue && !continued) {
            continued = true;
            SendAll(exchange.stream.Socket(), "HTTP/1.1 100 Continue\r\n\r\n");
        }
        while (!parser.is_done()) {
            // The parser writes into out and lowers size to the space left: with a capacity of
            // 32768 and 32000 left over, 768 bytes were received.
            parser.get().body().data = out;
            parser.get().body().size = capacity;
            error_code ec;
            http::read_some(exchange.stream, exchange.buffer, parser, ec);
            // This code only says that the supplied buffer is full, which is a normal end of a
            // step.
            if (ec == http::error::need_buffer) ec = {};
            if (ec) throw Error("client body: " + ec.message());
            const std::size_t received = capacity - parser.get().body().size;
            // A step may consume nothing but chunk framing. Returning 0 then would tell the
            // transfer that the body is complete, so the loop reads on.
            if (received > 0) return received;
        }
        return 0;
    };
}

HttpRequest outgoingRequest(Exchange& exchange, const std::string& target) {
    const auto& request = exchange.parser.get();
    HttpRequest outgoing;
    outgoing.method = std::string(request.method_string());
    outgoing.url = target;
    for (const auto& field : request) {
        // The transport writes Host from the URL.
        if (field.name() == http::field::host) continue;
        outgoing.headers.Add(std::string(field.name_string()), std::string(field.value()));
    }
    stripProxyHeaders(outgoing.headers);
    // The parser is already done after the head when a request has no body; such a request goes
    // out without a body source. A chunked body has no known length, so bodyLength stays empty.
    if (!exchange.parser.is_done()) {
        outgoing.bodySource = clientBody(exchange);
        if (const auto length = exchange.parser.content_length()) outgoing.bodyLength = *length;
    }
    return outgoing;
}

// These answers end with their headers, even when a Content-Length is present, as in an answer to
// HEAD. Waiting for a body would misread the connection.
bool bodyless(std::string_view method, int status) {
    return method == "HEAD" || status / 100 == 1 || status == 204 || status == 304;
}

// Status and headers, then the body in chunks of at most kChunk bytes, each written at once.
// An origin body that breaks off ends the client connection without a final chunk, so that the
// client sees the loss instead of a complete answer.
bool relay(Exchange& exchange, HttpStream& origin) {
    const auto& request = exchange.parser.get();
    // An origin's field that could end its line early would write headers of the origin's choosing.
    HttpHeaders headers;
    for (const auto& [name, value] : origin.Headers())
        if (IsHttpToken(name) && IsHeaderValue(value)) headers.Add(name, value);
    stripProxyHeaders(headers);

    http::response<http::buffer_body> response;
    response.version(request.version());
    response.result(static_cast<unsigned>(origin.Status()));
    // A status without a standard phrase gets a made-up one: 299 is sent with the reason "status
    // code 299".
    if (http::int_to_status(static_cast<unsigned>(origin.Status())) == http::status::unknown) {
        response.reason("status code " + std::to_string(origin.Status()));
    }
    // insert rather than set, so that repeated fields such as several Set-Cookie lines all reach
    // the client.
    for (const auto& [name, value] : headers) response.insert(name, value);

    const bool noBody = bodyless(request.method_string(), origin.Status());
    bool keepAlive = request.keep_alive() && exchange.parser.is_done();
    // Without a length the client needs another sign of the end. Version 11 stands for HTTP/1.1,
    // which has chunked coding; HTTP/1.0 does not.
    if (!noBody && !headers.Has("Content-Length")) {
        if (request.version() >= 11) {
            response.chunked(true);
        } else {
            keepAlive = false;  // the end of the body is the end of the connection
        }
    }
    response.keep_alive(keepAlive);

    http::response_serializer<http::buffer_body> serializer{response};
    error_code ec;
    http::write_header(exchange.stream, serializer, ec);
    if (ec) return false;
    if (noBody) {
        origin.Close();
        return keepAlive;
    }

    auto chunk = std::make_unique<char[]>(kChunk);
    while (true) {
        std::size_t received = 0;
        // The status line has already gone out, so a failure here can no longer become a 502.
        try {
            received = origin.Read(chunk.get(), kChunk);
        } catch (const Error&) {
            return false;
        }
        // Null data with more set to false ends the message; for a chunked answer this writes the
        // final chunk.
        response.body().data = received > 0 ? chunk.get() : nullptr;
        response.body().size = received;
        response.body().more = received > 0;
        http::write(exchange.stream, serializer, ec);
        // While more is set, the serializer reports need_buffer once it has written the chunk and
        // wants the next, so that is success.
        if (ec == http::error::need_buffer) ec = {};
        if (ec) return false;
        if (received == 0) return keepAlive;
    }
}

// Closing with unread input would reset the connection and could destroy a last answer (an error
// sent before the request was read in full) before the client reads it: stop writing first and
// let the client go, for half a second at most.
void closeGently(int socket) {
    platform::Shutdown(socket, platform::Stop::Writing);
    const auto until = Clock::now() + std::chrono::milliseconds(500);
    char discarded[4096];
    while (true) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
        if (left <= 0 || platform::WaitReadable(socket, static_cast<int>(left)) <= 0) return;
        if (platform::ReceiveNow(socket, discarded, sizeof discarded) <= 0) return;
    }
}

// Bodies pass through as the origin sends them.
TransportSettings proxyTransportSettings() {
    TransportSettings settings;
    settings.compression = false;
    return settings;
}

}  // namespace

struct IPv4Proxy::State {
    State(int listenerSocket, std::string listenAddress)
        : listener(listenerSocket),
          address(std::move(listenAddress)),
          transport(NewIPv4Transport(proxyTransportSettings())),
          client(transport,
                 ClientSettings{
                     .timeout = Clock::duration::zero(), .followRedirects = false, .cookies = false}) {}

    void acceptLoop();
    void serveConnection(int socket);
    bool handle(Exchange& exchange);
    bool forward(Exchange& exchange);
    bool tunnel(Exchange& exchange);
    void startWorker(int socket);
    void reapWorkers();

    const int listener;
    const std::string address;  // "127.0.0.1:<port>"
    platform::Waker wake;       // woken once by Close to stop the accept loop
    std::shared_ptr<Transport> transport;
    HttpClient client;
    std::counting_semaphore<kSlots> slots{kSlots};
    Context root = Context::Background().WithCancel();  // ends every forwarded request at Close

    std::mutex mu;  // guards tunnels, connections and closed; never held during I/O
    std::set<int> tunnels;
    // Client sockets with a worker or about to get one. A descriptor leaves this set before it is
    // closed, or Close could shut down an unrelated socket that had been given the same number.
    std::set<int> connections;
    bool closed = false;

    std::thread acceptor;
    std::mutex workersMu;  // guards workers
    std::list<Worker> workers;
    // Lets startWorker hand each worker a share of the State; a shared_ptr here would keep the
    // State alive for good.
    std::weak_ptr<State> self;
};

void IPv4Proxy::State::acceptLoop() {
    while (true) {
        const platform::Socket watched[2] = {listener, wake.Handle()};
        bool ready[2] = {false, false};
        const int count = platform::WaitReadable(watched, ready, 2, -1);
        if (count < 0) return;
        if (count == 0) continue;
        if (ready[1]) return;
        platform::AcceptError error;
        const int socket = platform::Accept(listener, error);
        if (socket == platform::kNoSocket) {
            // Out of descriptors: give running connections a moment instead of spinning.
            if (error == platform::AcceptError::OutOfDescriptors)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            continue;
        }
        platform::SetNoDelay(socket);
        {
            std::lock_guard lock(mu);
            if (closed) {
                platform::Close(socket);
                return;
            }
            connections.insert(socket);
        }
        reapWorkers();
        startWorker(socket);
    }
}

void IPv4Proxy::State::startWorker(int socket) {
    auto done = std::make_shared<std::atomic<bool>>(false);
    try {
        std::thread thread([state = self.lock(), socket, done] {
            state->serveConnection(socket);
            closeGently(socket);
            {
                std::lock_guard lock(state->mu);
                state->connections.erase(socket);
            }
            platform::Close(socket);
            done->store(true);
        });
        std::lock_guard lock(workersMu);
        workers.push_back({std::move(thread), done});
    } catch (const std::system_error&) {
        std::lock_guard lock(mu);
        connections.erase(socket);
        platform::Close(socket);
    }
}

void IPv4Proxy::State::reapWorkers() {
    std::list<Worker> finished;
    {
        std::lock_guard lock(workersMu);
        for (auto it = workers.begin(); it != workers.end();) {
            // The successor is taken first because splice moves the node to the other list, and
            // its next would then lead there.
            auto next = std::next(it);
            if (it->done->load()) finished.splice(finished.end(), workers, it);
            it = next;
        }
    }
    // Joined outside workersMu, on a private list.
    for (auto& worker : finished) worker.thread.join();
}

void IPv4Proxy::State::serveConnection(int socket) {
    SocketStream stream(socket);
    beast::flat_buffer buffer;
    // A child of root, so Close ends this connection's requests, while cancelling it at the end of
    // this function leaves the other connections alone.
    const Context context = root.WithCancel();
    bool first = true;
    while (true) {
        // A new connection has the header time-out from its start; a kept one may idle longer first.
        stream.SetDeadline(Clock::now() + (first ? Clock::duration(kHeaderReadTimeout) : kIdleTimeout));
        error_code ec;
        // The buffer outlives each parser and may hold the start of a pipelined request. Waiting
        // for more input then could block although a full head is already there.
        if (buffer.size() == 0) {
            const std::size_t received = stream.read_some(buffer.prepare(4096), ec);
            if (ec) break;
            buffer.commit(received);
        }
        // The first byte of a later request starts a fresh limit: after 25 idle seconds its head
        // still has 10 seconds to arrive.
        if (!first) stream.SetDeadline(Clock::now() + kHeaderReadTimeout);

        RequestParser parser;
        parser.header_limit(kHeaderLimit);
        // The parser's own default limit would reject large uploads, which are streamed here and
        // not held in memory.
        parser.body_limit(std::numeric_limits<std::uint64_t>::max());
        http::read_header(stream, buffer, parser, ec);
        if (ec) {
            if (ec == http::error::header_limit) {
                // Header errors are answered with fixed text and close the connection, since the
                // start of the next request can no longer be found. A client that left, broke off
                // or timed out gets no answer.
                SendAll(socket,
                        "HTTP/1.1 431 Request Header Fields Too Large\r\nContent-Type: text/plain; "
                        "charset=utf-8\r\nConnection: close\r\n\r\n431 Request Header Fields Too Large");
            } else if (ec != http::error::end_of_stream && ec != http::error::partial_message &&
                       ec != asio::error::timed_out) {
                SendAll(socket,
                        "HTTP/1.1 400 Bad Request\r\nContent-Type: text/plain; charset=utf-8\r\n"
                        "Connection: close\r\n\r\n400 Bad Request");
            }
            break;
        }
        // Serving has no deadline on this stream, so long transfers and tunnels are not cut off by
        // the header limit.
        stream.SetDeadline(std::nullopt);
        Exchange exchange{stream, buffer, parser, context};
        if (!handle(exchange)) break;
        first = false;
    }
    context.Cancel();
}

bool IPv4Proxy::State::handle(Exchange& exchange) {
    const auto& request = exchange.parser.get();
    if (!platform::PeerIsLoopback(exchange.stream.Socket()) || request.count(http::field::origin) > 0) {
        return answer(exchange, http::status::forbidden, "Forbidden");
    }
    if (!slots.try_acquire()) return answer(exchange, http::status::service_unavailable, "Busy");
    struct SlotRelease {
        std::counting_semaphore<kSlots>& slots;
        ~SlotRelease() { slots.release(); }
    } release{slots};

    const std::string_view method = request.method_string();
    if (method == "CONNECT") return tunnel(exchange);
    if (method != "GET" && method != "HEAD" && method != "POST") {
        return answer(exchange, http::status::method_not_allowed, "Method not allowed");
    }
    return forward(exchange);
}

bool IPv4Proxy::State::forward(Exchange& exchange) {
    const std::string target(exchange.parser.get().target());
    const auto url = ParseUrl(target);
    if (!url || url->scheme != "http" || url->host.empty() || url->hasUserInfo) {
        return answer(exchange, http::status::bad_request, "Invalid proxy request");
    }
    try {
        // Called only for its refusal; the result is dropped because the client connects from the
        // URL. A missing port becomes 80, so "example.com" is checked as port 80.
        destination(JoinHostPort(url->host, url->port.empty() ? "80" : url->port), address);
    } catch (const DestinationRefused&) {
        return answer(exchange, http::status::bad_gateway, kUnavailable);
    }
    std::unique_ptr<HttpStream> origin;
    try {
        // Nothing has been sent to the client as a final answer yet, so a failure can still be
        // reported as a 502. If the request body was only partly read, answer also ends the
        // connection.
        origin = client.Open(exchange.context, outgoingRequest(exchange, target));
    } catch (const Error&) {
        return answer(exchange, http::status::bad_gateway, kUnavailable);
    }
    return relay(exchange, *origin);
}

bool IPv4Proxy::State::tunnel(Exchange& exchange) {
    std::string dialTo;
    try {
        dialTo = destination(tunnelTarget(exchange.parser.get().target()), address);
    } catch (const DestinationRefused&) {
        return answer(exchange, http::status::bad_gateway, kUnavailable);
    }
    int origin = -1;
    try {
        origin = DialIPv4(exchange.context, dialTo, kDialTimeout, kKeepAlive);
    } catch (const Error&) {
        return answer(exchange, http::status::bad_gateway, kUnavailable);
    }
    const int client = exchange.stream.Socket();
    {
        std::lock_guard lock(mu);
        if (closed) {
            platform::Close(origin);
            return false;
        }
        tunnels.insert(client);
        tunnels.insert(origin);
    }
    const auto early = exchange.buffer.data();
    const std::string alreadyRead(static_cast<const char*>(early.data()), early.size());
    exchange.buffer.consume(exchange.buffer.size());
    if (SendAll(client, "HTTP/1.1 200 Connection Established\r\n\r\n"))
        RunTunnel(client, origin, alreadyRead);
    {
        std::lock_guard lock(mu);
        tunnels.erase(client);
        tunnels.erase(origin);
    }
    platform::Close(origin);
    return false;  // the client connection was the tunnel's
}

IPv4Proxy::IPv4Proxy(std::shared_ptr<State> state) : state_(std::move(state)) {}

IPv4Proxy::~IPv4Proxy() {
    // Dropping state_ alone would not stop the threads, because each holds its own share of the
    // State.
    Close();
}

std::string IPv4Proxy::URL() const {
    return "http://" + state_->address;
}

void IPv4Proxy::Serve() {
    State& state = *state_;
    std::lock_guard lock(state.mu);
    // A second call, or one after Close, does nothing, so there is at most one accept loop.
    if (state.closed || state.acceptor.joinable()) return;
    state.acceptor = std::thread([shared = state_] { shared->acceptLoop(); });
}

void IPv4Proxy::Close() {
    State& state = *state_;
    {
        std::lock_guard lock(state.mu);
        if (state.closed) return;
        state.closed = true;
        // Shut down, not closed: the owning threads close their descriptors once they notice.
        for (const int socket : state.tunnels) platform::Shutdown(socket, platform::Stop::Both);
        for (const int socket : state.connections) platform::Shutdown(socket, platform::Stop::Both);
    }
    state.root.Cancel();
    state.wake.Wake();
    if (state.acceptor.joinable()) state.acceptor.join();
    std::list<Worker> workers;
    {
        std::lock_guard lock(state.workersMu);
        workers.swap(state.workers);
    }
    for (auto& worker : workers) worker.thread.join();
    platform::Close(state.listener);
    state.transport->CloseIdleConnections();
}

std::unique_ptr<IPv4Proxy> ListenIPv4Proxy() {
    const LoopbackSocket listener = ListenOnLoopback();
    std::shared_ptr<IPv4Proxy::State> state;
    try {
        state = std::make_shared<IPv4Proxy::State>(listener.socket, listener.address);
    } catch (const std::system_error& failure) {
        platform::Close(listener.socket);
        throw Error(std::string("listen tcp4 127.0.0.1:0: pipe: ") + failure.code().message());
    }
    state->self = state;
    return std::make_unique<IPv4Proxy>(state);
}

std::unique_ptr<IPv4Proxy> NewIPv4Proxy() {
    auto proxy = ListenIPv4Proxy();
    proxy->Serve();
    return proxy;
}

}  // namespace vornex
