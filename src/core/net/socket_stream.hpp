#pragma once
// A connected socket as a synchronous Beast stream, for the servers that give each connection its
// own thread (the loopback listener, the forwarding proxy). Included by .cpp files only.

#include <sys/socket.h>
#include <sys/time.h>
#include <sys/uio.h>

#include <algorithm>
#include <boost/asio/buffer.hpp>
#include <boost/asio/error.hpp>
#include <boost/system/error_code.hpp>
#include <boost/system/system_error.hpp>
#include <cerrno>
#include <chrono>
#include <optional>

#include "core/base/context.hpp"

namespace vornex {

// Reads give up at the deadline, which is how the header, idle and body time-outs are kept without
// an event loop; writes never raise SIGPIPE. Only the connection's own thread uses it.
class SocketStream {
public:
    explicit SocketStream(int socket) : socket_(socket) {}
    int Socket() const { return socket_; }
    void SetDeadline(std::optional<Clock::time_point> deadline) { deadline_ = deadline; }

    template <class MutableBuffers>
    std::size_t read_some(const MutableBuffers& buffers, boost::system::error_code& ec) {
        ec = {};
        for (auto it = boost::asio::buffer_sequence_begin(buffers);
             it != boost::asio::buffer_sequence_end(buffers); ++it) {
            const boost::asio::mutable_buffer buffer = *it;
            if (buffer.size() == 0) continue;
            ssize_t received;
            do {
                if (!applyTimeout(ec)) return 0;
                received = recv(socket_, buffer.data(), buffer.size(), 0);
            } while (received < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK));
            if (received == 0) ec = boost::asio::error::eof;
            if (received < 0) ec.assign(errno, boost::system::system_category());
            return received > 0 ? static_cast<std::size_t>(received) : 0;
        }
        return 0;
    }

    template <class MutableBuffers>
    std::size_t read_some(const MutableBuffers& buffers) {
        boost::system::error_code ec;
        const std::size_t received = read_some(buffers, ec);
        if (ec) throw boost::system::system_error(ec);
        return received;
    }

    template <class ConstBuffers>
    std::size_t write_some(const ConstBuffers& buffers, boost::system::error_code& ec) {
        ec = {};
        iovec parts[64];
        std::size_t count = 0;
        for (auto it = boost::asio::buffer_sequence_begin(buffers);
             it != boost::asio::buffer_sequence_end(buffers) && count < 64; ++it) {
            const boost::asio::const_buffer buffer = *it;
            if (buffer.size() > 0) parts[count++] = {const_cast<void*>(buffer.data()), buffer.size()};
        }
        if (count == 0) return 0;
        msghdr message{};
        message.msg_iov = parts;
        message.msg_iovlen = count;
        ssize_t sent;
        do {
            sent = sendmsg(socket_, &message, MSG_NOSIGNAL);
        } while (sent < 0 && errno == EINTR);
        if (sent < 0) {
            ec.assign(errno, boost::system::system_category());
            return 0;
        }
        return static_cast<std::size_t>(sent);
    }

    template <class ConstBuffers>
    std::size_t write_some(const ConstBuffers& buffers) {
        boost::system::error_code ec;
        const std::size_t sent = write_some(buffers, ec);
        if (ec) throw boost::system::system_error(ec);
        return sent;
    }

private:
    // The time left before the deadline as the socket's own receive time-out, so that a read waits
    // in the one call that receives (a poll before each read doubled the system calls of every
    // request). Set again only when it is more than 20 ms off: a kept-alive connection's idle wait
    // keeps the same one from request to request.
    bool applyTimeout(boost::system::error_code& ec) {
        constexpr auto kSlack = std::chrono::milliseconds(20);
        std::chrono::microseconds wanted{0};  // 0: no time-out
        if (deadline_) {
            const auto left = std::chrono::ceil<std::chrono::microseconds>(*deadline_ - Clock::now());
            if (left <= std::chrono::microseconds(0)) {
                ec = boost::asio::error::timed_out;
                return false;
            }
            wanted = left;
        }
        const bool fits = applied_ == wanted || (wanted.count() > 0 && applied_.count() > 0 &&
                                                 std::chrono::abs(wanted - applied_) < kSlack);
        if (fits) return true;
        timeval value{static_cast<time_t>(wanted.count() / 1'000'000),
                      static_cast<suseconds_t>(wanted.count() % 1'000'000)};
        if (setsockopt(socket_, SOL_SOCKET, SO_RCVTIMEO, &value, sizeof value) != 0) {
            ec.assign(errno, boost::system::system_category());
            return false;
        }
        applied_ = wanted;
        return true;
    }

    int socket_;
    std::optional<Clock::time_point> deadline_;
    std::chrono::microseconds applied_{0};  // the socket's receive time-out; 0: none
};

}  // namespace vornex
