/*
 * Takes each request to the part of the fake that answers it, possibly by way of a fault. dispatch
 * hands control requests over first; the others it logs, classifies into a Target and offers to
 * the world's faults. With no fault due, route calls the matching handler. With one, applyFault
 * either answers by itself or calls route, wrapping the exchange in a CuttingExchange when the
 * body must stop early.
 */
#include "dispatch.hpp"

#include <algorithm>
#include <cstdlib>

#include "control/control.hpp"
#include "images/images.hpp"
#include "outside/outside.hpp"
#include "panel/panel_routes.hpp"
#include "provider/provider.hpp"

namespace vornex::fake {

namespace {

// A public trailer file, as a video host would serve it.
constexpr std::string_view kTrailerPath = "/media/trailer.mp4";

// Passes an answer through but drops the connection after `cut` bytes of body, or with `stall`
// keeps it open without another byte until the client leaves.
class CuttingExchange final : public Exchange {
public:
    // A negative cut means "half", worked out once the body's length is known in send or begin.
    CuttingExchange(Exchange& inner, long long cut, bool stall = false) : inner_(inner), cut_(cut), stall_(stall) {}

    void send(const Response& response) override {
        Headers headers;
        // Content-Length is left out because the length goes to begin as its own argument.
        for (const auto& header : response.headers) {
            if (!equalsIgnoreCase(header.first, "Content-Length")) headers.push_back(header);
        }
        long long size = static_cast<long long>(response.bodyText().size());
        if (cut_ < 0) cut_ = size / 2;
        // Announces the full size although fewer bytes follow: a 100-byte body with the default
        // cut is announced as 100 and stops after 50.
        if (inner_.begin(response.status, headers, static_cast<std::uint64_t>(size)))
            write(response.bodyText());
        // Needed when begin fails or the whole body fits below the cut; if write has already
        // stopped the exchange, this does nothing.
        stop();
    }

    bool begin(int status, const Headers& headers, std::optional<std::uint64_t> length) override {
        // Half of a known length; a stream without one is cut after 64 KiB.
        if (cut_ < 0) cut_ = length ? static_cast<long long>(*length / 2) : 64 * 1024;
        return inner_.begin(status, headers, length);
    }

    bool write(std::string_view bytes) override {
        long long room = cut_ - sent_;
        if (room <= 0) return abortNow();
        // With a cut of 10 and 8 bytes sent, a chunk of 5 has room for 2: those are written and
        // the exchange stops. A chunk that exactly fills the room also goes that way, so the stop
        // does not wait for another write.
        if (static_cast<long long>(bytes.size()) < room) {
            sent_ += static_cast<long long>(bytes.size());
            return inner_.write(bytes);
        }
        inner_.write(bytes.substr(0, static_cast<std::size_t>(room)));
        sent_ = cut_;
        return abortNow();
    }

    void abort() override { inner_.abort(); }
    void hang() override { inner_.hang(); }
    bool pause(std::chrono::steady_clock::duration duration) override { return inner_.pause(duration); }
    bool stopping() const override { return inner_.stopping(); }

private:
    // Returns false for write to pass on, which tells the handler to send no more.
    bool abortNow() {
        stop();
        return false;
    }
    void stop() {
        // Both write and send can get here for one answer; the flag makes sure that hang or abort
        // is called once.
        if (stopped_) return;
        stopped_ = true;
        if (stall_)
            inner_.hang();
        else
            inner_.abort();
    }

