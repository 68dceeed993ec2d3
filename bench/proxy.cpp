// Throughput of a large download from a loopback origin through the IPv4 forwarding proxy, beside
// the same download straight from the origin with the same client (libcurl).
//
//   proxy [BYTES [RUNS]]   BYTES per download (default 1 GiB), RUNS per side (default 3), alternating
//
// Prints each run, then "direct: <MB/s> MB/s", "proxy: <MB/s> MB/s" (median runs, 1 MB = 10^6
// bytes) and "ratio: <proxy / direct>"; bench/run.sh reads the labelled lines.

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <list>
#include <string>
#include <thread>
#include <vector>

#include "core/net/ipv4_proxy.hpp"

namespace {

constexpr std::uint64_t defaultBytes = 1ULL << 30;
constexpr int defaultRuns = 3;

// Answers every GET with `bytes` bytes and a Content-Length, written from one repeated block.
class Origin {
public:
    explicit Origin(std::uint64_t bytes) : bytes_(bytes), block_(1 << 20, 'v') {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // The port stays zero, so the kernel picks a free one at bind; getsockname then fills it
        // in for Url().
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof local;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
            ::listen(listener_, 16) != 0) {
            std::perror("origin");
            std::exit(1);
        }
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&local), &length);
        port_ = ntohs(local.sin_port);
        // The thread starts last, once the socket listens and every member it uses is set.
        acceptor_ = std::thread([this] { acceptLoop(); });
    }
    // The order matters: shutting the listener down makes the blocked accept4 fail, which ends the
    // acceptor, and only then is the connection list final and can be joined. Each serving thread
    // ends when its peer closes the connection, so clients must have finished before this runs.
    ~Origin() {
        ::shutdown(listener_, SHUT_RDWR);
        acceptor_.join();
        for (auto& thread : connections_) thread.join();
        ::close(listener_);
    }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/stream"; }

private:
    void acceptLoop() {
        while (true) {
            const int socket = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (socket < 0) return;
            connections_.emplace_back([this, socket] { serve(socket); });
        }
    }

    // Serves one connection until the peer closes it or a send fails, answering request after
    // request on the same socket. The path and the method are not looked at.
    void serve(int socket) {
        std::string request;
        char buffer[4096];
        while (true) {
            // Skips the receive when a whole request head is already held from an earlier read.
            while (request.find("\r\n\r\n") == std::string::npos) {
                const ssize_t received = ::recv(socket, buffer, sizeof buffer, 0);
                if (received <= 0) return closeSocket(socket);
                request.append(buffer, static_cast<std::size_t>(received));
            }
            // Drops only the answered head; bytes after its blank line may begin the next request.
            request.erase(0, request.find("\r\n\r\n") + 4);
            const std::string head =
                "HTTP/1.1 200 OK\r\nContent-Type: video/mp2t\r\nContent-Length: " + std::to_string(bytes_) +
                "\r\n\r\n";
            if (!sendAll(socket, head.data(), head.size())) return closeSocket(socket);
            // With 2.5 MiB to send, the pieces are 1 MiB, 1 MiB and 0.5 MiB; the default 1 GiB
            // takes 1024 full blocks.
            for (std::uint64_t left = bytes_; left > 0;) {
                const std::size_t piece =
                    static_cast<std::size_t>(std::min<std::uint64_t>(left, block_.size()));
                if (!sendAll(socket, block_.data(), piece)) return closeSocket(socket);
                left -= piece;
            }
        }
    }

    static bool sendAll(int socket, const char* data, std::size_t size) {
        while (size > 0) {
            // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a closed
            // peer into an error return instead of a SIGPIPE that would end the whole benchmark.
            const ssize_t sent = ::send(socket, data, size, MSG_NOSIGNAL);
            if (sent <= 0) return false;
            data += sent;
            size -= static_cast<std::size_t>(sent);
        }
        return true;
    }

    static void closeSocket(int socket) { ::close(socket); }

    // Size and block never change after construction, so the serving threads read them without a
    // lock.
    std::uint64_t bytes_;
    std::string block_;
    int listener_ = -1;
    int port_ = 0;
    std::thread acceptor_;
    // Filled by the acceptor thread alone and read by the destructor after joining it, so no mutex
    // is needed. Finished threads stay here until then.
    std::list<std::thread> connections_;
};

