#include "core/panel/speed_test.hpp"

#include <algorithm>
#include <array>

#include "core/base/errors.hpp"

namespace vornex {
namespace {

constexpr double kShortestTransfer = 1e-6;  // seconds

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

double Megabits(std::int64_t bytes, double seconds) {
    // 5,000,000 bytes in 4 seconds are 40,000,000 bits, hence 10 megabits per second. A duration
    // of 0 is raised to 1e-6, which avoids dividing by zero.
    return static_cast<double>(bytes) * 8 / std::max(seconds, kShortestTransfer) / 1e6;
}

SpeedResult MeasureSpeed(const Context& context, const HttpClient& http, const std::string& base) {
    HttpRequest request;
    std::string_view root = base;
    while (root.ends_with('/')) root.remove_suffix(1);  // a setting may end with "/"
    request.url = std::string(root) + "/__down?bytes=" + std::to_string(kSpeedTestBytes);
    const Clock::time_point start = Clock::now();
    std::unique_ptr<HttpStream> answer;
    try {
        answer = http.Open(context, request);
    } catch (const Error&) {
        throw Error(std::string(kSpeedUnavailable));
    }
    if (answer->Status() != 200) throw Error(std::string(kSpeedUnavailable));

    SpeedResult result;
    result.latencyMS = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    std::array<char, 64 * 1024> buffer;
    try {
        while (result.bytes < kSpeedTestBytes) {
            const std::size_t wanted = std::min<std::size_t>(buffer.size(), kSpeedTestBytes - result.bytes);
            const std::size_t read = answer->Read(buffer.data(), wanted);
            if (read == 0) break;
            result.bytes += static_cast<std::int64_t>(read);
        }
    } catch (const Error&) {
        throw Error(std::string(kSpeedInterrupted));
    }
    result.mbps = Megabits(result.bytes, secondsSince(start));
    answer->Close();
    return result;
}

Value SpeedValue(const SpeedResult& result) {
    return Value{{"mbps", result.mbps},
                 {"latency_ms", Value(static_cast<long long>(result.latencyMS))},
                 {"bytes", Value(static_cast<long long>(result.bytes))}};
}

}  // namespace vornex
