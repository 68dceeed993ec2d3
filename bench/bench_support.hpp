#pragma once
// What the benchmark programs share: a vault protector that changes nothing, and timing.

#include <algorithm>
#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "core/store/protector.hpp"

namespace vornex::bench {

using Seconds = std::chrono::duration<double>;

// The vault of a benchmark lives in a temporary folder for one run: no need to protect it.
class PlainProtector : public Protector {
public:
    std::string Protect(std::string_view plain) override { return std::string(plain); }
    std::string Unprotect(std::string_view bytes) override { return std::string(bytes); }
};

template <class Work>
double timed(Work&& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return Seconds(std::chrono::steady_clock::now() - start).count();
}

inline double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace vornex::bench
