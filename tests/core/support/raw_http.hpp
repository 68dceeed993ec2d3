#pragma once
// A deliberately plain HTTP/1.1 client over a loopback socket, so tests send exactly the bytes
// they mean (odd hosts, missing headers, oversized bodies) and read exactly what came back.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace vornex::testing {

struct RawResponse {
    int status = 0;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    static bool sameName(const std::string& a, const std::string& b) {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (std::tolower(static_cast<unsigned char>(a[i])) !=
                std::tolower(static_cast<unsigned char>(b[i])))
                return false;
        return true;
    }
    std::string header(const std::string& name) const {
        for (const auto& [key, value] : headers)
            if (sameName(key, name)) return value;
        return "";
    }
    int count(const std::string& name) const {
        int n = 0;
        for (const auto& entry : headers) n += sameName(entry.first, name);
        return n;
    }
};

class RawConnection {
public:
    explicit RawConnection(int port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // A hung server fails the test instead of hanging it.
        timeval timeout{.tv_sec = 20, .tv_usec = 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            throw std::runtime_error("connect failed");
    }
    ~RawConnection() { close(); }
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    void send(std::string_view bytes) {
        while (!bytes.empty()) {
            ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n <= 0) throw std::runtime_error("send failed");
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
    }
    // Everything until the server closes.
    std::string readAll() {
        std::string out;
        char chunk[65536];
        while (true) {
            ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
            if (n <= 0) break;
            out.append(chunk, static_cast<std::size_t>(n));
        }
        return out;
    }
    // True when the server closed the connection (or reset it); false on data or time-out.
    bool closedByPeer() {
        char byte;
        ssize_t n = ::recv(fd_, &byte, 1, 0);
        return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
    }
    void close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

inline std::string decodeChunked(std::string_view body) {
    std::string out;
    while (true) {
        std::size_t lineEnd = body.find("\r\n");
        if (lineEnd == std::string_view::npos) return out;
        std::size_t size = std::stoul(std::string(body.substr(0, lineEnd)), nullptr, 16);
        if (size == 0) return out;
        out.append(body.substr(lineEnd + 2, size));
        body.remove_prefix(lineEnd + 2 + size + 2);
    }
}

inline RawResponse ParseResponse(const std::string& raw) {
    RawResponse response;
    std::size_t headerEnd = raw.find("\r\n\r\n");
    if (raw.size() < 12 || headerEnd == std::string::npos) return response;
    response.status = std::stoi(raw.substr(9, 3));
    std::size_t line = raw.find("\r\n") + 2;
    while (line < headerEnd) {
        std::size_t end = raw.find("\r\n", line);
        std::string field = raw.substr(line, end - line);
        std::size_t colon = field.find(':');
        std::string value = field.substr(colon + 1);
        while (!value.empty() && value.front() == ' ') value.erase(0, 1);
        response.headers.emplace_back(field.substr(0, colon), value);
        line = end + 2;
    }
    response.body = raw.substr(headerEnd + 4);
    if (response.header("Transfer-Encoding") == "chunked") response.body = decodeChunked(response.body);
    return response;
}

// One request on its own connection, closed after the answer.
inline RawResponse Exchange(int port, const std::string& request) {
    RawConnection connection(port);
    connection.send(request);
    return ParseResponse(connection.readAll());
}

}  // namespace vornex::testing
