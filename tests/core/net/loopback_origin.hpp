#pragma once
// A loopback origin server for the transport and proxy tests: each connection runs a handler on its
// own thread over a raw socket, so a test decides every byte and every pause.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <functional>
#include <list>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace vornex::testing {

struct OriginRequest {
    std::string method;
    std::string target;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    static bool sameName(const std::string& a, const std::string& b) {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (std::tolower(static_cast<unsigned char>(a[i])) !=
                std::tolower(static_cast<unsigned char>(b[i])))
                return false;
        }
        return true;
    }
    std::string header(const std::string& name) const {
        for (const auto& [key, value] : headers)
            if (sameName(key, name)) return value;
        return "";
    }
    bool has(const std::string& name) const {
        for (const auto& entry : headers)
            if (sameName(entry.first, name)) return true;
        return false;
    }
};

class OriginConnection {
public:
    explicit OriginConnection(int socket) : socket_(socket) {}
    int Socket() const { return socket_; }

    // The next request (head and body, Content-Length or chunked); nothing once the peer is gone.
    std::optional<OriginRequest> Read() {
        std::size_t headEnd;
        while ((headEnd = buffer_.find("\r\n\r\n")) == std::string::npos) {
            if (!fill()) return std::nullopt;
        }
        OriginRequest request;
        const std::string head = buffer_.substr(0, headEnd);
        buffer_.erase(0, headEnd + 4);
        std::size_t lineEnd = head.find("\r\n");
        const std::string requestLine = head.substr(0, lineEnd);
        const std::size_t firstSpace = requestLine.find(' ');
        request.method = requestLine.substr(0, firstSpace);
        request.target = requestLine.substr(firstSpace + 1, requestLine.rfind(' ') - firstSpace - 1);
        while (lineEnd != std::string::npos && lineEnd < head.size()) {
            const std::size_t start = lineEnd + 2;
            lineEnd = head.find("\r\n", start);
            const std::string field =
                head.substr(start, lineEnd == std::string::npos ? std::string::npos : lineEnd - start);
            const std::size_t colon = field.find(':');
            if (colon == std::string::npos) continue;
            std::string value = field.substr(colon + 1);
            while (!value.empty() && value.front() == ' ') value.erase(0, 1);
            request.headers.emplace_back(field.substr(0, colon), value);
        }
        if (request.header("Transfer-Encoding") == "chunked") {
            if (!readChunked(request.body)) return std::nullopt;
        } else if (request.has("Content-Length")) {
            const std::size_t length = std::stoul(request.header("Content-Length"));
            while (buffer_.size() < length) {
                if (!fill()) return std::nullopt;
            }
            request.body = buffer_.substr(0, length);
            buffer_.erase(0, length);
        }
        return request;
    }

    bool Send(std::string_view bytes) {
        while (!bytes.empty()) {
            const ssize_t sent = ::send(socket_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (sent <= 0) return false;
            bytes.remove_prefix(static_cast<std::size_t>(sent));
        }
        return true;
    }

    // Returns once the peer has closed (or the origin stops).
    void WaitForClose() {
        while (fill()) buffer_.clear();
    }

private:
    bool fill() {
        char chunk[16384];
        const ssize_t received = ::recv(socket_, chunk, sizeof chunk, 0);
        if (received <= 0) return false;
        buffer_.append(chunk, static_cast<std::size_t>(received));
        return true;
    }

    bool readChunked(std::string& body) {
        while (true) {
            std::size_t lineEnd;
            while ((lineEnd = buffer_.find("\r\n")) == std::string::npos) {
                if (!fill()) return false;
            }
            const std::size_t size = std::stoul(buffer_.substr(0, lineEnd), nullptr, 16);
            while (buffer_.size() < lineEnd + 2 + size + 2) {
                if (!fill()) return false;
            }
            body.append(buffer_, lineEnd + 2, size);
            buffer_.erase(0, lineEnd + 2 + size + 2);
            if (size == 0) return true;
        }
    }

    int socket_;
    std::string buffer_;
};

class LoopbackOrigin {
public:
    using Handler = std::function<void(OriginConnection&)>;

