#pragma once
// Misbehaviour that tests switch on while the fake runs: a given status, a hang, a body cut short,
// a non-JSON or oversized answer, a delay. Each fault matches requests by what they address and
// can wait for N matching calls, then act a number of times.

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "json_util.hpp"

namespace vornex::fake {

// What a request addresses, as the dispatcher classified it.
struct Target {
    std::string area;                   // "panel", "provider", "outside", "image", "media" or "other"
    std::string route;                  // panel route (the r parameter)
    std::string provider;               // provider name
    std::optional<std::string> action;  // player API action; "" for the authentication call
    std::string method;
    std::string path;
};

struct Fault {
    long long id = 0;
    std::optional<std::string> area, route, provider, action, path, pathPrefix, method;
    long long after = 0;  // matching calls let through first
    long long times = 0;  // 0: every later call
    std::string mode;     // status, hang, close_mid_body, stall_mid_body, non_json, oversized, delay
    int status = 503;
    std::optional<std::string> body;
    std::optional<std::string> location;  // a status answer's Location header (a redirect)
    std::string contentType = "application/json";
    long long size = 8388609;  // oversized body length
    long long cutAfter = -1;   // bytes sent before close_mid_body closes (stall_mid_body stalls); -1: half
    long long cutAt = -1;      // else the file's byte where every answer stops, whatever range it serves
    long long delayMs = 0;
    long long seen = 0;
    long long applied = 0;
};

class Faults {
public:
    // Throws std::invalid_argument with a French message when the description is unusable.
    long long add(const json::object& description);
    void clear(std::optional<long long> id);
    // The fault to apply to this request, if any; counts the call.
    std::optional<Fault> take(const Target& target);
    json::array list() const;

private:
    mutable std::mutex mu_;
    std::vector<Fault> faults_;  // guarded by mu_
    long long nextId_ = 1;       // guarded by mu_
};

}  // namespace vornex::fake
