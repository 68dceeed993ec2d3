/*
 * Stores requests as JSON objects in a bounded queue that tests read back by sequence number. Each
 * entry is built before the lock is taken, then numbered and appended under it, so the queue stays
 * in number order even with concurrent requests.
 */
#include "control/request_log.hpp"

#include <chrono>

namespace vornex::fake {

std::uint64_t RequestLog::record(const Request& request) {
    json::array query;
    // Pairs in an array, not an object, keep repeated names and their order.
    for (const auto& [name, value] : request.query)
        query.push_back(json::array{json::value(name), json::value(value)});
    json::array headers;
    for (const auto& [name, value] : request.headers)
        headers.push_back(json::array{json::value(name), json::value(value)});
    // Real system time, not the world's clock that tests can set.
    auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::system_clock::now().time_since_epoch());
    // The body is kept up to its first 1 MiB (1 << 20), while body_size gives the full length.
    json::object entry{{"method", request.method},
                       {"target", request.target},
                       {"path", request.path},
                       {"raw_query", request.rawQuery},
                       {"query", std::move(query)},
                       {"headers", std::move(headers)},
                       {"body", request.body.substr(0, kBodyKept)},
                       {"body_size", request.body.size()},
                       {"peer", request.peer},
                       {"time_ms", millis.count()}};
    std::lock_guard lock(mu_);
    std::uint64_t seq = next_++;
    entry["seq"] = seq;
    entries_.push_back(std::move(entry));
    // The 20001st entry pushes out the oldest.
    if (entries_.size() > kKeep) entries_.pop_front();
    return seq;
}

json::array RequestLog::entries(std::uint64_t since, std::string_view pathPrefix) const {
    std::lock_guard lock(mu_);
    json::array out;
    for (const auto& entry : entries_) {
        // Numbers start at 1, so a since of 0 returns everything still kept.
        if (static_cast<std::uint64_t>(numberOf(member(entry, "seq"))) <= since) continue;
        if (!textOf(member(entry, "path")).starts_with(pathPrefix)) continue;
        out.push_back(entry);
    }
    return out;
}

void RequestLog::clear() {
    std::lock_guard lock(mu_);
    // next_ is not reset, so a since value noted before clearing still works.
    entries_.clear();
}

}  // namespace vornex::fake
