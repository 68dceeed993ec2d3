#include <winsock2.h>
#include <ws2tcpip.h>
// After winsock2.h, which it needs.
#include <mstcpip.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <system_error>

#include "core/platform/socket.hpp"

namespace vornex::platform {
namespace {

SOCKET native(Socket socket) {
    return socket == kNoSocket ? INVALID_SOCKET : static_cast<SOCKET>(static_cast<unsigned>(socket));
}

Socket own(SOCKET socket) {
    return socket == INVALID_SOCKET ? kNoSocket : static_cast<Socket>(socket);
}

// Winsock wants a start before any call; Asio and libcurl start their own, this one is ours.
void startWinsock() {
    static std::once_flag once;
    std::call_once(once, [] {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
    });
}

bool setBlocking(Socket socket, bool blocking) {
    u_long nonBlocking = blocking ? 0 : 1;
    return ioctlsocket(native(socket), FIONBIO, &nonBlocking) == 0;
}

bool readableNow(Socket socket) {
    WSAPOLLFD watched{native(socket), POLLRDNORM, 0};
    return WSAPoll(&watched, 1, 0) > 0;
}

}  // namespace

int LastSocketError() {
    return WSAGetLastError();
}

bool WouldBlock(int error) {
    return error == WSAEWOULDBLOCK;
}

Socket OpenSocket(int family, int type, int protocol) {
    startWinsock();
    return own(
        WSASocketW(family, type, protocol, nullptr, 0, WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT));
}

Socket ListenOnLoopback(std::uint16_t& port, const char*& failedStep) {
    failedStep = "socket";
    const Socket listener = OpenSocket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (listener == kNoSocket) return kNoSocket;
    // Nobody else may bind the same port over ours.
    const BOOL exclusive = TRUE;
    setsockopt(native(listener), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive),
               sizeof exclusive);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof local;
    failedStep = "bind";
    if (bind(native(listener), reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        listen(native(listener), SOMAXCONN) != 0 ||
        getsockname(native(listener), reinterpret_cast<sockaddr*>(&local), &length) != 0 ||
        !setBlocking(listener, false)) {
        const int code = WSAGetLastError();
        closesocket(native(listener));
        WSASetLastError(code);
        return kNoSocket;
    }
    port = ntohs(local.sin_port);
    return listener;
}

// An accepted socket inherits its listener's non-blocking mode and handle inheritance; this
// one's threads read it blocking.
Socket Accept(Socket listener, AcceptError& error) {
    const SOCKET socket = accept(native(listener), nullptr, nullptr);
    if (socket != INVALID_SOCKET) {
        SetHandleInformation(reinterpret_cast<HANDLE>(socket), HANDLE_FLAG_INHERIT, 0);
        setBlocking(own(socket), true);
        error = AcceptError::None;
        return own(socket);
    }
    const int code = WSAGetLastError();
    if (code == WSAEINTR || code == WSAECONNRESET)
        error = AcceptError::Interrupted;
    else if (code == WSAEWOULDBLOCK)
        error = AcceptError::NoneWaiting;
    else if (code == WSAEMFILE || code == WSAENOBUFS)
        error = AcceptError::OutOfDescriptors;
    else
        error = AcceptError::Other;
    return kNoSocket;
}

bool PeerIsLoopback(Socket socket) {
    sockaddr_storage peer{};
    int length = sizeof peer;
    if (getpeername(native(socket), reinterpret_cast<sockaddr*>(&peer), &length) != 0) return false;
    if (peer.ss_family == AF_INET)
        return (ntohl(reinterpret_cast<const sockaddr_in&>(peer).sin_addr.s_addr) >> 24) == 127;
    if (peer.ss_family == AF_INET6) {
        const unsigned char* bytes = reinterpret_cast<const sockaddr_in6&>(peer).sin6_addr.s6_addr;
        const bool loopback =
            std::all_of(bytes, bytes + 15, [](unsigned char b) { return b == 0; }) && bytes[15] == 1;
        const bool mapped = std::all_of(bytes, bytes + 10, [](unsigned char b) { return b == 0; }) &&
                            bytes[10] == 0xff && bytes[11] == 0xff;
        return loopback || (mapped && bytes[12] == 127);
    }
    return false;
}

void SetNoDelay(Socket socket) {
    const BOOL on = TRUE;
    setsockopt(native(socket), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
}

void SetKeepAlive(Socket socket, std::chrono::seconds idle) {
    const ULONG milliseconds = static_cast<ULONG>(std::max<long long>(1, idle.count()) * 1000);
    tcp_keepalive settings{1, milliseconds, milliseconds};
    DWORD returned = 0;
    WSAIoctl(native(socket), SIO_KEEPALIVE_VALS, &settings, sizeof settings, nullptr, 0, &returned, nullptr,
             nullptr);
}

// Winsock's shutdown leaves a thread blocked reading the socket where it is; the core relies on it
// waking, as it does on Linux, so its pending reads and waits are cancelled too.
bool Shutdown(Socket socket, Stop what) {
    const int how = what == Stop::Reading ? SD_RECEIVE : what == Stop::Writing ? SD_SEND : SD_BOTH;
    const bool done = shutdown(native(socket), how) == 0;
    if (what != Stop::Writing) CancelIoEx(reinterpret_cast<HANDLE>(native(socket)), nullptr);
    return done;
}

void Close(Socket socket) {
    closesocket(native(socket));
}

std::ptrdiff_t Receive(Socket socket, void* into, std::size_t size) {
    const int want = static_cast<int>(std::min<std::size_t>(size, 1 << 30));
    return recv(native(socket), static_cast<char*>(into), want, 0);
}

// A receive that times out leaves a Windows socket in an undefined state: callers wait first.
bool SetReceiveTimeout(Socket, std::chrono::microseconds) {
    WSASetLastError(WSAEOPNOTSUPP);
    return false;
}

std::ptrdiff_t ReceiveNow(Socket socket, void* into, std::size_t size) {
    if (!readableNow(socket)) {
        WSASetLastError(WSAEWOULDBLOCK);
        return -1;
    }
    return Receive(socket, into, size);
}

std::ptrdiff_t Send(Socket socket, const void* bytes, std::size_t size) {
    const int want = static_cast<int>(std::min<std::size_t>(size, 1 << 30));
    return send(native(socket), static_cast<const char*>(bytes), want, 0);
}

std::ptrdiff_t SendNow(Socket socket, const void* bytes, std::size_t size) {
    WSAPOLLFD watched{native(socket), POLLWRNORM, 0};
    if (WSAPoll(&watched, 1, 0) <= 0 || !(watched.revents & POLLWRNORM)) {
        WSASetLastError(WSAEWOULDBLOCK);
        return -1;
    }
    return Send(socket, bytes, size);
}

std::ptrdiff_t SendGathered(Socket socket, const Bytes* parts, std::size_t count) {
    WSABUF pieces[kMaxGathered];
    count = std::min(count, kMaxGathered);
    for (std::size_t i = 0; i < count; ++i)
        pieces[i] = {static_cast<ULONG>(parts[i].size), static_cast<char*>(const_cast<void*>(parts[i].data))};
    DWORD sent = 0;
    if (WSASend(native(socket), pieces, static_cast<DWORD>(count), &sent, 0, nullptr, nullptr) != 0)
        return -1;
    return static_cast<std::ptrdiff_t>(sent);
}

int WaitReadable(const Socket* sockets, bool* ready, std::size_t count, int timeoutMs) {
    WSAPOLLFD watched[8];
    count = std::min<std::size_t>(count, 8);
    for (std::size_t i = 0; i < count; ++i) watched[i] = {native(sockets[i]), POLLRDNORM, 0};
    const int result = WSAPoll(watched, static_cast<ULONG>(count), timeoutMs);
    if (result < 0) return -1;
    for (std::size_t i = 0; i < count; ++i) ready[i] = watched[i].revents != 0;
    return result;
}

int WaitReadable(Socket socket, int timeoutMs) {
    bool ready = false;
    return WaitReadable(&socket, &ready, 1, timeoutMs);
}

// A loopback datagram socket connected to itself: one datagram sent makes it readable for good.
Waker::Waker() {
    const Socket socket = OpenSocket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (socket == kNoSocket) throw std::system_error(WSAGetLastError(), std::system_category(), "socket");
    sockaddr_in self{};
    self.sin_family = AF_INET;
    self.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof self;
    if (bind(native(socket), reinterpret_cast<sockaddr*>(&self), sizeof self) != 0 ||
        getsockname(native(socket), reinterpret_cast<sockaddr*>(&self), &length) != 0 ||
        connect(native(socket), reinterpret_cast<sockaddr*>(&self), sizeof self) != 0) {
        const int code = WSAGetLastError();
        closesocket(native(socket));
        throw std::system_error(code, std::system_category(), "bind");
    }
    read_ = write_ = socket;
}

Waker::~Waker() {
    closesocket(native(read_));
}

void Waker::Wake() const {
    send(native(write_), "x", 1, 0);
}

// WSAPoll over the watched sockets: Windows has no epoll. One waiting thread at a time polls;
// the others wait for the keys it tells, so that a one-time watch is told to one thread only and
// never polled while its thread reads the socket. A hang-up watch asks for no event at all, so that
// only a hang-up or an error ends the poll, and it is dropped once told, as is a one-time watch. A
// datagram to the poller's own socket makes a poll in progress start again with the new watches.
struct Poller::State {
    struct Watch {
        Socket socket;
        std::uint64_t key;
        Event event;
    };
    std::optional<Waker> changed;  // non-blocking: drained by the polling thread only
    std::mutex mu;
    std::condition_variable told;  // keys to take, or nobody polling
    // All guarded by mu.
    std::vector<Watch> watches;
    std::deque<std::uint64_t> ready;  // told, taken by no waiting thread yet
    bool polling = false;
    std::vector<Watch> polled;  // what the poll in progress watches
    std::uint64_t rounds = 0;   // polls ended so far
    bool changeSent = false;    // a datagram not drained yet

    // Requires mu.
    void pollAgain() {
        if (!polling || changeSent) return;
        changeSent = true;
        send(native(changed->Handle()), "x", 1, 0);
    }
    void drainChanged() {
        char scratch[64];
        while (recv(native(changed->Handle()), scratch, sizeof scratch, 0) > 0) {
        }
        changeSent = false;
    }
    bool inPoll(Socket socket) const {
        return std::ranges::any_of(polled, [socket](const Watch& watch) { return watch.socket == socket; });
    }
    int take(std::uint64_t* keys, int capacity) {
        int count = 0;
        while (count < capacity && !ready.empty()) {
            keys[count++] = ready.front();
            ready.pop_front();
        }
        if (!ready.empty()) told.notify_one();
        return count;
    }
    void pollOnce(std::unique_lock<std::mutex>& lock, int timeoutMs);
};

// Runs with mu held on entry and exit, released while the system waits.
void Poller::State::pollOnce(std::unique_lock<std::mutex>& lock, int timeoutMs) {
    polling = true;
    polled = watches;
    std::vector<WSAPOLLFD> fds;
    fds.reserve(polled.size() + 1);
    fds.push_back({native(changed->Handle()), POLLRDNORM, 0});
    for (const Watch& watch : polled)
        fds.push_back(
            {native(watch.socket), static_cast<SHORT>(watch.event == Event::PeerGone ? 0 : POLLRDNORM), 0});
    lock.unlock();
    const int result = WSAPoll(fds.data(), static_cast<ULONG>(fds.size()), timeoutMs);
    lock.lock();
    polling = false;
    ++rounds;
    if (fds[0].revents != 0) drainChanged();
    for (std::size_t i = 0; result > 0 && i < polled.size(); ++i) {
        if (fds[i + 1].revents == 0) continue;
        const Watch& seen = polled[i];
        // Removed meanwhile, perhaps with its number already reused: the key tells.
        auto still = std::ranges::find_if(watches, [&](const Watch& watch) {
            return watch.key == seen.key && watch.socket == seen.socket;
        });
        if (still == watches.end()) continue;
        if (still->event != Event::Readable)
            watches.erase(still);
        else if (std::ranges::find(ready, seen.key) != ready.end())
            continue;  // a readable socket not taken yet is told once
        ready.push_back(seen.key);
    }
    polled.clear();
    told.notify_all();
}

Poller::Poller() : state_(std::make_unique<State>()) {
    startWinsock();
    state_->changed.emplace();
    if (!setBlocking(state_->changed->Handle(), false))
        throw std::system_error(WSAGetLastError(), std::system_category(), "ioctlsocket");
}

Poller::~Poller() = default;

bool Poller::Add(Socket socket, std::uint64_t key, Event event) {
    std::lock_guard lock(state_->mu);
    state_->watches.push_back({socket, key, event});
    state_->pollAgain();
    return true;
}

bool Poller::Rearm(Socket socket, std::uint64_t key) {
    std::lock_guard lock(state_->mu);
    auto& watches = state_->watches;
    std::erase_if(watches, [socket](const State::Watch& watch) {
        return watch.socket == socket && watch.event == Event::ReadableOnce;
    });
    watches.push_back({socket, key, Event::ReadableOnce});
    state_->pollAgain();
    return true;
}

// Returns once no poll holds the socket, as it is closed next and its number may be reused.
void Poller::Remove(Socket socket) {
    std::unique_lock lock(state_->mu);
    std::erase_if(state_->watches, [socket](const State::Watch& watch) { return watch.socket == socket; });
    if (!state_->polling || !state_->inPoll(socket)) return;
    state_->pollAgain();
    const std::uint64_t round = state_->rounds;
    state_->told.wait(lock, [&] { return state_->rounds != round; });
}

int Poller::Wait(std::uint64_t* keys, int capacity, int timeoutMs) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    State& state = *state_;
    std::unique_lock lock(state.mu);
    bool tried = false;  // a zero time-out still polls once
    while (true) {
        if (!state.ready.empty()) return state.take(keys, capacity);
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (timeoutMs >= 0 && left <= 0 && tried) return 0;
        if (!state.polling) {
            state.pollOnce(lock, timeoutMs < 0 ? -1 : static_cast<int>(std::max<long long>(left, 0)));
            tried = true;
        } else if (timeoutMs < 0) {
            state.told.wait(lock);
        } else {
            state.told.wait_until(lock, deadline);
            tried = true;
        }
    }
}

std::vector<IPv4Endpoint> ResolveIPv4(const std::string& host, const std::string& port,
                                      std::string& failure) {
    startWinsock();
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (const int code = getaddrinfo(host.c_str(), port.c_str(), &hints, &found)) {
        failure = gai_strerrorA(code);
        return {};
    }
    std::vector<IPv4Endpoint> endpoints;
    for (const addrinfo* address = found; address != nullptr; address = address->ai_next) {
        const auto& inet = *reinterpret_cast<const sockaddr_in*>(address->ai_addr);
        endpoints.push_back({inet.sin_addr.s_addr, ntohs(inet.sin_port)});
    }
    freeaddrinfo(found);
    return endpoints;
}

// select, not WSAPoll, waits for the connect: only select reports a refused connect on every
// Windows 10.
Socket ConnectIPv4(const IPv4Endpoint& endpoint, const Waker& wake,
                   std::chrono::steady_clock::time_point deadline) {
    const Socket socket = OpenSocket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (socket == kNoSocket) return kNoSocket;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = endpoint.address;
    address.sin_port = htons(endpoint.port);
    bool connected =
        setBlocking(socket, false) &&
        (connect(native(socket), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 ||
         WSAGetLastError() == WSAEWOULDBLOCK);
    while (connected) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                .count();
        if (left <= 0) {
            connected = false;
            break;
        }
        fd_set writable, failed, woken;
        FD_ZERO(&writable);
        FD_ZERO(&failed);
        FD_ZERO(&woken);
        FD_SET(native(socket), &writable);
        FD_SET(native(socket), &failed);
        FD_SET(native(wake.Handle()), &woken);
        const long waitMs = static_cast<long>(std::min<long long>(left, 60'000));
        timeval timeout{waitMs / 1000, (waitMs % 1000) * 1000};
        const int ready = select(0, &woken, &writable, &failed, &timeout);
        if (ready < 0 || FD_ISSET(native(wake.Handle()), &woken) || FD_ISSET(native(socket), &failed))
            connected = false;
        else if (FD_ISSET(native(socket), &writable))
            break;
    }
    if (!connected || !setBlocking(socket, true)) {
        closesocket(native(socket));
        return kNoSocket;
    }
    return socket;
}

std::string MappedIPv4Text(const std::string& host) {
    IN6_ADDR mapped{};
    if (inet_pton(AF_INET6, host.c_str(), &mapped) != 1) return {};
    const unsigned char* bytes = mapped.s6_addr;
    if (!std::all_of(bytes, bytes + 10, [](unsigned char b) { return b == 0; }) || bytes[10] != 0xff ||
        bytes[11] != 0xff)
        return {};
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, bytes + 12, text, sizeof text);
    return text;
}

bool IsIPv4Text(const std::string& host) {
    IN_ADDR address{};
    return inet_pton(AF_INET, host.c_str(), &address) == 1;
}

bool IsPlainIPv6Text(const std::string& host) {
    IN6_ADDR address{};
    return inet_pton(AF_INET6, host.c_str(), &address) == 1 && MappedIPv4Text(host).empty();
}

}  // namespace vornex::platform