    Exchange& inner_;
    long long cut_;
    bool stall_;
    bool stopped_ = false;
    long long sent_ = 0;
};

// Tests the paths in the same order as route. Keep the two in step, or a fault aimed at one area
// would hit requests answered by another.
Target classify(const Request& request, const World& world) {
    Target target;
    target.method = request.method;
    target.path = request.path;
    if (request.path == kPanelPath) {
        target.area = "panel";
        target.route = request.paramOr("r");
    } else if (const ProviderSpec* provider = world.providerFor(request.path)) {
        target.area = "provider";
        target.provider = provider->name;
        // Other provider paths leave the action unset, so a fault that names an action does not
        // match them.
        if (request.path.ends_with("/player_api.php")) target.action = request.paramOr("action");
    } else if (isOutsidePath(request.path)) {
        target.area = "outside";
    } else if (imageHostFor(world, request.path)) {
        target.area = "image";
    } else if (request.path == kTrailerPath) {
        target.area = "media";
    } else {
        target.area = "other";
    }
    return target;
}

void route(const Request& request, Exchange& exchange, World& world) {
    if (request.path == kPanelPath) return handlePanel(request, exchange, world);
    if (const ProviderSpec* provider = world.providerFor(request.path))
        return handleProvider(*provider, request, exchange, world);
    if (isOutsidePath(request.path)) return handleOutside(request, exchange, world);
    if (auto host = imageHostFor(world, request.path)) return handleImage(*host, request, exchange, world);
    if (request.path == kTrailerPath) return sendFile(request, exchange, world.media().movieMp4, "video/mp4");
    exchange.send(Response::text(404, "Not Found\n"));
}

// The first byte a ranged request asks for ("bytes=N-"); 0 for a whole body.
long long rangeStart(const Request& request) {
    const auto header = request.header("Range");
    if (!header || !header->starts_with("bytes=")) return 0;
    // Skips the 6 characters of "bytes="; strtoll then stops at the "-", so "bytes=400-" gives
    // 400.
    return std::max(0LL, std::strtoll(header->c_str() + 6, nullptr, 10));
}

// A JSON string of exactly size bytes, quotes included: size 5 gives three letters between two
// quotes. Below 2 there is no room for the quotes, so 1 gives "0" and 0 an empty body.
std::string oversizedJson(long long size) {
    if (size < 2) return std::string(static_cast<std::size_t>(size), '0');
    return "\"" + std::string(static_cast<std::size_t>(size - 2), 'a') + "\"";
}

void applyFault(const Fault& fault, const Request& request, Exchange& exchange, World& world) {
    // The delay comes before any mode, so it can be combined with each of them. If the pause
    // reports false, the exchange is aborted without an answer.
    if (fault.delayMs > 0 && !exchange.pause(std::chrono::milliseconds(fault.delayMs)))
        return exchange.abort();
    if (fault.mode == "delay") return route(request, exchange, world);
    if (fault.mode == "hang") return exchange.hang();
    if (fault.mode == "close_mid_body" || fault.mode == "stall_mid_body") {
        // A file cut at a byte stays cut there for every later range, as a broken route would.
        const long long cut =
            fault.cutAt >= 0 ? std::max(0LL, fault.cutAt - rangeStart(request)) : fault.cutAfter;
        // With cutAt = 1000, a request for "bytes=400-" gets 600 bytes, and one from 1200 gets 0,
        // so its first write stops at once. Without cutAt, cutAfter counts from the start of each
        // answer instead.
        CuttingExchange cutting(exchange, cut, fault.mode == "stall_mid_body");
        return route(request, cutting, world);
    }
    if (fault.mode == "non_json") {
        std::string page =
            fault.body.value_or("<!DOCTYPE html><html><body><h1>Service indisponible</h1></body></html>");
        return exchange.send(Response::text(fault.status, page, "text/html; charset=utf-8"));
    }
    if (fault.mode == "oversized")
        return exchange.send(Response::text(fault.status, oversizedJson(fault.size), "application/json"));
    // Only mode "status" is left here, since Faults::add rejects unknown modes.
    std::string body = fault.body.value_or(toJson(json::object{{"error", "Panne simulée."}}));
    Response answer = Response::text(fault.status, body, fault.contentType);
    if (fault.location) answer.with("Location", *fault.location);
    exchange.send(answer);
}

}  // namespace

void dispatch(const Request& request, Exchange& exchange, World& world) {
    // Checked before logging and faults, so a test's own commands never show up in the log and a
    // fault that matches everything cannot block its removal.
    if (request.path.starts_with(kControlPrefix)) return handleControl(request, exchange, world);
    // Recorded before the fault is applied, so a request that ends in a hang or a cut is in the
    // log too.
    world.log().record(request);
    // take counts the call on each matching fault, so it must run exactly once per request.
    if (auto fault = world.faults().take(classify(request, world)))
        return applyFault(*fault, request, exchange, world);
    route(request, exchange, world);
}

}  // namespace vornex::fake
