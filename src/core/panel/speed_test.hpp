#pragma once
// The download speed test: a fixed amount of bytes from the speed-test service, timed.

#include <cstdint>
#include <string>

#include "core/base/context.hpp"
#include "core/base/json.hpp"
#include "core/net/http_client.hpp"

namespace vornex {

inline constexpr std::string_view kSpeedUnavailable = "Test de débit indisponible.";
inline constexpr std::string_view kSpeedInterrupted = "Test interrompu.";
inline constexpr std::int64_t kSpeedTestBytes = 5'000'000;

struct SpeedResult {
    double mbps = 0;             // always finite
    std::int64_t latencyMS = 0;  // until the answer's headers
    std::int64_t bytes = 0;
};

// Megabits per second of `bytes` received in `seconds`; a transfer shorter than the clock can
// tell counts as one microsecond, so the figure stays finite.
double Megabits(std::int64_t bytes, double seconds);

// Downloads kSpeedTestBytes from the service at `base` with `http`, discarding them.
SpeedResult MeasureSpeed(const Context& context, const HttpClient& http, const std::string& base);

Value SpeedValue(const SpeedResult& result);

}  // namespace vornex
