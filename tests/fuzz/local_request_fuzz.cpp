// libFuzzer target for the local server's request reading, through a real loopback connection: any
// bytes sent (a head, a body, several pipelined requests) get well-formed answers or a closed
// connection, never a crash, a hang or a leak. The handler reads what the page's requests carry.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "core/net/http_listener.hpp"

using namespace vornex;

namespace {

void handle(LocalRequest& request, ResponseWriter& response) {
    std::string echo = request.method + " " + request.path + " " + request.header("Host");
    echo += request.queryValue("launch").value_or("-");
    echo += request.cookie("vornex_local").value_or("-");
    try {
        echo += request.readBody(4096);
    } catch (const RequestTooLarge&) {
        return TooLarge(response);
    } catch (const Error&) {
        return BadRequest(response);
    }
    response.setHeader("X-Echo", echo);  // refused when it holds CR, LF or NUL
    response.write(echo);
}

HttpListener& listener() {
    static HttpListener* const server = [] {
        HttpListener::Limits limits;
        limits.headerTimeout = std::chrono::milliseconds(300);
        limits.idleTimeout = std::chrono::milliseconds(300);
        limits.bodyTimeout = std::chrono::milliseconds(300);
        auto* started = new HttpListener(limits);
        started->start(handle);
        return started;
    }();
    return *server;
}

int connectTo(const std::string& address) {
    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(std::stoi(address.substr(address.find(':') + 1))));
    inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    if (::connect(socket, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) std::abort();
    timeval wait{.tv_sec = 5, .tv_usec = 0};
    ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    return socket;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const int socket = connectTo(listener().address());
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    while (!bytes.empty()) {
        const ssize_t sent = ::send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent <= 0) break;  // the server may close early, on a bad head
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    ::shutdown(socket, SHUT_WR);
    std::string answer;
    char buffer[16384];
    while (true) {
        const ssize_t received = ::recv(socket, buffer, sizeof buffer, 0);
        if (received < 0 && errno == EAGAIN) std::abort();  // the server neither answered nor closed
        if (received <= 0) break;
        answer.append(buffer, static_cast<std::size_t>(received));
    }
    ::close(socket);
    if (!answer.empty() && !answer.starts_with("HTTP/1.")) std::abort();
    return 0;
}
