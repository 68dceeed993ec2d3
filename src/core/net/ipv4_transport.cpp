/*
 * Pools idle curl connections per server and gives each easy handle the same connection rules. A
 * request passes its easy handle to Configure, borrows a multi handle from TakeConnection and
 * hands it back through GiveBackConnection, which stores it in idle_ with the time. Expired
 * handles are swept when the next one is taken, so no timer is needed. DNS answers and cookies
 * cross threads through share_ under shareLocks_, while idle_ has its own mutex.
 */
#include "core/net/ipv4_transport.hpp"

#include <algorithm>

#include "core/net/http_message.hpp"
#include "core/platform/socket.hpp"

namespace vornex {

namespace {

// Global initialisation has to finish before other curl calls; constructors racing on several
// threads wait in call_once for the first one.
void initCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The kind of data indexes the mutex array, so a DNS access does not block a cookie access. Shared
// and exclusive requests both take the mutex exclusively.
void lockShared(CURL*, curl_lock_data data, curl_lock_access, void* locks) {
    static_cast<std::mutex*>(locks)[data].lock();
}

void unlockShared(CURL*, curl_lock_data data, void* locks) {
    static_cast<std::mutex*>(locks)[data].unlock();
}

// curl keeps only a pointer to the family, so these need static storage that outlives every easy
// handle.
int inet4 = AF_INET;
int inet6 = AF_INET6;

// The last word on the address family: whatever curl resolved or was told, no other family dials.
curl_socket_t openSocketOfFamily(void* family, curlsocktype, curl_sockaddr* address) {
    if (address->family != *static_cast<int*>(family)) return CURL_SOCKET_BAD;
    const platform::Socket socket =
        platform::OpenSocket(address->family, address->socktype, address->protocol);
    return socket == platform::kNoSocket ? CURL_SOCKET_BAD : static_cast<curl_socket_t>(socket);
}

// Truncates: 1500 ms gives 1 and 900 ms gives 0.
long wholeSeconds(Clock::duration duration) {
    return static_cast<long>(std::chrono::duration_cast<std::chrono::seconds>(duration).count());
}

long milliseconds(Clock::duration duration) {
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(duration).count());
}

}  // namespace

Transport::Transport(TransportSettings settings) : settings_(std::move(settings)) {
    initCurlOnce();
    share_ = curl_share_init();
    curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, lockShared);
    curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, unlockShared);
    curl_share_setopt(share_, CURLSHOPT_USERDATA, shareLocks_);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
    for (const auto& entry : settings_.fixedAddresses) {
        // The append copies the text and returns the list's head, which must be stored again each
        // time.
        fixedAddresses_ = curl_slist_append(fixedAddresses_, entry.c_str());
    }
}

// curl refuses to free a share that an easy handle still uses, so requests must have ended and
// released theirs before this runs.
Transport::~Transport() {
    CloseIdleConnections();
    curl_share_cleanup(share_);
    curl_slist_free_all(fixedAddresses_);
}

// Closes only parked handles; one lent to a request is absent from idle_ and can still be given
// back later.
void Transport::CloseIdleConnections() {
    std::lock_guard lock(idleMu_);
    for (auto& [server, connections] : idle_) {
        for (const auto& idle : connections) curl_multi_cleanup(idle.multi);
    }
    idle_.clear();
}

// The caller owns the returned handle until it gives it back or cleans it up. The newest idle
// connection goes first, being the least likely to have been closed by the server, and older ones
// are left to expire.
CURLM* Transport::TakeConnection(const std::string& serverKey) {
    {
        std::lock_guard lock(idleMu_);
        dropExpiredLocked(Clock::now());
        auto found = idle_.find(serverKey);
        if (found != idle_.end() && !found->second.empty()) {
            CURLM* multi = found->second.back().multi;
            // This may leave an empty list under the key; the next sweep erases it.
            found->second.pop_back();
            return multi;
        }
    }
    CURLM* multi = curl_multi_init();
    if (multi == nullptr) throw TransportError("cannot create a transfer");
    // One connection per handle: the handle is the unit the idle pool counts.
    curl_multi_setopt(multi, CURLMOPT_MAXCONNECTS, 1L);
    return multi;
}

