/*
 * Answers for three outside services: an IP echo, a prefix directory and a download of zeros.
 * isOutsidePath tells whether a path belongs here and should be asked first, because handleOutside
 * sends whatever is neither directory nor download to the echo. The address, the asns and the
 * download speed are read from world.outside() during the request.
 */
#include "outside/outside.hpp"

namespace vornex::fake {

namespace {

constexpr std::string_view kEchoPath = "/ip-echo";
constexpr std::string_view kDirectorySuffix = "/data/prefix-overview/data.json";
constexpr std::string_view kDownloadSuffix = "/__down";
constexpr long long kMaxDownload = 256LL << 20;

// Like the public echo: plain text unless format=json.
void echo(const Request& request, Exchange& exchange, World& world) {
    std::string ip = textOf(member(world.outside(), "ip"));
    if (request.paramOr("format") == "json")
        return exchange.send(Response::json(200, toJson(json::object{{"ip", ip}})));
    exchange.send(Response::text(200, ip));
}

void directory(const Request& request, Exchange& exchange, World& world) {
    auto resource = request.param("resource");
    // A missing and an empty resource are treated alike. Otherwise its text is sent back as it
    // came, with no check that it is an address or prefix.
    if (!resource || resource->empty()) {
        return exchange.send(Response::json(
            400, toJson(json::object{{"status", "error"},
                                     {"messages", json::array{json::array{"error", "resource"}}}})));
    }
    json::object outside = world.outside();
    // Apart from asns and resource the answer is constant, query_time included, so equal requests
    // against the same world give equal data.
    json::object data{{"is_less_specific", false},
                      {"announced", true},
                      {"asns", member(outside, "asns")},
                      {"related_prefixes", json::array{}},
                      {"resource", *resource},
                      {"block", {{"resource", "0.0.0.0/0"}, {"desc", "Test block"}, {"name", "VORNEX"}}},
                      {"actual_num_related", 0},
                      {"query_time", "2024-01-01T00:00:00"},
                      {"num_filtered_out", 0}};
    exchange.send(Response::json(200, toJson(json::object{{"messages", json::array{}},
                                                          {"see_also", json::array{}},
                                                          {"version", "1.3"},
                                                          {"data_call_name", "prefix-overview"},
                                                          {"data_call_status", "supported"},
                                                          {"cached", false},
                                                          {"data", std::move(data)},
                                                          {"status", "ok"},
                                                          {"status_code", 200}})));
}

// N bytes of zeros, optionally at a set rate so the measured speed is known.
void download(const Request& request, Exchange& exchange, World& world) {
    std::string text = request.paramOr("bytes");
    long long size = numberOf(json::value(text), -1);
    // 0 is accepted and gives a response whose loop below does not run; kMaxDownload itself,
    // 268435456 bytes, is still allowed.
    if (size < 0 || size > kMaxDownload) return exchange.send(Response::text(400, "bytes attendu\n"));
    long long rate = numberOf(member(world.outside(), "speed_bytes_per_second"), 0);
    // The size is announced before any data, so the loop has to write exactly that many bytes.
    if (!exchange.begin(200, {{"Content-Type", "application/octet-stream"}, {"Cache-Control", "no-store"}},
                        static_cast<std::uint64_t>(size)))
        return;
    // One buffer serves the whole download and the last piece is cut short: 100000 bytes go out as
    // 65536 and then 34464.
    const std::string chunk(64 * 1024, '\0');
    auto start = std::chrono::steady_clock::now();
    for (long long sent = 0; sent < size;) {
        long long count = std::min<long long>(size - sent, static_cast<long long>(chunk.size()));
        if (!exchange.write(std::string_view(chunk).substr(0, static_cast<std::size_t>(count)))) return;
        sent += count;
        // A rate of 0 or less sends without pauses.
        if (rate > 0) {
            // The due time comes from the start and the total sent, not from the last pause, so
            // small delays do not add up. At 1000000 bytes per second the first 65536 bytes are
            // due after 65536 microseconds. The product stays far inside 64 bits because the size
            // is capped.
            auto due = start + std::chrono::microseconds(sent * 1000000 / rate);
            auto now = std::chrono::steady_clock::now();
            if (due > now && !exchange.pause(due - now)) return;
        }
    }
}

}  // namespace

bool isOutsidePath(std::string_view path) {
    // The echo must match in full, with or without a final slash, while the other two match by
    // ending: "/a/__down" belongs here, "/a/ip-echo" does not.
    return path == kEchoPath || path == std::string(kEchoPath) + "/" || path.ends_with(kDirectorySuffix) ||
           path.ends_with(kDownloadSuffix);
}

void handleOutside(const Request& request, Exchange& exchange, World& world) {
    // HEAD goes through the same handlers as GET; other methods are refused before the path is
    // looked at.
    if (request.method != "GET" && request.method != "HEAD")
        return exchange.send(Response::text(405, "Method Not Allowed\n"));
    if (request.path.ends_with(kDirectorySuffix)) return directory(request, exchange, world);
    if (request.path.ends_with(kDownloadSuffix)) return download(request, exchange, world);
    echo(request, exchange, world);
}

}  // namespace vornex::fake
