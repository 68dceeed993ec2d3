#pragma once
// The transport under every outgoing HTTP client: how connections are made and kept.
//
// Connections are dialled over IPv4 only (a socket of another family is refused even if a name or
// a cached entry points there), system and environment proxies are ignored, and idle connections
// are kept per server. libcurl cannot share one connection cache between threads safely, so each
// kept connection lives in its own multi handle, lent to one request at a time; DNS answers and
// the cookie jar are shared through a share handle with a lock per kind of data.

#include <curl/curl.h>

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/base/context.hpp"

namespace vornex {

struct TransportSettings {
    enum class Network { IPv4, IPv6 };
    Network network = Network::IPv4;
    Clock::duration connectTimeout = std::chrono::seconds(10);         // name look-up, TCP and TLS
    Clock::duration keepAlive = std::chrono::seconds(30);              // TCP keep-alive probes
    Clock::duration responseHeaderTimeout = std::chrono::seconds(20);  // from the request sent
    std::size_t maxIdlePerServer = 6;
    Clock::duration idleTimeout = std::chrono::seconds(90);  // an idle connection older is dropped
    bool keepAlives = true;                                  // false: a new connection for every request
    bool compression = true;                                 // ask for gzip and hand back the decoded body
    // Fixed answers for names, as "host:port:address" (curl's --resolve form).
    std::vector<std::string> fixedAddresses;
};

class Transport {
public:
    explicit Transport(TransportSettings settings);
    ~Transport();
    Transport(const Transport&) = delete;
    Transport& operator=(const Transport&) = delete;

    const TransportSettings& Settings() const { return settings_; }
    void CloseIdleConnections();

    // For the HTTP client: a multi handle holding an idle connection to `serverKey` when there is
    // one, otherwise a fresh one; given back after a complete exchange.
    CURLM* TakeConnection(const std::string& serverKey);
    void GiveBackConnection(const std::string& serverKey, CURLM* multi);
    // Applies the connection settings to a new easy handle.
    void Configure(CURL* easy, bool useCookies) const;

private:
    struct Idle {
        CURLM* multi;
        Clock::time_point since;
    };
    void dropExpiredLocked(Clock::time_point now);

    const TransportSettings settings_;
    CURLSH* share_ = nullptr;
    std::mutex shareLocks_[CURL_LOCK_DATA_LAST];
    curl_slist* fixedAddresses_ = nullptr;

    std::mutex idleMu_;                              // guards idle_
    std::map<std::string, std::vector<Idle>> idle_;  // newest last
};

// The transport of every outgoing client of the core.
std::shared_ptr<Transport> NewIPv4Transport(TransportSettings settings = {});

}  // namespace vornex
