#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for the hosts' tests: serves the files of one folder, with
// byte ranges so that libVLC can seek, one connection at a time per thread, "Connection: close".

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <list>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

namespace vornex::testing {

class FileServer {
public:
    explicit FileServer(std::filesystem::path folder) : folder_(std::move(folder)) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_, 16) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("the test file server cannot listen");
        base_ = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
        acceptor_ = std::thread([this] { acceptLoop(); });
    }

    ~FileServer() {
        stopping_ = true;
        ::shutdown(listener_, SHUT_RDWR);
        acceptor_.join();
        {
            std::lock_guard lock(mu_);
            for (const int socket : open_) ::shutdown(socket, SHUT_RDWR);
        }
        for (auto& worker : workers_) worker.join();
        ::close(listener_);
    }

    FileServer(const FileServer&) = delete;
    FileServer& operator=(const FileServer&) = delete;

    // "http://127.0.0.1:<port>".
    const std::string& Base() const { return base_; }
    // Requests received so far.
    int Requests() const { return requests_.load(); }

private:
    void acceptLoop() {
        while (!stopping_) {
            const int socket = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (socket < 0) continue;
            std::lock_guard lock(mu_);
            open_.push_back(socket);
            workers_.emplace_back([this, socket] {
                serve(socket);
                std::lock_guard done(mu_);
                open_.remove(socket);
                ::close(socket);
            });
        }
    }

    static std::string readHeader(int socket) {
        std::string header;
        char c = 0;
        while (header.size() < 16384 && header.find("\r\n\r\n") == std::string::npos) {
            if (::recv(socket, &c, 1, 0) != 1) return {};
            header += c;
        }
        return header;
    }

    static void sendAll(int socket, const std::string& bytes) {
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            const ssize_t n = ::send(socket, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return;
            sent += static_cast<std::size_t>(n);
        }
    }

    void serve(int socket) {
        const std::string header = readHeader(socket);
        if (!header.empty()) ++requests_;
        std::istringstream line(header);
        std::string method, target;
        line >> method >> target;
        const auto path = folder_ / target.substr(target.empty() ? 0 : 1);
        std::ifstream file(path, std::ios::binary);
        if ((method != "GET" && method != "HEAD") || target.find("..") != std::string::npos || !file) {
            sendAll(socket, "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            return;
        }
        std::stringstream content;
        content << file.rdbuf();
        const std::string body = content.str();
        std::size_t from = 0, to = body.empty() ? 0 : body.size() - 1;
        std::string status = "200 OK", range;
        if (const auto at = header.find("\r\nRange: bytes="); at != std::string::npos) {
            unsigned long long first = 0, last = 0;
            const int read = std::sscanf(header.c_str() + at + 15, "%llu-%llu", &first, &last);
            if (read >= 1 && first < body.size()) {
                from = first;
                if (read == 2 && last < to) to = last;
                status = "206 Partial Content";
                range = "Content-Range: bytes " + std::to_string(from) + "-" + std::to_string(to) + "/" +
                        std::to_string(body.size()) + "\r\n";
            }
        }
        const std::string part = body.empty() ? body : body.substr(from, to - from + 1);
        const std::string type =
            path.extension() == ".html" ? "text/html; charset=utf-8" : "application/octet-stream";
        sendAll(socket, "HTTP/1.1 " + status + "\r\nContent-Type: " + type + "\r\nContent-Length: " +
                            std::to_string(part.size()) + "\r\nAccept-Ranges: bytes\r\n" + range +
                            "Connection: close\r\n\r\n" + (method == "HEAD" ? std::string() : part));
    }

    std::filesystem::path folder_;
    int listener_ = -1;
    std::string base_;
    std::atomic<bool> stopping_{false};
    std::atomic<int> requests_{0};
    std::thread acceptor_;
    std::mutex mu_;  // guards open_ and workers_
    std::list<int> open_;
    std::list<std::thread> workers_;
};

}  // namespace vornex::testing
