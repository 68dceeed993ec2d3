#pragma once
// The player's forwarding HTTP proxy: every stream libVLC opens leaves the machine over IPv4.
// Listens on 127.0.0.1 on a port of the system's choosing and serves only local, non-browser
// clients: absolute-form GET, HEAD and POST to http targets, and CONNECT tunnels for https.
// One thread per client connection; at most 24 requests or tunnels in progress.

#include <memory>
#include <string>

namespace vornex {

class IPv4Proxy {
public:
    struct State;
    explicit IPv4Proxy(std::shared_ptr<State> state);
    ~IPv4Proxy();  // Close()
    IPv4Proxy(const IPv4Proxy&) = delete;
    IPv4Proxy& operator=(const IPv4Proxy&) = delete;

    // "http://127.0.0.1:<port>", fixed for the proxy's life.
    std::string URL() const;
    // Starts accepting connections in the background; later calls do nothing.
    void Serve();
    // Stops listening, ends every connection and tunnel and waits for their threads. Final;
    // a second call does nothing.
    void Close();

private:
    std::shared_ptr<State> state_;
};

// Listens without starting any thread, so that a program can publish the address (for instance
// in its environment) before its first thread; connections wait in the backlog until Serve.
// Throws Error when it cannot listen.
std::unique_ptr<IPv4Proxy> ListenIPv4Proxy();
// Listens and starts serving in the background; throws Error when it cannot listen.
std::unique_ptr<IPv4Proxy> NewIPv4Proxy();

}  // namespace vornex
