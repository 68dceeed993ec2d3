/*
 * Opens the origin connection of a tunnel and moves bytes through it. DialIPv4 tries the resolved
 * addresses in turn until one connects, and RunTunnel then copies each direction on its own thread
 * with blocking calls. Shutting the sockets down is what ends a copy that is still waiting.
 */
#include "core/net/proxy_tunnel.hpp"

#include <memory>
#include <optional>
#include <system_error>
#include <thread>

#include "core/base/errors.hpp"
#include "core/net/proxy_rules.hpp"
#include "core/net/url.hpp"
#include "core/platform/socket.hpp"

namespace vornex {

namespace {

constexpr std::size_t kCopyBuffer = 32 * 1024;

void copyUntilEnd(int from, int to) {
    auto buffer = std::make_unique<char[]>(kCopyBuffer);
    while (true) {
        const std::ptrdiff_t received = platform::Receive(from, buffer.get(), kCopyBuffer);
        // Zero is the peer's orderly end and a negative value a failure; both end this direction.
        if (received <= 0) return;
        if (!SendAll(to, std::string_view(buffer.get(), static_cast<std::size_t>(received)))) return;
    }
}

}  // namespace

bool SendAll(int socket, std::string_view bytes) {
    while (!bytes.empty()) {
        const std::ptrdiff_t sent = platform::Send(socket, bytes.data(), bytes.size());
        if (sent <= 0) return false;
        // A send may accept only part of the bytes, so the loop continues with the rest.
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

int DialIPv4(const Context& context, const std::string& hostPort, Clock::duration timeout,
             Clock::duration keepAlive) {
    // Fixed before the name look-up and shared by all addresses, so many addresses do not multiply
    // the time-out.
    const auto deadline = Clock::now() + timeout;
    const auto split = SplitHostPort(hostPort);
    if (!split) throw Error("dial " + hostPort + ": invalid address");
    std::string failure;
    const std::vector<platform::IPv4Endpoint> addresses =
        platform::ResolveIPv4(MappedIPv4(split->host).value_or(split->host), split->port, failure);
    if (addresses.empty()) throw Error("dial " + hostPort + ": " + failure);

    std::optional<platform::Waker> wake;
    try {
        wake.emplace();
    } catch (const std::system_error& error) {
        throw Error("dial " + hostPort + ": " + error.code().message());
    }
    // Lets the end of the context interrupt a connection attempt in progress.
    auto registration = context.OnDone([&wake] { wake->Wake(); });
    int socket = platform::kNoSocket;
    for (const platform::IPv4Endpoint& address : addresses) {
        if (context.Done() || socket != platform::kNoSocket) break;
        socket = platform::ConnectIPv4(address, *wake, deadline);
    }
    // The callback refers to wake, so it must be unregistered before wake is destroyed.
    registration.Reset();
    wake.reset();
    // Checked even after a successful connect: the context may have ended meanwhile, and the new
    // socket would then leak.
    if (context.Done()) {
        if (socket != platform::kNoSocket) platform::Close(socket);
        context.Throw();
    }
    if (socket == platform::kNoSocket) throw Error("dial " + hostPort + ": no IPv4 connection");
    platform::SetKeepAlive(socket, std::chrono::duration_cast<std::chrono::seconds>(keepAlive));
    platform::SetNoDelay(socket);
    return socket;
}

void RunTunnel(int client, int origin, std::string_view alreadyRead) {
    const std::string early(alreadyRead);
    std::thread upstream([client, origin, early] {
        if (SendAll(origin, early)) copyUntilEnd(client, origin);
        // Half-closes only, so the origin can still finish its answer after the client has stopped
        // sending.
        platform::Shutdown(origin, platform::Stop::Writing);
    });
    copyUntilEnd(origin, client);
    // Both shutdowns must precede the join: the other thread may be blocked receiving from the
    // client or sending to the origin, and the join would wait for it.
    platform::Shutdown(client, platform::Stop::Both);
    platform::Shutdown(origin, platform::Stop::Both);
    upstream.join();
}

}  // namespace vornex