    // Listens on `address` ("127.0.0.1" or "::1") at `port` (0: any free one). Throws when it cannot.
    explicit LoopbackOrigin(Handler handler, const std::string& address = "127.0.0.1", int port = 0)
        : handler_(std::move(handler)) {
        const bool v6 = address.find(':') != std::string::npos;
        listener_ = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_storage local{};
        socklen_t length;
        if (v6) {
            ::setsockopt(listener_, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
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
            ::close(listener_);
            throw std::runtime_error("origin cannot listen on " + address + ":" + std::to_string(port));
        }
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&local), &length);
        port_ = ntohs(v6 ? reinterpret_cast<sockaddr_in6&>(local).sin6_port
                         : reinterpret_cast<sockaddr_in&>(local).sin_port);
        host_ = v6 ? "[" + address + "]" : address;
        if (::pipe2(wake_, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        acceptor_ = std::thread([this] { acceptLoop(); });
    }

    ~LoopbackOrigin() {
        [[maybe_unused]] auto written = ::write(wake_[1], "x", 1);
        acceptor_.join();
        {
            std::lock_guard lock(mu_);
            for (const int socket : sockets_) ::shutdown(socket, SHUT_RDWR);
        }
        for (auto& thread : threads_) thread.join();
        for (const int socket : sockets_) ::close(socket);
        ::close(listener_);
        ::close(wake_[0]);
        ::close(wake_[1]);
    }

    int Port() const { return port_; }
    std::string HostPort() const { return host_ + ":" + std::to_string(port_); }
    std::string Url(const std::string& path = "/") const { return "http://" + HostPort() + path; }
    int Connections() const { return accepted_.load(); }

private:
    void acceptLoop() {
        while (true) {
            pollfd watched[2] = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
            if (::poll(watched, 2, -1) < 0) continue;
            if (watched[1].revents != 0) return;
            const int socket = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (socket < 0) continue;
            ++accepted_;
            std::lock_guard lock(mu_);
            sockets_.push_back(socket);
            threads_.emplace_back([this, socket] {
                OriginConnection connection(socket);
                handler_(connection);
                ::shutdown(socket, SHUT_RDWR);
            });
        }
    }

    Handler handler_;
    int listener_ = -1;
    int wake_[2] = {-1, -1};
    int port_ = 0;
    std::string host_;
    std::atomic<int> accepted_{0};
    std::thread acceptor_;
    std::mutex mu_;
    std::vector<int> sockets_;
    std::list<std::thread> threads_;
};

// A plain client socket for talking to a proxy byte by byte.
class LoopbackClient {
public:
    struct Answer {
        int status = 0;
        std::vector<std::pair<std::string, std::string>> headers;
        std::string body;
        std::string rawBody;  // as received, chunk framing included
        std::string header(const std::string& name) const {
            for (const auto& [key, value] : headers)
                if (OriginRequest::sameName(key, name)) return value;
            return "";
        }
        bool has(const std::string& name) const {
            for (const auto& entry : headers)
                if (OriginRequest::sameName(entry.first, name)) return true;
            return false;
        }
    };

    explicit LoopbackClient(int port, int receiveTimeoutSeconds = 20)
        : socket_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        timeval timeout{.tv_sec = receiveTimeoutSeconds, .tv_usec = 0};
        ::setsockopt(socket_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        sockaddr_in remote{};
        remote.sin_family = AF_INET;
        remote.sin_port = htons(static_cast<std::uint16_t>(port));
        remote.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(socket_, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0) {
            ::close(socket_);
            throw std::runtime_error("cannot connect to port " + std::to_string(port));
        }
    }
    ~LoopbackClient() { ::close(socket_); }
    LoopbackClient(const LoopbackClient&) = delete;
    LoopbackClient& operator=(const LoopbackClient&) = delete;

    bool Send(std::string_view bytes) {
        while (!bytes.empty()) {
            const ssize_t sent = ::send(socket_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (sent <= 0) return false;
            bytes.remove_prefix(static_cast<std::size_t>(sent));
        }
        return true;
    }

    // Everything up to and including `marker`; empty when the connection ends first.
    std::string ReadThrough(std::string_view marker) {
        std::size_t at;
        while ((at = buffer_.find(marker)) == std::string::npos) {
            if (!fill()) return "";
        }
        std::string through = buffer_.substr(0, at + marker.size());
        buffer_.erase(0, at + marker.size());
        return through;
    }

    std::string ReadExactly(std::size_t size) {
        while (buffer_.size() < size) {
            if (!fill()) break;
        }
        std::string bytes = buffer_.substr(0, size);
        buffer_.erase(0, bytes.size());
        return bytes;
    }

    std::string ReadAll() {
        while (fill()) {
        }
        return std::exchange(buffer_, std::string());
    }

    // True when the peer closed or reset the connection, false on data or time-out.
    bool ClosedByPeer() {
        if (!buffer_.empty()) return false;
        char byte;
        const ssize_t received = ::recv(socket_, &byte, 1, 0);
        if (received == 1) buffer_.push_back(byte);
        return received == 0 || (received < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
    }

    // One answer: the head, then the body by Content-Length, chunks, or the end of the connection.
    Answer ReadAnswer(bool headOnly = false) {
        Answer answer;
        const std::string head = ReadThrough("\r\n\r\n");
        if (head.size() < 12) return answer;
        answer.status = std::stoi(head.substr(9, 3));
        std::size_t line = head.find("\r\n") + 2;
        while (line + 2 < head.size()) {
            const std::size_t end = head.find("\r\n", line);
            const std::string field = head.substr(line, end - line);
            const std::size_t colon = field.find(':');
            std::string value = field.substr(colon + 1);
            while (!value.empty() && value.front() == ' ') value.erase(0, 1);
            answer.headers.emplace_back(field.substr(0, colon), value);
            line = end + 2;
        }
        if (headOnly) return answer;
        if (answer.header("Transfer-Encoding") == "chunked") {
            while (true) {
                const std::string sizeLine = ReadThrough("\r\n");
                if (sizeLine.empty()) break;
                answer.rawBody += sizeLine;
                const std::size_t size = std::stoul(sizeLine, nullptr, 16);
                const std::string data = ReadExactly(size + 2);
                answer.rawBody += data;
                answer.body += data.substr(0, size);
                if (size == 0 || data.size() < size + 2) break;
            }
        } else if (answer.has("Content-Length")) {
            answer.body = ReadExactly(std::stoul(answer.header("Content-Length")));
            answer.rawBody = answer.body;
        } else {
            answer.body = ReadAll();
            answer.rawBody = answer.body;
        }
        return answer;
    }

private:
    bool fill() {
        char chunk[65536];
        const ssize_t received = ::recv(socket_, chunk, sizeof chunk, 0);
        if (received <= 0) return false;
        buffer_.append(chunk, static_cast<std::size_t>(received));
        return true;
    }

    int socket_;
    std::string buffer_;
};

// A complete answer with a Content-Length.
inline std::string Reply(int status, const std::string& body,
                         const std::vector<std::string>& headerLines = {}) {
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
