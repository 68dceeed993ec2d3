#pragma once
// One time line across the provider connections of a recording. When the provider's connection is
// replaced in the middle of a recording, the new connection's clock can start anywhere (a jump, or a
// restart from zero). Its PCR, PTS and DTS are moved so that its first PCR follows the previous
// connection's last one by the wall-clock time between them: the player sees one clock that keeps
// pace with real time, and positions in the buffer never go back.

#include <cstdint>
#include <optional>
#include <string>

#include "core/base/context.hpp"

namespace vornex {

// Moves the PCR base and the PES header's PTS and DTS of one packet by `ticks` (90 kHz), modulo 2^33.
void ShiftTimestamps(std::uint8_t* packet, std::int64_t ticks);

class ClockSplice {
public:
    // The whole packets of the current connection that arrived at `now`, changed in place into what
    // is to be written. A later connection's packets wait for its first PCR, which fixes its shift.
    void Feed(std::string& packets, Clock::time_point now);
    // The next packets come from a new connection.
    void NextConnection();

private:
    void noteLastPCR(const std::string& packets, Clock::time_point now);

    std::optional<std::int64_t> lastPCR_;  // newest PCR written, on the recording's time line
    Clock::time_point lastAt_{};           // when it arrived
    bool joined_ = true;                   // the current connection's shift is known
    std::int64_t shift_ = 0;               // ticks added to the current connection's stamps
    std::string waiting_;                  // packets of a new connection before its first PCR
};

}  // namespace vornex
