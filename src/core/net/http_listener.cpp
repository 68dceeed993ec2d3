#include "core/net/http_listener.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http.hpp>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <vector>

#include "core/base/text.hpp"
#include "core/net/http_message.hpp"
#include "core/net/loopback_socket.hpp"
#include "core/net/socket_stream.hpp"
#include "core/platform/socket.hpp"

namespace vornex {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using boost::system::error_code;
using Parser = http::request_parser<http::string_body>;

constexpr std::chrono::milliseconds kLinger{500};
constexpr std::size_t kMaxLingerBytes = 4'194'304;
constexpr std::size_t kMaxRefused = 64;  // refused connections waiting to close at once
constexpr std::uint64_t kListenerKey = 0;
constexpr std::uint64_t kWakeKey = 1;
constexpr std::uint64_t kRefusedBit = std::uint64_t{1} << 63;
// While every worker is held this long by the requests it serves, with others waiting, one more joins.
constexpr auto kStuck = std::chrono::milliseconds(20);
// A worker beyond the usual number leaves after this long without a request.
constexpr int kWorkerRestMs = 5'000;
// The control thread looks at deadlines and at workers all held this often while connections exist.
constexpr auto kControlTick = std::chrono::milliseconds(50);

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

// A whole answer from the listener itself, for requests that never reach the handler.
std::string rawAnswer(std::string_view status, std::string_view text) {
    std::string answer = "HTTP/1.1 ";
    answer.append(status);
    answer.append("\r\nContent-Type: text/plain; charset=utf-8\r\nConnection: close\r\n\r\n");
    answer.append(text);
    answer.push_back('\n');
    return answer;
}

}  // namespace

class Connection;

// The control thread accepts, refuses beyond the cap, watches every connection for its peer leaving,
// ends parked connections at their deadlines and adds a worker while all of them are held. Workers
// wait together on the parked connections; the one told a connection is readable serves it alone
// until it waits again for a request, then parks it.
struct HttpListener::Impl {
    Impl(Limits limits, int listener, std::string address)
        : limits(limits), listener(listener), address(std::move(address)) {}
    ~Impl() {
        if (listener != platform::kNoSocket) platform::Close(listener);
    }

    void controlLoop();
    int controlWaitMs();
    void expireParked();
    void growIfStuck();
    bool addWorker();  // requires mu
    void joinRetiredLocked();
    std::size_t keptWorkers() const { return std::max<std::size_t>(limits.workers, 1); }
    void workerLoop();
    std::shared_ptr<Connection> takeParkedLocked(std::uint64_t key);  // requires mu
    void park(const std::shared_ptr<Connection>& connection);
    void endParkedLocked(Connection& connection);  // requires mu
    void dropLocked(const Connection& connection);
    void acceptAll();
    void adopt(int socket, Clock::time_point acceptedAt);
    void refuse(int socket);
    void drainRefused(std::uint64_t key);
    void expireRefused(bool all);
    void closeRefused(int socket);
    int refusedWaitMs() const;
    void peerLeft(std::uint64_t key);
    bool evictWaiting();
    void forget(const Connection& connection);

    const Limits limits;
    int listener;                            // closed by close()
    std::optional<platform::Poller> events;  // the listener, the wake-up, peers leaving, refused connections
    std::optional<platform::Poller> parked;  // connections waiting for a request, and the wake-up
    std::optional<platform::Waker> wake;     // woken once by close()
    std::thread control;
    Handler handler;
    Context serverContext = Context::Background().WithCancel();
    const std::string address;

    std::mutex mu;
    std::condition_variable drained;  // no connection, or no worker, left
    std::unordered_map<std::uint64_t, std::shared_ptr<Connection>> connections;  // guarded by mu
    std::size_t evicted = 0;  // guarded by mu: connections in the map told to go, not gone yet
    bool closed = false;      // guarded by mu
    std::size_t workers = 0;  // guarded by mu
    // Joined by close(), or by the next worker started once they have retired.
    std::vector<std::thread> workerThreads;  // guarded by mu
    std::vector<std::thread::id> retired;    // guarded by mu
    std::atomic<std::size_t> waitingWorkers{0};
    std::atomic<std::uint64_t> pickups{0};  // connections taken by workers so far

