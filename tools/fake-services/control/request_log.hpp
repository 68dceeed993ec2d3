#pragma once
// Every request the fake received (control requests aside), kept so tests can check exactly what a
// client sent: method, target, path, query, headers in arrival order and spelling, body.

#include <cstdint>
#include <deque>
#include <mutex>

#include "json_util.hpp"
#include "server/http_types.hpp"

namespace vornex::fake {

class RequestLog {
public:
    // Returns the entry's sequence number (from 1).
    std::uint64_t record(const Request& request);
    // Entries after `since` whose path starts with `pathPrefix`, oldest first.
    json::array entries(std::uint64_t since, std::string_view pathPrefix) const;
    void clear();

private:
    static constexpr std::size_t kKeep = 20000;
    static constexpr std::size_t kBodyKept = 1 << 20;

    mutable std::mutex mu_;
    std::deque<json::object> entries_;  // guarded by mu_
    std::uint64_t next_ = 1;            // guarded by mu_
};

}  // namespace vornex::fake
