#pragma once
// A deliberately plain HTTP/1.1 over loopback sockets, so tests send exactly the bytes they mean
// (odd hosts, missing headers, oversized bodies) and read exactly what came back. The origin server
// of the transport tests (core/net/loopback_origin.hpp) reads requests with the same pieces.

#include <cctype>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/support/test_sockets.hpp"

namespace vornex::testing {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

inline bool SameHeaderName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

// Lookups by name, in any case, for requests and answers alike.
struct HeaderFields {
    HeaderList headers;  // in arrival order

    // The first value, or "".
    std::string header(std::string_view name) const {
        for (const auto& [key, value] : headers)
            if (SameHeaderName(key, name)) return value;
        return "";
    }
    int count(std::string_view name) const {
        int n = 0;
        for (const auto& entry : headers) n += SameHeaderName(entry.first, name);
        return n;
    }
    bool has(std::string_view name) const { return count(name) > 0; }
};

// The header fields of a head (start line first, blank line last); lines without a colon are not
// fields.
inline HeaderList ParseHeaderLines(std::string_view head) {
    HeaderList fields;
    std::size_t line = head.find("\r\n");
    while (line != std::string_view::npos) {
        line += 2;
        const std::size_t end = head.find("\r\n", line);
        const std::string_view field = head.substr(line, end == std::string_view::npos ? end : end - line);
        line = end;
        const std::size_t colon = field.find(':');
        if (colon == std::string_view::npos) continue;
        std::string_view value = field.substr(colon + 1);
        while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
        fields.emplace_back(field.substr(0, colon), value);
    }
    return fields;
}

// Buffered reads and whole writes on a socket owned elsewhere. Without a socket (-1) it reads the
// bytes it was given and nothing more.
class ByteStream {
public:
    explicit ByteStream(int socket, std::string bytes = {}) : socket_(socket), buffer_(std::move(bytes)) {}

    bool Send(std::string_view bytes) {
        while (!bytes.empty()) {
            const std::ptrdiff_t sent = platform::Send(socket_, bytes.data(), bytes.size());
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
        return take(at + marker.size());
    }
    // `size` bytes, or fewer when the connection ends first.
    std::string ReadExactly(std::size_t size) {
        while (buffer_.size() < size) {
            if (!fill()) break;
        }
        return take(size);
    }
    // What is buffered, else what arrives next; empty once the connection has ended.
    std::string ReadSome() {
        if (buffer_.empty()) fill();
        return take(buffer_.size());
    }
    // Everything until the peer closes (or the receive time-out).
    std::string ReadAll() {
        while (fill()) {
        }
        return take(buffer_.size());
    }
    // Reads and drops until the peer closes.
    void DiscardAll() {
        while (fill()) buffer_.clear();
        buffer_.clear();
    }
    // True when the peer closed or reset the connection, false on data or time-out.
    bool ClosedByPeer() {
        if (!buffer_.empty()) return false;
        char byte;
        const std::ptrdiff_t received = platform::Receive(socket_, &byte, 1);
        if (received == 1) buffer_.push_back(byte);
        return received == 0 || (received < 0 && !timedOut(platform::LastSocketError()));
    }

protected:
    int socket_;

private:
    // A receive time-out: EAGAIN here, WSAETIMEDOUT on Windows.
    static bool timedOut(int error) {
#ifdef _WIN32
        return error == WSAETIMEDOUT;
#else
        return platform::WouldBlock(error);
#endif
    }
    bool fill() {
        if (socket_ < 0) return false;
        char chunk[65536];
        const std::ptrdiff_t received = platform::Receive(socket_, chunk, sizeof chunk);
        if (received <= 0) return false;
        buffer_.append(chunk, static_cast<std::size_t>(received));
        return true;
    }
    std::string take(std::size_t size) {
        std::string bytes = buffer_.substr(0, size);
        buffer_.erase(0, bytes.size());
        return bytes;
    }

    std::string buffer_;
};

// A chunked body: the data goes to `body`, the bytes as received (framing included) to `raw`.
// False when the stream ends before the last chunk.
inline bool ReadChunkedBody(ByteStream& stream, std::string& body, std::string* raw = nullptr) {
    while (true) {
        const std::string sizeLine = stream.ReadThrough("\r\n");
        if (sizeLine.empty()) return false;
        const std::size_t size = std::stoul(sizeLine, nullptr, 16);
        const std::string data = stream.ReadExactly(size + 2);
        if (raw != nullptr) *raw += sizeLine + data;
        body += data.substr(0, size);
        if (data.size() < size + 2) return false;
        if (size == 0) return true;
    }
}

struct RawResponse : HeaderFields {
    int status = 0;
    std::string body;
    std::string rawBody;  // as received, chunk framing included
};

// The status line and header fields of the next answer; status 0 when no whole head came.
inline RawResponse ReadResponseHead(ByteStream& stream) {
    RawResponse response;
    const std::string head = stream.ReadThrough("\r\n\r\n");
    if (head.size() < 12) return response;
    response.status = std::stoi(head.substr(9, 3));
    response.headers = ParseHeaderLines(head);
    return response;
}

// A whole answer already received: the body is the rest, unchunked, whatever Content-Length says.
inline RawResponse ParseResponse(std::string raw) {
    ByteStream stream(-1, std::move(raw));
    RawResponse response = ReadResponseHead(stream);
    if (response.status == 0) return response;
    if (response.header("Transfer-Encoding") == "chunked") {
        ReadChunkedBody(stream, response.body, &response.rawBody);
    } else {
        response.body = response.rawBody = stream.ReadAll();
    }
    return response;
}

// A client socket to 127.0.0.1:`port`; a hung server fails the test instead of hanging it.
class RawConnection : public ByteStream {
public:
    explicit RawConnection(int port, int receiveTimeoutSeconds = 20)
        : ByteStream(platform::OpenSocket(AF_INET, SOCK_STREAM, 0)) {
        SetReceiveTimeout(socket_, receiveTimeoutSeconds);
        sockaddr_in remote{};
        remote.sin_family = AF_INET;
        remote.sin_port = htons(static_cast<std::uint16_t>(port));
        remote.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(socket_, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0) {
            Close();
            throw std::runtime_error("cannot connect to port " + std::to_string(port));
        }
    }
    ~RawConnection() { Close(); }
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    void Close() {
        if (socket_ >= 0) platform::Close(socket_);
        socket_ = -1;
    }

    // Whether the server has closed this connection, without waiting or consuming anything.
    bool ClosedByServer() const { return PeerClosedNow(socket_); }

    // One answer: the head, then the body by Content-Length, chunks, or the end of the connection.
    RawResponse ReadAnswer(bool headOnly = false) {
        RawResponse answer = ReadResponseHead(*this);
        if (answer.status == 0 || headOnly) return answer;
        if (answer.header("Transfer-Encoding") == "chunked") {
            ReadChunkedBody(*this, answer.body, &answer.rawBody);
        } else if (answer.has("Content-Length")) {
            answer.body = answer.rawBody = ReadExactly(std::stoul(answer.header("Content-Length")));
        } else {
            answer.body = answer.rawBody = ReadAll();
        }
        return answer;
    }
};

// One request on its own connection, closed after the answer.
inline RawResponse Exchange(int port, const std::string& request) {
    RawConnection connection(port);
    if (!connection.Send(request)) throw std::runtime_error("send failed");
    return ParseResponse(connection.ReadAll());
}

}  // namespace vornex::testing