// Takes ownership of the handle in every case: it is either closed here or parked. With the
// default limit of 6, a seventh idle handle closes the front one, which is the oldest.
void Transport::GiveBackConnection(const std::string& serverKey, CURLM* multi) {
    if (!settings_.keepAlives || settings_.maxIdlePerServer == 0) {
        curl_multi_cleanup(multi);
        return;
    }
    std::lock_guard lock(idleMu_);
    auto& connections = idle_[serverKey];
    connections.push_back({multi, Clock::now()});
    if (connections.size() > settings_.maxIdlePerServer) {
        curl_multi_cleanup(connections.front().multi);
        connections.erase(connections.begin());
    }
}

// The caller must hold idleMu_. A handle idle for exactly the time-out is dropped too.
void Transport::dropExpiredLocked(Clock::time_point now) {
    for (auto server = idle_.begin(); server != idle_.end();) {
        auto& connections = server->second;
        // The predicate closes the handle itself, which works because erase_if calls it exactly
        // once per element.
        std::erase_if(connections, [&](const Idle& idle) {
            if (now - idle.since < settings_.idleTimeout) return false;
            curl_multi_cleanup(idle.multi);
            return true;
        });
        server = connections.empty() ? idle_.erase(server) : std::next(server);
    }
}

void Transport::Configure(CURL* easy, bool useCookies) const {
    const bool ipv4 = settings_.network == TransportSettings::Network::IPv4;
    curl_easy_setopt(easy, CURLOPT_SHARE, share_);
    // Keeps curl from using signals for time-outs, which would be unsafe with several threads.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    // A cancelled request must not wait for a name look-up still running in curl's resolver thread.
    curl_easy_setopt(easy, CURLOPT_QUICK_EXIT, 1L);
    curl_easy_setopt(easy, CURLOPT_IPRESOLVE, ipv4 ? CURL_IPRESOLVE_V4 : CURL_IPRESOLVE_V6);
    curl_easy_setopt(easy, CURLOPT_OPENSOCKETFUNCTION, openSocketOfFamily);
    curl_easy_setopt(easy, CURLOPT_OPENSOCKETDATA, ipv4 ? &inet4 : &inet6);
    curl_easy_setopt(easy, CURLOPT_PROXY, "");
    curl_easy_setopt(easy, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, milliseconds(settings_.connectTimeout));
    curl_easy_setopt(easy, CURLOPT_TCP_KEEPALIVE, 1L);
    curl_easy_setopt(easy, CURLOPT_TCP_KEEPIDLE, wholeSeconds(settings_.keepAlive));
    curl_easy_setopt(easy, CURLOPT_TCP_KEEPINTVL, wholeSeconds(settings_.keepAlive));
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    // A time-out under one second would truncate to 0, so the floor keeps the limit at 1; the
    // default of 90 s passes unchanged.
    curl_easy_setopt(easy, CURLOPT_MAXAGE_CONN, std::max(1L, wholeSeconds(settings_.idleTimeout)));
    if (!settings_.keepAlives) {
        // The first option refuses an existing connection, the second closes the new one after the
        // transfer.
        curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L);
        curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);
    }
    // curl does not copy this list, so the Transport must outlive the transfers that use it.
    if (fixedAddresses_ != nullptr) curl_easy_setopt(easy, CURLOPT_RESOLVE, fixedAddresses_);
    // The jar is shared through the share handle; only an empty cookie file switches it on.
    if (useCookies) curl_easy_setopt(easy, CURLOPT_COOKIEFILE, "");
}

// Overwrites whatever network the caller chose.
std::shared_ptr<Transport> NewIPv4Transport(TransportSettings settings) {
    settings.network = TransportSettings::Network::IPv4;
    return std::make_shared<Transport>(std::move(settings));
}

}  // namespace vornex