// libcurl's write callback: it counts the bytes and drops them. Returning anything but the full
// size would make libcurl abort the transfer.
std::size_t discard(char*, std::size_t size, std::size_t count, void* received) {
    *static_cast<std::uint64_t*>(received) += size * count;
    return size * count;
}

// CPU seconds used so far by the whole process (origin, proxy and client).
double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& time) {
        return static_cast<double>(time.tv_sec) + time.tv_usec / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Both values stay zero for a failed download.
struct Measure {
    double rate = 0;  // MB/s
    double cpu = 0;   // CPU seconds per GB
};

// One download's rate and cost; a zero rate when it failed or came short.
Measure download(const std::string& url, const std::string& proxy, std::uint64_t expected) {
    CURL* easy = curl_easy_init();
    std::uint64_t received = 0;
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_PROXY, proxy.c_str());  // "" means none
    curl_easy_setopt(easy, CURLOPT_NOPROXY, proxy.empty() ? "*" : "");
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, discard);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &received);
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, 128L * 1024);
    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = cpuSeconds();
    const CURLcode result = curl_easy_perform(easy);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double cpu = cpuSeconds() - cpuStart;
    // Closes the connection too, which lets the origin's serving thread see its end. A new handle
    // per download means connection setup is part of each timing.
    curl_easy_cleanup(easy);
    if (result != CURLE_OK || received != expected) {
        std::fprintf(stderr, "download failed: %s, %llu of %llu bytes\n", curl_easy_strerror(result),
                     static_cast<unsigned long long>(received), static_cast<unsigned long long>(expected));
        return {};
    }
    // For example, 1 GiB (1073.7 MB) in 0.5 s with 0.43 CPU seconds gives about 2147 MB/s and 0.40
    // s per GB.
    return {static_cast<double>(received) / 1e6 / seconds, cpu / (static_cast<double>(received) / 1e9)};
}

// Takes a copy so the caller's order is kept. The list must not be empty; an even count gives the
// upper of the two middle values.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const std::uint64_t bytes = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : defaultBytes;
    // At least one run, so the medians have a value; atoi gives 0 for text that is no number,
    // which becomes 1.
    const int runs = std::max(1, argc > 2 ? std::atoi(argv[2]) : defaultRuns);
    // Called before the origin starts its threads, since global setup is not guaranteed
    // thread-safe in every libcurl build.
    curl_global_init(CURL_GLOBAL_DEFAULT);
    Origin origin(bytes);
    const auto proxy = vornex::NewIPv4Proxy();

    std::vector<double> direct, proxied, directCpu, proxiedCpu;
    // Both sides run in each round, so a slow spell on the machine tends to touch both rather than
    // one.
    for (int run = 0; run < runs; ++run) {
        const Measure straight = download(origin.Url(), "", bytes);
        const Measure through = download(origin.Url(), proxy->URL(), bytes);
        direct.push_back(straight.rate);
        directCpu.push_back(straight.cpu);
        proxied.push_back(through.rate);
        proxiedCpu.push_back(through.cpu);
        std::printf("run %d: direct %.1f MB/s (%.2f CPU s/GB), proxy %.1f MB/s (%.2f CPU s/GB)\n", run + 1,
                    straight.rate, straight.cpu, through.rate, through.cpu);
        // Shows each run as it ends even when the output goes to a pipe, where stdout is
        // block-buffered.
        std::fflush(stdout);
    }
    proxy->Close();
    const double directRate = median(direct);
    const double proxyRate = median(proxied);
    // Wall-clock rates swing with other load on the machine; CPU per GB does not.
    std::printf("cpu: direct %.2f s/GB, proxy %.2f s/GB\n", median(directCpu), median(proxiedCpu));
    std::printf("direct: %.1f MB/s\n", directRate);
    std::printf("proxy: %.1f MB/s\n", proxyRate);
    std::printf("ratio: %.2f\n", directRate > 0 ? proxyRate / directRate : 0.0);
    // Fails when either median is zero; with three runs that takes two failed downloads on the
    // same side.
    return directRate > 0 && proxyRate > 0 ? 0 : 1;
}
