/*
 * Answers the page's HTTP requests on loopback. The listener hands each request to ServeHTTP,
 * whose checks run in a fixed order: exact host, timeshift stream, launch handshake, cookie, and
 * then the remote-call, artwork and static routes. The handshake trades the launch token for the
 * cookie that the later routes demand. Open must come first, since the App needs the origin, and
 * Serve then supplies the App that the handlers use.
 */
#include "core/app/local_server.hpp"

#include "core/app/app.hpp"
#include "core/base/crypto.hpp"
#include "core/net/rpc_envelope.hpp"
#include "core/playback/dvr.hpp"

namespace vornex {
namespace {

constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; "
    "connect-src 'self'; object-src 'none'; frame-src 'none'; base-uri 'none'; form-action 'none'";

// An image opened as a document (an SVG with scripts) must not run in the page's origin.
constexpr std::string_view kArtworkSecurityPolicy =
    "sandbox; default-src 'none'; img-src data:; style-src 'unsafe-inline'";

void setProtectiveHeaders(ResponseWriter& response) {
    response.setHeader("X-Content-Type-Options", "nosniff");
    response.setHeader("Referrer-Policy", "no-referrer");
    response.setHeader("Cache-Control", "no-store");
    response.setHeader("Content-Security-Policy", std::string(kContentSecurityPolicy));
}

// Both prefixes in use are five characters long, so a bare "/art/" matches too and leaves an empty
// name.
bool hasPrefixRoute(std::string_view path, std::string_view prefix) {
    return path.size() >= 5 && path.starts_with(prefix);
}

// Lengths are compared first, so the constant-time comparison gets inputs of equal size; the
// length of these secrets is fixed and tells nothing.
bool sameSecret(std::string_view given, std::string_view secret) {
    return given.size() == secret.size() && ConstantTimeEqual(given, secret);
}

}  // namespace

// The constructor is private, so make_unique cannot reach it. `assets` is kept by reference and
// must outlive the server.
std::unique_ptr<LocalServer> LocalServer::Open(const AssetTree& assets) {
    auto listener = std::make_unique<HttpListener>(HttpListener::Limits{});
    return std::unique_ptr<LocalServer>(new LocalServer(assets, std::move(listener)));
}

void LocalServer::Serve(App& app) {
    // Set before the listener starts, because the handlers use app_ without a null check.
    app_ = &app;
    listener_->start(
        [this](LocalRequest& request, ResponseWriter& response) { ServeHTTP(response, request); });
}

// Members initialise in their declaration order: the listener must exist before its address is
// read, and host_ before origin_ is built from it.
LocalServer::LocalServer(const AssetTree& assets, std::unique_ptr<HttpListener> listener)
    : assets_(assets),
      listener_(std::move(listener)),
      host_(listener_->address()),
      origin_("http://" + host_),
      token_(Random(32)),
      cookie_(Random(32)) {}

// Closes first, because the handler captures `this` and the strings it reads are destroyed before
// listener_.
LocalServer::~LocalServer() {
    Close();
}

std::string LocalServer::LaunchURL() const {
    return origin_ + "/?launch=" + token_;
}

void LocalServer::Close() {
    listener_->close();
}

void LocalServer::ServeHTTP(ResponseWriter& response, LocalRequest& request) {
    // The match is exact, port included: "localhost" with the right port is refused.
    if (request.host != host_) return Forbidden(response);
    // Comes before the cookie check, so a reader that holds no cookie can reach the stream.
    if (hasPrefixRoute(request.path, "/dvr/")) {
        if (DVR* buffer = app_->Buffer()) return buffer->Serve(request, response);
        return NotFound(response);
    }
    if (request.path == "/") {
        // An empty launch value falls through to the cookie check like a plain "/".
        auto launch = request.queryValue("launch");
        if (launch && !launch->empty()) return answerHandshake(response, *launch);
    }
    if (!hasValidCookie(request)) return Forbidden(response);
    setProtectiveHeaders(response);
    if (request.path == "/rpc") return serveRPC(response, request);
    if (hasPrefixRoute(request.path, "/art/")) return serveArtwork(response, request);
    if (request.method == "GET") return ServeStatic(assets_, request, response);
    MethodNotAllowed(response);
}

bool LocalServer::hasValidCookie(const LocalRequest& request) const {
    auto cookie = request.cookie(kCookieName);
    return cookie && sameSecret(*cookie, cookie_);
}

// The token is compared before the flag is flipped, so a wrong value does not use up the launch.
// The atomic exchange lets one of two simultaneous correct requests through.
void LocalServer::answerHandshake(ResponseWriter& response, std::string_view launch) {
    // Single use: whoever reads the launch address later (a process list, a log) gets nothing.
    if (!sameSecret(launch, token_) || launched_.exchange(true)) return Forbidden(response);
    // A session cookie: no expiry, no domain, not secure (plain http on loopback).
    response.addHeader("Set-Cookie",
                       std::string(kCookieName) + "=" + cookie_ + "; Path=/; HttpOnly; SameSite=Strict");
    // The redirect drops the token from the address; the browser returns to "/" with its new
    // cookie.
    response.setHeader("Location", "/");
    response.writeHeader(303);
}

void LocalServer::serveRPC(ResponseWriter& response, LocalRequest& request) {
    // The origin must equal ours, port included, so a page from another origin cannot make calls.
    if (request.method != "POST" || request.header("Origin") != origin_) return Forbidden(response);
    // A prefix test, so "application/json; charset=utf-8" passes.
    if (!request.header("Content-Type").starts_with("application/json")) return Forbidden(response);
    RPCCall call;
    try {
        call = DecodeEnvelope(request.readBody(kRPCBodyLimit));
    } catch (const RequestTooLarge&) {
        return TooLarge(response);
    } catch (const std::exception&) {
        return BadRequest(response);
    }
    std::string answer = AnswerCall([&] { return app_->Handle(request.context, call.method, call.args); });
    response.setHeader("Content-Type", "application/json; charset=utf-8");
    response.writeHeader(200);
    response.write(answer);
}

void LocalServer::serveArtwork(ResponseWriter& response, LocalRequest& request) {
    // Takes the place of the page's policy set in ServeHTTP.
    response.setHeader("Content-Security-Policy", std::string(kArtworkSecurityPolicy));
    response.setHeader("X-Content-Type-Options", "nosniff");
    Artwork artwork;
    try {
        // Drops the five characters of "/art/": "/art/abc" asks for "abc". Any standard exception
        // from the lookup becomes a 404, before a type or status is written.
        artwork = app_->Asset(request.context, std::string_view(request.path).substr(5));
    } catch (const std::exception&) {
        return NotFound(response);
    }
    response.setHeader("Content-Type", artwork.type);
    response.writeHeader(200);
    response.write(artwork.bytes);
}

}  // namespace vornex
