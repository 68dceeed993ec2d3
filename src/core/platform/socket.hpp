#pragma once
// The socket calls of the program's own servers that Boost.Asio does not already cover for them:
// blocking sockets served by one thread at a time, waits with deadlines, wake-ups and pollers.
// Error numbers are the system's (errno, or WSAGetLastError on Windows): the values Asio's error
// codes compare with.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vornex::platform {

// A socket. Windows' SOCKET is a kernel handle, and those are documented to fit in 32 bits.
using Socket = int;
inline constexpr Socket kNoSocket = -1;

// The error number of this thread's last failed socket call.
int LastSocketError();
bool WouldBlock(int error);

// A socket of the given kind, never inherited by programs the process starts.
Socket OpenSocket(int family, int type, int protocol);
// A listening socket on 127.0.0.1, on a port the system picks; non-blocking, never inherited.
// kNoSocket on failure, with `failedStep` naming the call and LastSocketError() its reason.
Socket ListenOnLoopback(std::uint16_t& port, const char*& failedStep);

enum class AcceptError { None, Interrupted, NoneWaiting, OutOfDescriptors, Other };
// One waiting connection as a blocking socket, never inherited; kNoSocket and why when none.
Socket Accept(Socket listener, AcceptError& error);
// True when the peer's address is a loopback one (127.0.0.0/8, ::1, IPv4-mapped 127.x).
bool PeerIsLoopback(Socket socket);

void SetNoDelay(Socket socket);
void SetKeepAlive(Socket socket, std::chrono::seconds idle);
enum class Stop { Reading, Writing, Both };
// Stopping reading also wakes a thread blocked reading or waiting on the socket.
bool Shutdown(Socket socket, Stop what);
void Close(Socket socket);

// Blocking, retried when interrupted: bytes received, 0 at the end, -1 on error.
std::ptrdiff_t Receive(Socket socket, void* into, std::size_t size);
// A blocking Receive on `socket` gives up after `timeout` (zero: never), failing with
// WouldBlock(LastSocketError()). False where the system cannot: wait with WaitReadable instead.
bool SetReceiveTimeout(Socket socket, std::chrono::microseconds timeout);
// What is already there, without waiting: -1 with WouldBlock(LastSocketError()) when nothing is.
std::ptrdiff_t ReceiveNow(Socket socket, void* into, std::size_t size);
// Blocking, retried when interrupted, never raising SIGPIPE: bytes sent, -1 on error.
std::ptrdiff_t Send(Socket socket, const void* bytes, std::size_t size);
// As much as fits at once, without waiting.
std::ptrdiff_t SendNow(Socket socket, const void* bytes, std::size_t size);
struct Bytes {
    const void* data;
    std::size_t size;
};
inline constexpr std::size_t kMaxGathered = 64;
// Up to kMaxGathered pieces in one write.
std::ptrdiff_t SendGathered(Socket socket, const Bytes* parts, std::size_t count);

// Waits until one of `sockets` (8 at most) can be read or has ended, for `timeoutMs` at most (-1: no
// limit).
// Sets `ready` for those; answers how many, 0 on time-out or interruption, -1 on error.
int WaitReadable(const Socket* sockets, bool* ready, std::size_t count, int timeoutMs);
int WaitReadable(Socket socket, int timeoutMs);

// Made readable by Wake, once and for good, so that a wait on it and on sockets ends.
class Waker {
public:
    Waker();  // throws std::system_error
    ~Waker();
    Waker(const Waker&) = delete;
    Waker& operator=(const Waker&) = delete;
    Socket Handle() const { return read_; }
    void Wake() const;

private:
    Socket read_ = kNoSocket;
    Socket write_ = kNoSocket;
};

// Watches many sockets: readable ones, or only their peers hanging up. Several threads may wait at
// once on one poller.
class Poller {
public:
    // ReadableOnce is told to one waiting thread only, then not again until Rearm.
    enum class Event { Readable, PeerGone, ReadableOnce };
    Poller();  // throws std::system_error
    ~Poller();
    Poller(const Poller&) = delete;
    Poller& operator=(const Poller&) = delete;

    // PeerGone is told once per socket; more bytes from the peer never wake the wait.
    // Any thread; a wait in progress sees it.
    bool Add(Socket socket, std::uint64_t key, Event event);
    // Watches a told ReadableOnce socket again; any thread.
    bool Rearm(Socket socket, std::uint64_t key);
    // Before the socket is closed; any thread. Once it returns, no wait watches the socket.
    void Remove(Socket socket);
    // Keys of sockets ready, at most `capacity`; waits `timeoutMs` at most (-1: no limit).
    int Wait(std::uint64_t* keys, int capacity, int timeoutMs);

private:
    struct State;
    std::unique_ptr<State> state_;
};

struct IPv4Endpoint {
    std::uint32_t address;  // network byte order
    std::uint16_t port;     // host byte order
};
// IPv4 addresses of `host` for TCP; empty with `failure` set when the name does not resolve.
std::vector<IPv4Endpoint> ResolveIPv4(const std::string& host, const std::string& port, std::string& failure);
// A blocking TCP socket connected to `endpoint`; kNoSocket on failure, at `deadline`, or once
// `wake` is readable.
Socket ConnectIPv4(const IPv4Endpoint& endpoint, const Waker& wake,
                   std::chrono::steady_clock::time_point deadline);

// IPv6 text of an IPv4-mapped address ("::ffff:1.2.3.4") as IPv4 text; empty otherwise.
std::string MappedIPv4Text(const std::string& host);
bool IsIPv4Text(const std::string& host);
// An IPv6 address that is not IPv4-mapped.
bool IsPlainIPv6Text(const std::string& host);

}  // namespace vornex::platform
