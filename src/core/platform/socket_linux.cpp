/*
 * Wraps the Linux socket calls so that callers work with plain descriptors and learn the reason
 * for most failures from errno, which must be read before another call overwrites it. Descriptors
 * are created close-on-exec, so programs the process starts do not inherit them. Blocking reads
 * and writes retry after a signal, while the "now" variants and the waits hand control back. The
 * waker's descriptor can sit in a wait beside ordinary sockets, which is how a connect in progress
 * is cut short. The poller keeps its watches in an epoll instance, so the kernel does the locking
 * between threads.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <system_error>

#include "core/platform/socket.hpp"

namespace vornex::platform {

int LastSocketError() {
    return errno;
}

bool WouldBlock(int error) {
    return error == EAGAIN || error == EWOULDBLOCK;
}

Socket OpenSocket(int family, int type, int protocol) {
    return ::socket(family, type | SOCK_CLOEXEC, protocol);
}

Socket ListenOnLoopback(std::uint16_t& port, const char*& failedStep) {
    failedStep = "socket";
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listener < 0) return kNoSocket;
    // The port stays zero, which asks the kernel to choose a free one; getsockname then writes the
    // choice back into the same structure.
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof local;
    failedStep = "bind";
    if (bind(listener, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        listen(listener, SOMAXCONN) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&local), &length) != 0) {
        // close may overwrite errno, so the reason for the failure is kept across it for
        // LastSocketError.
        const int code = errno;
        ::close(listener);
        errno = code;
        return kNoSocket;
    }
    port = ntohs(local.sin_port);
    return listener;
}

// On Linux an accepted socket does not take over the listener's non-blocking mode, so the result
// blocks without a further call. A peer that gave up while still queued (ECONNABORTED) counts as
// Interrupted, since the next connection may be fine.
Socket Accept(Socket listener, AcceptError& error) {
    const int socket = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (socket >= 0) {
        error = AcceptError::None;
    } else if (errno == EINTR || errno == ECONNABORTED) {
        error = AcceptError::Interrupted;
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
        error = AcceptError::NoneWaiting;
    } else if (errno == EMFILE || errno == ENFILE) {
        error = AcceptError::OutOfDescriptors;
    } else {
        error = AcceptError::Other;
    }
    return socket;
}

bool PeerIsLoopback(Socket socket) {
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    if (getpeername(socket, reinterpret_cast<sockaddr*>(&peer), &length) != 0) return false;
    if (peer.ss_family == AF_INET) {
        return (ntohl(reinterpret_cast<const sockaddr_in&>(peer).sin_addr.s_addr) >> 24) == 127;
    }
    if (peer.ss_family == AF_INET6) {
        const in6_addr& address = reinterpret_cast<const sockaddr_in6&>(peer).sin6_addr;
        // A mapped address carries its IPv4 octets in bytes 12 to 15, so byte 12 is the one to
        // compare with 127.
        return IN6_IS_ADDR_LOOPBACK(&address) ||
               (IN6_IS_ADDR_V4MAPPED(&address) && address.s6_addr[12] == 127);
    }
    return false;
}

void SetNoDelay(Socket socket) {
    const int on = 1;
    setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

void SetKeepAlive(Socket socket, std::chrono::seconds idle) {
    const int on = 1;
    // The kernel refuses zero here, so anything shorter than a second becomes one. The same value
    // serves as the idle time and the gap between probes: with 30, the first probe goes out after
    // 30 silent seconds and unanswered ones follow every 30.
    const int seconds = std::max<int>(1, static_cast<int>(idle.count()));
    setsockopt(socket, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    setsockopt(socket, IPPROTO_TCP, TCP_KEEPIDLE, &seconds, sizeof seconds);
    setsockopt(socket, IPPROTO_TCP, TCP_KEEPINTVL, &seconds, sizeof seconds);
}

bool Shutdown(Socket socket, Stop what) {
    const int how = what == Stop::Reading ? SHUT_RD : what == Stop::Writing ? SHUT_WR : SHUT_RDWR;
    return ::shutdown(socket, how) == 0;
}

void Close(Socket socket) {
    ::close(socket);
}

// Only EINTR is retried. A receive time-out arrives as EAGAIN and goes back to the caller, and
// each retry starts that time-out afresh.
std::ptrdiff_t Receive(Socket socket, void* into, std::size_t size) {
    ssize_t received;
    do {
        received = recv(socket, into, size, 0);
    } while (received < 0 && errno == EINTR);
    return received;
}

bool SetReceiveTimeout(Socket socket, std::chrono::microseconds timeout) {
    // Whole seconds and the remainder go in separate fields: 2'500'000 microseconds become 2 s and
    // 500'000 us.
    const timeval value{static_cast<time_t>(timeout.count() / 1'000'000),
                        static_cast<suseconds_t>(timeout.count() % 1'000'000)};
    return setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &value, sizeof value) == 0;
}

std::ptrdiff_t ReceiveNow(Socket socket, void* into, std::size_t size) {
    return recv(socket, into, size, MSG_DONTWAIT);
}

// The count may be smaller than `size`, for instance when a signal arrives after part was sent;
// the caller sends the rest.
std::ptrdiff_t Send(Socket socket, const void* bytes, std::size_t size) {
    ssize_t sent;
    do {
        sent = send(socket, bytes, size, MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    return sent;
}

std::ptrdiff_t SendNow(Socket socket, const void* bytes, std::size_t size) {
    return send(socket, bytes, size, MSG_DONTWAIT | MSG_NOSIGNAL);
}

// Pieces past kMaxGathered are left out, and the write may stop in the middle of a piece. The
// result counts bytes, not pieces, so the caller works out from it where to resume.
std::ptrdiff_t SendGathered(Socket socket, const Bytes* parts, std::size_t count) {
    iovec pieces[kMaxGathered];
    count = std::min(count, kMaxGathered);
    for (std::size_t i = 0; i < count; ++i) pieces[i] = {const_cast<void*>(parts[i].data), parts[i].size};
    msghdr message{};
    message.msg_iov = pieces;
    message.msg_iovlen = count;
    ssize_t sent;
    do {
        sent = sendmsg(socket, &message, MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    return sent;
}

// Sockets past the eighth are neither watched nor given a `ready` value, and poll skips negative
// descriptors such as kNoSocket. On interruption or error `ready` is left as it was, so it means
// something only after a positive result or a time-out.
int WaitReadable(const Socket* sockets, bool* ready, std::size_t count, int timeoutMs) {
    pollfd watched[8];
    count = std::min<std::size_t>(count, 8);
    for (std::size_t i = 0; i < count; ++i) watched[i] = {sockets[i], POLLIN, 0};
    const int result = poll(watched, count, timeoutMs);
    if (result < 0) return errno == EINTR ? 0 : -1;
    // Any event counts, not just POLLIN: poll also reports hang-ups and errors, and a read then
    // returns without blocking.
    for (std::size_t i = 0; i < count; ++i) ready[i] = watched[i].revents != 0;
    return result;
}

int WaitReadable(Socket socket, int timeoutMs) {
    bool ready = false;
    return WaitReadable(&socket, &ready, 1, timeoutMs);
}

Waker::Waker() {
    // One eventfd serves as both ends. It is readable while its counter is above zero, and nothing
    // here reads it back down.
    read_ = write_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (read_ < 0) throw std::system_error(errno, std::generic_category(), "eventfd");
}

// Both members hold the same descriptor, so it is closed once.
Waker::~Waker() {
    ::close(read_);
}

// An eventfd takes exactly eight bytes per write. A write fails for a full counter only when the
// descriptor is already readable, so the result can be ignored.
void Waker::Wake() const {
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(write_, &one, sizeof one);
}

struct Poller::State {
    int epoll = -1;
};

Poller::Poller() : state_(std::make_unique<State>()) {
    state_->epoll = epoll_create1(EPOLL_CLOEXEC);
    if (state_->epoll < 0) throw std::system_error(errno, std::generic_category(), "epoll_create1");
}

Poller::~Poller() {
    ::close(state_->epoll);
}

namespace {

std::uint32_t epollEvents(Poller::Event event) {
    switch (event) {
        case Poller::Event::Readable:
            return EPOLLIN | EPOLLRDHUP;
        case Poller::Event::PeerGone:
            // Edge-triggered hang-ups only: a peer sending more bytes never wakes the wait.
            return EPOLLRDHUP | EPOLLET;
        case Poller::Event::ReadableOnce:
            // EPOLLONESHOT disables the watch after one report but keeps it registered, which is
            // why Rearm modifies it rather than adding it.
            return EPOLLIN | EPOLLRDHUP | EPOLLONESHOT;
    }
    return 0;
}

}  // namespace

bool Poller::Add(Socket socket, std::uint64_t key, Event event) {
    epoll_event watch{.events = epollEvents(event), .data = {.u64 = key}};
    return epoll_ctl(state_->epoll, EPOLL_CTL_ADD, socket, &watch) == 0;
}

// Modifying the watch makes epoll check the socket again, so bytes that arrived while it was
// disabled are reported too. Fails if the socket was never added or has been removed.
bool Poller::Rearm(Socket socket, std::uint64_t key) {
    epoll_event watch{.events = epollEvents(Event::ReadableOnce), .data = {.u64 = key}};
    return epoll_ctl(state_->epoll, EPOLL_CTL_MOD, socket, &watch) == 0;
}

void Poller::Remove(Socket socket) {
    epoll_ctl(state_->epoll, EPOLL_CTL_DEL, socket, nullptr);
}

// At most 64 keys come back per call, whatever the capacity; other ready sockets are left for a
// later call. Errors and interruptions give 0, just like a time-out.
int Poller::Wait(std::uint64_t* keys, int capacity, int timeoutMs) {
    epoll_event ready[64];
    const int count = epoll_wait(state_->epoll, ready, std::min(capacity, 64), timeoutMs);
    for (int i = 0; i < count; ++i) keys[i] = ready[i].data.u64;
    return std::max(count, 0);
}

std::vector<IPv4Endpoint> ResolveIPv4(const std::string& host, const std::string& port,
                                      std::string& failure) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    // Without a socket type, getaddrinfo would list each address once per type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (const int code = getaddrinfo(host.c_str(), port.c_str(), &hints, &found)) {
        failure = gai_strerror(code);
        return {};
    }
    // Frees the list on return, and also if growing the vector throws.
    std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> addresses(found, freeaddrinfo);
    std::vector<IPv4Endpoint> endpoints;
    for (const addrinfo* address = found; address != nullptr; address = address->ai_next) {
        const auto& inet = *reinterpret_cast<const sockaddr_in*>(address->ai_addr);
        endpoints.push_back({inet.sin_addr.s_addr, ntohs(inet.sin_port)});
    }
    return endpoints;
}

namespace {

// Waits for a non-blocking connect; false on failure, time-out or wake-up.
bool awaitConnect(int socket, int wake, std::chrono::steady_clock::time_point deadline) {
    while (true) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                .count();
        if (left <= 0) return false;
        // Rebuilt on each pass with empty results, so an interrupted poll matches neither test
        // below and the loop recomputes the time left.
        pollfd watched[2] = {{socket, POLLOUT, 0}, {wake, POLLIN, 0}};
        // The 60-second cap keeps a distant deadline within poll's int; the loop simply waits
        // again.
        const int ready = poll(watched, 2, static_cast<int>(std::min<long long>(left, 60'000)));
        if (ready < 0 && errno != EINTR) return false;
        // Tested before the socket, so a wake-up wins even if the connect finished in the same
        // poll.
        if (watched[1].revents != 0) return false;
        if (watched[0].revents != 0) {
            // Writable means only that the connect has ended; SO_ERROR tells whether it succeeded.
            int error = 0;
            socklen_t length = sizeof error;
            getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &length);
            return error == 0;
        }
    }
}

}  // namespace

Socket ConnectIPv4(const IPv4Endpoint& endpoint, const Waker& wake,
                   std::chrono::steady_clock::time_point deadline) {
    // Non-blocking during the connect, so that poll can watch the deadline and the waker as well.
    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (socket < 0) return kNoSocket;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = endpoint.address;
    address.sin_port = htons(endpoint.port);
    const bool started =
        ::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 ||
        errno == EINPROGRESS;
    if (!started || !awaitConnect(socket, wake.Handle(), deadline)) {
        ::close(socket);
        return kNoSocket;
    }
    // Callers expect a blocking socket, so only the non-blocking flag is cleared and the others
    // are kept.
    fcntl(socket, F_SETFL, fcntl(socket, F_GETFL) & ~O_NONBLOCK);
    return socket;
}

std::string MappedIPv4Text(const std::string& host) {
    in6_addr mapped{};
    if (inet_pton(AF_INET6, host.c_str(), &mapped) != 1 || !IN6_IS_ADDR_V4MAPPED(&mapped)) return {};
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &mapped.s6_addr[12], text, sizeof text);
    return text;
}

// inet_pton wants all four decimal parts, so a short form such as "127.1" is refused.
bool IsIPv4Text(const std::string& host) {
    in_addr address{};
    return inet_pton(AF_INET, host.c_str(), &address) == 1;
}

bool IsPlainIPv6Text(const std::string& host) {
    in6_addr address{};
    return inet_pton(AF_INET6, host.c_str(), &address) == 1 && !IN6_IS_ADDR_V4MAPPED(&address);
}

}  // namespace vornex::platform
