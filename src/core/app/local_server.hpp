#pragma once
// The loopback server of the page: launch handshake and cookie, the remote-call envelope, artwork,
// the timeshift stream and the embedded front-end files.

#include <atomic>
#include <memory>
#include <string>

#include "core/net/http_listener.hpp"
#include "core/net/local_http.hpp"
#include "core/net/static_files.hpp"

namespace vornex {

class App;

class LocalServer {
public:
    static constexpr std::size_t kRPCBodyLimit = 2'097'152;
    static constexpr std::string_view kCookieName = "vornex_local";

    // Listens on 127.0.0.1 with a port chosen by the system; answers nothing before Serve. The App
    // is built afterwards, with the origin. Throws Error when the listener cannot open.
    static std::unique_ptr<LocalServer> Open(const AssetTree& assets);
    // Serves `app`'s remote calls, artwork and timeshift buffer in the background; called once.
    void Serve(App& app);

    ~LocalServer();
    LocalServer(const LocalServer&) = delete;
    LocalServer& operator=(const LocalServer&) = delete;

    // The address that exchanges the launch token for the cookie, opened once at start; a second
    // use is refused.
    std::string LaunchURL() const;
    const std::string& Origin() const { return origin_; }
    // Drops the listener and every connection; requests in progress are abandoned.
    void Close();

    // The single handler: host, timeshift stream, handshake, cookie, then the routes.
    void ServeHTTP(ResponseWriter& response, LocalRequest& request);

private:
    LocalServer(const AssetTree& assets, std::unique_ptr<HttpListener> listener);

    bool hasValidCookie(const LocalRequest& request) const;
    void answerHandshake(ResponseWriter& response, std::string_view launch);
    void serveRPC(ResponseWriter& response, LocalRequest& request);
    void serveArtwork(ResponseWriter& response, LocalRequest& request);

    App* app_ = nullptr;  // set by Serve before the first request
    const AssetTree& assets_;
    std::unique_ptr<HttpListener> listener_;
    std::string host_;    // "127.0.0.1:<port>"
    std::string origin_;  // "http://" + host_
    std::string token_;   // launch token, 64 hex, accepted once
    std::string cookie_;  // 64 hex, minted apart from the launch token, fixed for the process
    std::atomic<bool> launched_ = false;
};

}  // namespace vornex