    // Control thread only.
    std::uint64_t nextKey = 2;
    std::uint64_t seenPickups = 0;
    std::optional<Clock::time_point> stuckSince;  // all workers held, none taking a connection
    struct Refused {
        std::uint64_t key;
        int socket;
        Clock::time_point until;
    };
    std::deque<Refused> refused;  // oldest first
};

// One accepted connection: parked while it waits for a request, else served by one worker, which
// alone reads and writes the socket meanwhile.
class Connection {
public:
    Connection(HttpListener::Impl& server, std::uint64_t key, int socket, Clock::time_point acceptedAt)
        : server_(server),
          key_(key),
          socket_(socket),
          acceptedAt_(acceptedAt),
          stream_(socket),
          context_(server.serverContext.WithCancel()),
          waitingSince_(acceptedAt.time_since_epoch().count()) {}

    // Where the connection stands, as the control thread sees it when the cap is reached.
    enum class Phase { AwaitingFirst, Idle, Serving, Evicted };

    // Serves the requests already there; true when it then waits for the next one, to be parked.
    bool serveReady();

    std::uint64_t key() const { return key_; }
    int socket() const { return socket_; }
    // Thread-safe: the control thread ends it when the peer leaves.
    const Context& context() const { return context_; }
    Phase phase() const { return phase_.load(); }
    // When the wait for its current request head began.
    Clock::time_point waitingSince() const {
        return Clock::time_point(Clock::duration(waitingSince_.load()));
    }
    // Control thread, under the listener's mu: ends a connection that waits for a request head. False
    // when a request has begun meanwhile.
    bool evict();

    // Guarded by the listener's mu. Parked: owned by no worker, ended at `parkedUntil` unless a
    // request comes. While workers still rearm its watch, the last of them ends it if `dropWanted`.
    bool parked = false;
    int rearms = 0;
    bool dropWanted = false;
    Clock::time_point parkedUntil;

    // ---- used by the request and the response of this connection ----
    SocketStream& stream() { return stream_; }
    beast::flat_buffer& buffer() { return buffer_; }
    const HttpListener::Limits& limits() const { return server_.limits; }

private:
    bool serveOne(bool first);
    bool readHeader(Parser& parser, bool first);
    void answerBadHeader(const error_code& error);
    bool drainBody(Parser& parser);
    void lingerClose();
    void sendRaw(std::string_view status, std::string_view text);

    HttpListener::Impl& server_;  // outlives its workers
    const std::uint64_t key_;
    const int socket_;
    const Clock::time_point acceptedAt_;
    SocketStream stream_;
    beast::flat_buffer buffer_;  // keeps pipelined bytes between requests
    const Context context_;
    bool first_ = true;  // by the worker serving it
    // Moved by the worker serving it, and to Evicted by the control thread: whichever moves it
    // first from a waiting phase decides.
    std::atomic<Phase> phase_{Phase::AwaitingFirst};
    std::atomic<Clock::rep> waitingSince_;
};

namespace {

class BeastRequest final : public LocalRequest {
public:
    BeastRequest(Connection& connection, Parser& parser) : connection_(connection), parser_(parser) {}

    std::string readBody(std::size_t limit) override {
        if (!parser_.is_done()) {
            // Refused on the declared length alone: reading would first reserve that much memory.
            if (const auto declared = parser_.content_length(); declared && *declared > limit) {
                broken_ = true;
                throw RequestTooLarge();
            }
            SocketStream& stream = connection_.stream();
            if (parser_.get().version() >= 11 && beast::iequals(header("Expect"), "100-continue")) {
                constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
                error_code ignored;
                asio::write(stream, asio::buffer(kContinue.data(), kContinue.size()), ignored);
            }
            parser_.body_limit(limit);
            error_code error;
            // A body that trickles in would hold its worker: it has one time budget.
            stream.SetDeadline(Clock::now() + connection_.limits().bodyTimeout);
            http::read(stream, connection_.buffer(), parser_, error);
            stream.SetDeadline(std::nullopt);
            broken_ = static_cast<bool>(error);
            if (error == http::error::body_limit) throw RequestTooLarge();
            if (error) throw Error(error.message());
        }
        if (parser_.get().body().size() > limit) throw RequestTooLarge();
        return std::move(parser_.get().body());
    }
    // The body was left half read: the connection cannot carry another request.
    bool broken() const { return broken_; }

private:
    bool broken_ = false;
    Connection& connection_;
    Parser& parser_;
};

class BeastResponse final : public ResponseWriter {
public:
    BeastResponse(SocketStream& stream, unsigned version, bool head, bool keepAlive)
        : stream_(stream), version_(version), head_(head), keepAlive_(keepAlive) {}

