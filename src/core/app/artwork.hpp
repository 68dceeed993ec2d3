#pragma once
// One registered image of the artwork cache, kept in App's `assets` under App's `mu`.

#include <chrono>
#include <string>

namespace vornex {

struct Asset {
    std::string URL;    // outside address
    std::string Agent;  // user agent for fetching it
    std::string Data;   // empty until fetched, or after being dropped
    std::string Type;
    std::chrono::system_clock::time_point At;  // registration, then last successful fetch
};

}  // namespace vornex
