#pragma once
// A connected socket as a synchronous Beast stream, for the servers whose connections are served by
// one thread at a time (the loopback listener's workers, the forwarding proxy's threads). Included
// by .cpp files only.

#include <algorithm>
#include <boost/asio/buffer.hpp>
#include <boost/asio/error.hpp>
#include <boost/system/error_code.hpp>
#include <boost/system/system_error.hpp>
#include <cerrno>
#include <chrono>
#include <optional>

#include "core/base/context.hpp"
#include "core/platform/socket.hpp"

namespace vornex {

// Reads give up at the deadline, which is how the header, idle and body time-outs are kept without
// an event loop; writes never raise SIGPIPE. Only the thread serving the connection uses it.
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
            std::ptrdiff_t received;
            do {
                if (!(socketTimeouts_ ? applyTimeout(ec) : waitReadable(ec))) return 0;
                received = platform::Receive(socket_, buffer.data(), buffer.size());
            } while (received < 0 && platform::WouldBlock(platform::LastSocketError()));
            if (received == 0) ec = boost::asio::error::eof;
            if (received < 0) ec.assign(platform::LastSocketError(), boost::system::system_category());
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
        platform::Bytes parts[platform::kMaxGathered];
        std::size_t count = 0;
        for (auto it = boost::asio::buffer_sequence_begin(buffers);
             it != boost::asio::buffer_sequence_end(buffers) && count < platform::kMaxGathered; ++it) {
            const boost::asio::const_buffer buffer = *it;
            if (buffer.size() > 0) parts[count++] = {buffer.data(), buffer.size()};
        }
        if (count == 0) return 0;
        const std::ptrdiff_t sent = platform::SendGathered(socket_, parts, count);
        if (sent < 0) {
            ec.assign(platform::LastSocketError(), boost::system::system_category());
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
    // in the one call that receives (a wait before each read doubled the system calls of every
    // request). Set again only when it is more than 20 ms off: a kept-alive connection's idle wait
    // keeps the same one from request to request.
    bool applyTimeout(boost::system::error_code& ec) {
        constexpr auto kSlack = std::chrono::milliseconds(20);
        std::chrono::microseconds wanted{0};  // 0: no time-out
        if (deadline_) {
            wanted = std::chrono::ceil<std::chrono::microseconds>(*deadline_ - Clock::now());
            if (wanted <= std::chrono::microseconds(0)) {
                ec = boost::asio::error::timed_out;
                return false;
            }
        }
        const bool fits = applied_ == wanted || (wanted.count() > 0 && applied_.count() > 0 &&
                                                 std::chrono::abs(wanted - applied_) < kSlack);
        if (fits) return true;
        if (!platform::SetReceiveTimeout(socket_, wanted)) {
            socketTimeouts_ = false;
            return waitReadable(ec);
        }
        applied_ = wanted;
        return true;
    }

    bool waitReadable(boost::system::error_code& ec) {
        while (true) {
            int timeout = -1;
            if (deadline_) {
                const auto left =
                    std::chrono::duration_cast<std::chrono::milliseconds>(*deadline_ - Clock::now()).count();
                if (left <= 0) {
                    ec = boost::asio::error::timed_out;
                    return false;
                }
                timeout = static_cast<int>(std::min<long long>(left, 60'000));
            }
            const int ready = platform::WaitReadable(socket_, timeout);
            if (ready > 0) return true;
            if (ready < 0) {
                ec.assign(platform::LastSocketError(), boost::system::system_category());
                return false;
            }
        }
    }

    int socket_;
    std::optional<Clock::time_point> deadline_;
    std::chrono::microseconds applied_{0};  // the socket's receive time-out; 0: none
    bool socketTimeouts_ = true;            // false where the system has none: a wait first
};

}  // namespace vornex
