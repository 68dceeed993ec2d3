/*
 * Dials an IPv4 destination and then copies bytes both ways between two connected sockets until
 * the tunnel ends. DialIPv4 resolves the name, tries the addresses in turn on non-blocking sockets
 * so that a cancelled context can interrupt the wait, and returns a blocking socket owned by the
 * caller. RunTunnel relies on that blocking mode: it uses the calling thread for one direction and
 * a second thread for the other, and ends them through shutdown. It closes neither descriptor.
 */
#include "core/net/proxy_tunnel.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <thread>

#include "core/base/errors.hpp"
#include "core/net/proxy_rules.hpp"
#include "core/net/url.hpp"

namespace vornex {

namespace {

constexpr std::size_t kCopyBuffer = 32 * 1024;

struct AddressListFree {
    void operator()(addrinfo* list) const { freeaddrinfo(list); }
};

void setKeepAlive(int socket, Clock::duration keepAlive) {
    const int on = 1;
    // The kernel rejects 0 for these two options, so 500 ms, cut to 0 seconds, becomes 1.
    const int seconds = std::max<int>(1, std::chrono::duration_cast<std::chrono::seconds>(keepAlive).count());
    setsockopt(socket, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    setsockopt(socket, IPPROTO_TCP, TCP_KEEPIDLE, &seconds, sizeof seconds);
    setsockopt(socket, IPPROTO_TCP, TCP_KEEPINTVL, &seconds, sizeof seconds);
}

// Waits for a non-blocking connect; false on failure or time-out. `wake` is readable once the
// context has ended.
bool awaitConnect(int socket, int wake, Clock::time_point deadline) {
    while (true) {
        // The time left is worked out again on every round, so neither a signal nor the 60-second
        // cap on one poll extends the deadline.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        pollfd watched[2] = {{socket, POLLOUT, 0}, {wake, POLLIN, 0}};
        const int ready = poll(watched, 2, static_cast<int>(std::min<long long>(left, 60'000)));
        if (ready < 0 && errno != EINTR) return false;
        // Checked before the socket, so an ended context wins even when the connection completes
        // in the same poll.
        if (watched[1].revents != 0) return false;
        if (watched[0].revents != 0) {
            // A socket becomes writable after a failed connect as well; only SO_ERROR tells the
            // two apart.
            int error = 0;
            socklen_t length = sizeof error;
            getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &length);
            return error == 0;
        }
    }
}

int connectTo(const addrinfo& address, int wake, Clock::time_point deadline) {
    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (socket < 0) return -1;
    // EINPROGRESS is the normal answer of a non-blocking connect; awaitConnect finds out how it
    // ended.
    const bool started = ::connect(socket, address.ai_addr, address.ai_addrlen) == 0 || errno == EINPROGRESS;
    if (!started || !awaitConnect(socket, wake, deadline)) {
        ::close(socket);
        return -1;
    }
    // The copy loops expect blocking calls: in non-blocking mode an empty receive buffer would
    // look like the end of the stream.
    fcntl(socket, F_SETFL, fcntl(socket, F_GETFL) & ~O_NONBLOCK);
    return socket;
}

// An orderly end, a receive error and a failed send all end the copy alike; the caller decides
// what to shut down.
void copyUntilEnd(int from, int to) {
    auto buffer = std::make_unique<char[]>(kCopyBuffer);
    while (true) {
        const ssize_t received = recv(from, buffer.get(), kCopyBuffer, 0);
        if (received < 0 && errno == EINTR) continue;
        if (received <= 0) return;
        if (!SendAll(to, std::string_view(buffer.get(), static_cast<std::size_t>(received)))) return;
    }
}

}  // namespace

bool SendAll(int socket, std::string_view bytes) {
    while (!bytes.empty()) {
        // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a vanished peer
        // into an error instead of a SIGPIPE that would end the process.
        const ssize_t sent = send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

int DialIPv4(const Context& context, const std::string& hostPort, Clock::duration timeout,
             Clock::duration keepAlive) {
    // One deadline covers all connection attempts, and the look-up time counts against it: with 10
    // seconds and a look-up of 3, the addresses share the remaining 7.
    const auto deadline = Clock::now() + timeout;
    const auto split = SplitHostPort(hostPort);
    if (!split) throw Error("dial " + hostPort + ": invalid address");
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (const int failure = getaddrinfo(MappedIPv4(split->host).value_or(split->host).c_str(),
                                        split->port.c_str(), &hints, &found)) {
        throw Error("dial " + hostPort + ": " + gai_strerror(failure));
    }
    std::unique_ptr<addrinfo, AddressListFree> addresses(found);

    // Gives poll a descriptor to watch for the end of the context. It is never read, so once
    // written it stays readable for later attempts too.
    const int wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake < 0) throw Error("dial " + hostPort + ": " + std::strerror(errno));
    auto registration = context.OnDone([wake] {
        const std::uint64_t one = 1;
        [[maybe_unused]] auto written = write(wake, &one, sizeof one);
    });
    int socket = -1;
    for (const addrinfo* address = addresses.get(); address != nullptr && socket < 0;
         address = address->ai_next) {
        if (context.Done()) break;
        socket = connectTo(*address, wake, deadline);
    }
    // The callback must be gone before wake is closed, or it could write to a descriptor number
    // already in use elsewhere.
    registration.Reset();
    ::close(wake);
    // The context may end just after a connection succeeds. Checking it before the socket closes
    // that connection and reports the cancellation rather than a failed dial.
    if (context.Done()) {
        if (socket >= 0) ::close(socket);
        context.Throw();
    }
    if (socket < 0) throw Error("dial " + hostPort + ": no IPv4 connection");
    setKeepAlive(socket, keepAlive);
    const int on = 1;
    setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return socket;
}

// Returns only when both directions have ended. The bytes in `alreadyRead` came from the client
// before the tunnel began and must reach the origin ahead of anything read later.
void RunTunnel(int client, int origin, std::string_view alreadyRead) {
    const std::string early(alreadyRead);
    std::thread upstream([client, origin, early] {
        if (SendAll(origin, early)) copyUntilEnd(client, origin);
        // Closes only the sending half: the origin sees that the client has finished and can still
        // send the rest of its answer.
        shutdown(origin, SHUT_WR);
    });
    copyUntilEnd(origin, client);
    // Once the origin has ended, the other thread may still be blocked reading from the client or
    // sending to the origin. Shutting down both sockets wakes it; without that the join could wait
    // forever.
    shutdown(client, SHUT_RDWR);
    shutdown(origin, SHUT_RDWR);
    upstream.join();
}

}  // namespace vornex