    void setHeader(std::string_view name, std::string value) override {
        removeHeader(name);
        addHeader(name, std::move(value));
    }
    void addHeader(std::string_view name, std::string value) override {
        // A value from outside must not end the line and start a header or a body of its own.
        if (IsHttpToken(name) && IsHeaderValue(value))
            headers_.emplace_back(std::string(name), std::move(value));
    }
    void removeHeader(std::string_view name) override {
        std::erase_if(headers_, [&](const auto& entry) { return beast::iequals(entry.first, name); });
    }
    void writeHeader(int status) override {
        if (status_ == 0) status_ = status;
    }
    void write(std::string_view bytes) override {
        writeHeader(200);
        pending_.append(bytes);
    }
    void flush() override { send({}); }
    void send(std::string_view bytes) override {
        writeHeader(200);
        if (!streaming_) startStream();
        if (!head_) sendChunk(pending_, bytes);
        pending_.clear();
    }
    // After the handler: the whole answer, or the end of a streamed one.
    void finish() {
        if (!streaming_) return sendWhole();
        flush();
        if (version_ >= 11 && !head_) writeAll({asio::buffer("0\r\n\r\n", 5)});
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
        error_code error;
        if (head_) {
            http::response<http::empty_body> response{static_cast<http::status>(status_), version_};
            fillHeader(response);
            response.content_length(pending_.size());
            http::response_serializer<http::empty_body> serializer(response);
            http::write_header(stream_, serializer, error);
        } else {
            http::response<http::string_body> response{static_cast<http::status>(status_), version_};
            fillHeader(response);
            response.body() = std::move(pending_);
            response.prepare_payload();
            http::write(stream_, response, error);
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
        error_code error;
        http::write_header(stream_, serializer, error);
        if (error) throw Error(error.message());
    }
    // The queued bytes and `bytes` as one chunk (HTTP/1.0: as they are), in one scatter write.
    void sendChunk(std::string_view queued, std::string_view bytes) {
        const std::size_t size = queued.size() + bytes.size();
        if (size == 0) return;  // an empty chunk would end the body
        const bool chunked = version_ >= 11;
        char line[32];
        const int length = chunked ? std::snprintf(line, sizeof line, "%zx\r\n", size) : 0;
        writeAll({asio::buffer(line, static_cast<std::size_t>(length)),
                  asio::buffer(queued.data(), queued.size()), asio::buffer(bytes.data(), bytes.size()),
                  asio::buffer("\r\n", chunked ? 2 : 0)});
    }
    void writeAll(std::initializer_list<asio::const_buffer> parts) {
        error_code error;
        asio::write(stream_, parts, error);
        if (error) throw Error(error.message());
    }

    SocketStream& stream_;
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

bool Connection::serveReady() {
    try {
        while (serveOne(first_)) {
            first_ = false;
            waitingSince_ = Clock::now().time_since_epoch().count();
            phase_ = Phase::Idle;
            // Nothing pipelined: the next request is awaited without holding a thread.
            if (buffer_.size() == 0) return true;
        }
    } catch (const std::exception&) {
        // A failed write or read ends the connection; the peer sees it closed.
    }
    lingerClose();
    context_.Cancel();
    return false;
}

bool Connection::serveOne(bool first) {
    Parser parser;
    if (!readHeader(parser, first)) return false;
    BeastRequest request(*this, parser);
    try {
        fillRequest(request, parser.get(), context_);
    } catch (const Error&) {
        sendRaw("400 Bad Request", kBadRequestText);
        return false;
    }
    BeastResponse response(stream_, parser.get().version(), parser.get().method() == http::verb::head,
                           parser.get().keep_alive());
    server_.handler(request, response);
    response.finish();
    if (request.broken()) return false;
    if (!parser.is_done() && !drainBody(parser)) return false;
    return response.keepAlive();
}

bool Connection::evict() {
    for (Phase waiting : {Phase::AwaitingFirst, Phase::Idle}) {
        if (phase_.compare_exchange_strong(waiting, Phase::Evicted)) {
            platform::Shutdown(socket_, platform::Stop::Both);
            context_.Cancel();
            return true;
        }
    }
    return false;
}

bool Connection::readHeader(Parser& parser, bool first) {
    const HttpListener::Limits& limits = server_.limits;
    Phase waiting = first ? Phase::AwaitingFirst : Phase::Idle;
    // The first head is due from accept on, a later one from its first byte: the connection was
    // parked until it was readable.
    stream_.SetDeadline((first ? acceptedAt_ : Clock::now()) + limits.headerTimeout);
    error_code error;
    if (buffer_.size() == 0) {
        const std::size_t received = stream_.read_some(buffer_.prepare(4096), error);
        if (error) return false;
        buffer_.commit(received);
    }
    parser.header_limit(static_cast<std::uint32_t>(limits.headerBytes));
    parser.body_limit(boost::none);  // the body's own limit is set by whoever reads it
    http::read_header(stream_, buffer_, parser, error);
    stream_.SetDeadline(std::nullopt);
    if (phase_ == Phase::Evicted) return false;
    if (error) answerBadHeader(error);
    // A whole head: from now on the cap can no longer take this connection away.
    return !error && phase_.compare_exchange_strong(waiting, Phase::Serving);
}

bool Connection::drainBody(Parser& parser) {
    parser.body_limit(server_.limits.drainedBodyBytes);
    stream_.SetDeadline(Clock::now() + server_.limits.bodyTimeout);
    error_code error;
    http::read(stream_, buffer_, parser, error);
    stream_.SetDeadline(std::nullopt);
    return !error;
}

void Connection::answerBadHeader(const error_code& error) {
    if (error == http::error::header_limit)
        sendRaw("431 Request Header Fields Too Large", "En-têtes de requête trop volumineux.");
    else if (error != http::error::end_of_stream && error != asio::error::eof &&
             error != asio::error::connection_reset && error != asio::error::timed_out)
        sendRaw("400 Bad Request", kBadRequestText);
}

void Connection::sendRaw(std::string_view status, std::string_view text) {
    const std::string answer = rawAnswer(status, text);
    error_code ignored;
    asio::write(stream_, asio::buffer(answer), ignored);
}

// Reads what the peer still sends for a moment after our last answer, so that closing with unread
// bytes does not reset the connection before the peer has read that answer.
void Connection::lingerClose() {
    if (!platform::Shutdown(socket_, platform::Stop::Writing) || context_.Done()) return;
    stream_.SetDeadline(Clock::now() + kLinger);
    char scratch[16384];
    std::size_t discarded = 0;
    error_code error;
    while (!error && discarded < kMaxLingerBytes)
        discarded += stream_.read_some(asio::buffer(scratch), error);
}

void HttpListener::Impl::controlLoop() {
    std::array<std::uint64_t, 64> ready;
    while (true) {
        const int count = events->Wait(ready.data(), static_cast<int>(ready.size()), controlWaitMs());
        for (int i = 0; i < count; ++i) {
            const std::uint64_t key = ready[i];
            if (key == kWakeKey) return expireRefused(true);
            if (key == kListenerKey)
                acceptAll();
            else if (key & kRefusedBit)
                drainRefused(key);
            else
                peerLeft(key);
        }
        expireRefused(false);
        expireParked();
        growIfStuck();
    }
}

int HttpListener::Impl::controlWaitMs() {
    const int refusedMs = refusedWaitMs();
    std::lock_guard lock(mu);
    if (connections.empty()) return refusedMs;
    // Workers park and take connections meanwhile without waking this thread.
    const bool allHeld = workers > 0 && waitingWorkers.load() == 0;
    const int tickMs = static_cast<int>((allHeld ? kStuck : kControlTick).count());
    return refusedMs < 0 ? tickMs : std::min(refusedMs, tickMs);
}

// A parked connection past its deadline had no request (or no whole head) in time: it is closed
// at once, as its last answer, if any, was read long ago.
void HttpListener::Impl::expireParked() {
    const auto now = Clock::now();
    std::lock_guard lock(mu);
    // A scan of at most twice the cap of connections, on each turn of the control thread.
    std::vector<std::shared_ptr<Connection>> expired;
    for (const auto& [key, connection] : connections)
        if (connection->parked && connection->parkedUntil <= now) expired.push_back(connection);
    for (const auto& connection : expired) endParkedLocked(*connection);
}

// Takes a parked connection away from the workers and ends it: now, or, while its worker is still
// rearming it, once that worker is done.
void HttpListener::Impl::endParkedLocked(Connection& connection) {
    connection.context().Cancel();
    connection.parked = false;
    if (connection.rearms == 0)
        dropLocked(connection);
    else
        connection.dropWanted = true;
}

// Long requests (a streamed answer, a slow call) keep their workers: when all are held and none has
// taken a connection for a while, one more joins, so that the others are still served.
void HttpListener::Impl::growIfStuck() {
    const std::uint64_t taken = pickups.load();
    if (waitingWorkers.load() > 0 || taken != seenPickups) {
        seenPickups = taken;
        stuckSince.reset();
        return;
    }
    const auto now = Clock::now();
    if (!stuckSince) {
        stuckSince = now;
        return;
    }
    if (now - *stuckSince < kStuck) return;
    stuckSince.reset();
    std::lock_guard lock(mu);
    if (!closed && workers < limits.maxConnections) addWorker();
}

bool HttpListener::Impl::addWorker() {
    joinRetiredLocked();
    try {
        workerThreads.emplace_back([this] { workerLoop(); });
    } catch (const std::system_error&) {
        return false;  // a thread or memory limit: the workers there are go on
    }
    ++workers;
    return true;
}

// A retired worker needs the lock no more: it has returned, or is about to.
void HttpListener::Impl::joinRetiredLocked() {
    for (const std::thread::id id : retired) {
        auto thread = std::ranges::find(workerThreads, id, &std::thread::get_id);
        thread->join();
        workerThreads.erase(thread);
    }
    retired.clear();
}

void HttpListener::Impl::workerLoop() {
    while (true) {
        std::uint64_t key = 0;
        ++waitingWorkers;
        // One connection at a time: a worker serves what it is told until it parks it again.
        const int count = parked->Wait(&key, 1, kWorkerRestMs);
        --waitingWorkers;
        std::shared_ptr<Connection> connection;
        {
            std::lock_guard lock(mu);
            const bool retire = count == 0 && workers > keptWorkers();
            if (closed || retire) {
                if (retire) retired.push_back(std::this_thread::get_id());
                if (--workers == 0) drained.notify_all();
                return;
            }
            if (count == 0 || key == kWakeKey) continue;
            connection = takeParkedLocked(key);
        }
        if (!connection) continue;
        ++pickups;
        if (connection->serveReady())
            park(connection);
        else
            forget(*connection);
    }
}

// Null when the control thread or close() ended it first.
std::shared_ptr<Connection> HttpListener::Impl::takeParkedLocked(std::uint64_t key) {
    const auto found = connections.find(key);
    if (found == connections.end() || !found->second->parked) return nullptr;
    found->second->parked = false;
    return found->second;
}

// Marked parked before it is watched again, so that the worker told of it finds it parked; the
// rearm itself runs outside the lock, and whoever ends the connection meanwhile leaves the closing
// of its descriptor to this worker, once the rearm no longer uses it.
void HttpListener::Impl::park(const std::shared_ptr<Connection>& connection) {
    Connection& parking = *connection;
    {
        std::lock_guard lock(mu);
        if (closed) {
            parking.context().Cancel();
            return dropLocked(parking);
        }
        parking.parked = true;
        ++parking.rearms;
        parking.parkedUntil = Clock::now() + limits.idleTimeout;
    }
    const bool watched = parked->Rearm(parking.socket(), parking.key());
    std::lock_guard lock(mu);
    // Unwatched, it stays parked: no worker can have been told of it.
    if (!watched && parking.parked) {
        parking.parked = false;
        parking.dropWanted = true;
    }
    if (--parking.rearms == 0 && parking.dropWanted) {
        parking.context().Cancel();
        dropLocked(parking);
    }
}

void HttpListener::Impl::acceptAll() {
    while (true) {
        platform::AcceptError error;
        const int socket = platform::Accept(listener, error);
        if (socket == platform::kNoSocket) {
            if (error == platform::AcceptError::Interrupted) continue;
            // Out of descriptors or memory: give running connections a moment instead of spinning.
            if (error != platform::AcceptError::NoneWaiting)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            return;
        }
        platform::SetNoDelay(socket);
        adopt(socket, Clock::now());
    }
}

void HttpListener::Impl::adopt(int socket, Clock::time_point acceptedAt) {
    std::unique_lock lock(mu);
    if (closed) {
        platform::Close(socket);
        return;
    }
    // At the cap, a connection that waits makes room; one whose request runs never does. Those made
    // to go count until they are gone, so connections stay bounded while they go.
    if (connections.size() - evicted >= limits.maxConnections &&
        (connections.size() >= 2 * limits.maxConnections || !evictWaiting())) {
        lock.unlock();
        return refuse(socket);
    }
    const std::uint64_t key = nextKey++;
    if (!events->Add(socket, key, platform::Poller::Event::PeerGone)) {
        lock.unlock();
        return refuse(socket);
    }
    if (!parked->Add(socket, key, platform::Poller::Event::ReadableOnce)) {
        events->Remove(socket);
        lock.unlock();
        return refuse(socket);
    }
    auto connection = std::make_shared<Connection>(*this, key, socket, acceptedAt);
    connection->parked = true;
    connection->parkedUntil = acceptedAt + limits.headerTimeout;
    connections.emplace(key, std::move(connection));
}

// Answers 503 without a thread, then keeps reading for a moment before closing, so that the client
// reads the answer instead of a reset.
void HttpListener::Impl::refuse(int socket) {
    static const std::string busy =
        rawAnswer("503 Service Unavailable", "Le lecteur est occupé. Réessayez dans un instant.");
    [[maybe_unused]] const auto sent = platform::SendNow(socket, busy.data(), busy.size());
    platform::Shutdown(socket, platform::Stop::Writing);
    const std::uint64_t key = kRefusedBit | nextKey++;
    if (!events->Add(socket, key, platform::Poller::Event::Readable)) {
        platform::Close(socket);
        return;
    }
    if (refused.size() >= kMaxRefused) {
        closeRefused(refused.front().socket);
        refused.pop_front();
    }
    refused.push_back({key, socket, Clock::now() + kLinger});
}

void HttpListener::Impl::drainRefused(std::uint64_t key) {
    auto found = std::ranges::find(refused, key, &Refused::key);
    if (found == refused.end()) return;
    char scratch[16384];
    std::ptrdiff_t received = 0;
    for (int reads = 0; reads < 4; ++reads) {
        received = platform::ReceiveNow(found->socket, scratch, sizeof scratch);
        if (received <= 0) break;
    }
    if (received == 0 || (received < 0 && !platform::WouldBlock(platform::LastSocketError()))) {
        closeRefused(found->socket);
        refused.erase(found);
    }
}

void HttpListener::Impl::expireRefused(bool all) {
    const auto now = Clock::now();
    while (!refused.empty() && (all || refused.front().until <= now)) {
        closeRefused(refused.front().socket);
        refused.pop_front();
    }
}

void HttpListener::Impl::closeRefused(int socket) {
    events->Remove(socket);
    platform::Close(socket);
}

int HttpListener::Impl::refusedWaitMs() const {
    if (refused.empty()) return -1;
    const auto left = refused.front().until - Clock::now();
    return static_cast<int>(
        std::max<std::int64_t>(0, std::chrono::ceil<std::chrono::milliseconds>(left).count()));
}

void HttpListener::Impl::peerLeft(std::uint64_t key) {
    Context context;
    {
        std::lock_guard lock(mu);
        auto found = connections.find(key);
        if (found == connections.end()) return;
        context = found->second->context();
    }
    context.Cancel();
}

// Ends the connection that has waited longest for a request head, those that never sent a whole
// one first: a flood of silent connections then pushes out its own members, not the page's calls.
// Requires mu.
bool HttpListener::Impl::evictWaiting() {
    while (true) {
        std::shared_ptr<Connection> oldest;
        auto rank = [](const Connection& c) {
            return std::pair(c.phase() != Connection::Phase::AwaitingFirst, c.waitingSince());
        };
        for (const auto& [key, connection] : connections) {
            const Connection::Phase phase = connection->phase();
            if (phase != Connection::Phase::AwaitingFirst && phase != Connection::Phase::Idle) continue;
            if (oldest == nullptr || rank(*connection) < rank(*oldest)) oldest = connection;
        }
        if (oldest == nullptr) return false;
        if (oldest->evict()) {
            ++evicted;
            // A parked one goes at once; one a worker reads a head from goes when the worker notices.
            if (oldest->parked) endParkedLocked(*oldest);
            return true;
        }
    }
}

void HttpListener::Impl::forget(const Connection& connection) {
    std::lock_guard lock(mu);
    dropLocked(connection);
}

// Closed under the lock, so that close() never shuts down a descriptor number reused since.
void HttpListener::Impl::dropLocked(const Connection& connection) {
    events->Remove(connection.socket());
    parked->Remove(connection.socket());
    platform::Close(connection.socket());
    if (connection.phase() == Connection::Phase::Evicted) --evicted;
    connections.erase(connection.key());
    if (connections.empty()) drained.notify_all();
}

HttpListener::HttpListener(Limits limits) {
    LoopbackSocket listener = ListenOnLoopback();
    impl_ = std::make_unique<Impl>(limits, listener.socket, std::move(listener.address));
}

HttpListener::~HttpListener() {
    close();
}

const std::string& HttpListener::address() const {
    return impl_->address;
}

void HttpListener::start(Handler handler) {
    Impl& impl = *impl_;
    impl.handler = std::move(handler);
    try {
        impl.events.emplace();
        impl.parked.emplace();
        impl.wake.emplace();
    } catch (const std::system_error& failure) {
        throw Error(std::string("serve 127.0.0.1: ") + failure.code().message());
    }
    using Event = platform::Poller::Event;
    if (!impl.events->Add(impl.listener, kListenerKey, Event::Readable) ||
        !impl.events->Add(impl.wake->Handle(), kWakeKey, Event::Readable) ||
        !impl.parked->Add(impl.wake->Handle(), kWakeKey, Event::Readable))
        throw Error(std::string("serve 127.0.0.1: ") +
                    std::system_category().message(platform::LastSocketError()));
    {
        // All of them from the start: a pool grown only on demand may stay short under steady load.
        std::lock_guard lock(impl.mu);
        while (impl.workers < impl.keptWorkers())
            if (!impl.addWorker()) throw Error("serve 127.0.0.1: no thread to be had");
    }
    try {
        impl.control = std::thread([&impl] { impl.controlLoop(); });
    } catch (const std::system_error& failure) {
        throw Error(std::string("serve 127.0.0.1: ") + failure.what());
    }
}

void HttpListener::close() {
    Impl& impl = *impl_;
    {
        std::lock_guard lock(impl.mu);
        if (impl.closed) return;
        impl.closed = true;
        // A served connection is shut down, not closed: its worker closes it once it notices.
        std::vector<std::shared_ptr<Connection>> parked;
        for (const auto& entry : impl.connections) {
            if (entry.second->parked)
                parked.push_back(entry.second);
            else
                platform::Shutdown(entry.second->socket(), platform::Stop::Both);
        }
        for (const auto& connection : parked) impl.endParkedLocked(*connection);
    }
    impl.serverContext.Cancel();
    if (impl.wake) impl.wake->Wake();
    if (impl.control.joinable()) impl.control.join();
    platform::Close(impl.listener);
    impl.listener = platform::kNoSocket;
    std::unique_lock lock(impl.mu);
    impl.drained.wait(lock, [&] { return impl.connections.empty() && impl.workers == 0; });
    std::vector<std::thread> threads = std::move(impl.workerThreads);
    lock.unlock();
    for (std::thread& thread : threads) thread.join();
}

}  // namespace vornex
