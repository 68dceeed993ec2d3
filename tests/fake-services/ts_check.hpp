#pragma once
// Reads a transport stream the way a player would and reports what its clocks and counters do.

#include <cstdint>
#include <map>
#include <string_view>
#include <vector>

namespace fake_test {

struct TsReport {
    std::size_t packets = 0;
    bool syncLost = false;
    int counterErrors = 0;                          // continuity counter jumps
    std::vector<std::uint64_t> pcrs;                // 27 MHz, in stream order
    std::map<int, std::vector<std::uint64_t>> pts;  // per PID, 90 kHz, in stream order
};

// Whole packets only; a trailing partial packet is ignored.
TsReport inspect(std::string_view bytes);

}  // namespace fake_test
