#pragma once
// Transport-stream packets as the timeshift recorder reads them: finding whole 188-byte packets in
// bytes that arrive in pieces, and turning the Program Clock Reference of one identifier into
// milliseconds of stream time. Pure code, no I/O.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

namespace vornex {

constexpr std::size_t kTsPacketSize = 188;
constexpr char kTsSync = 0x47;

// Cuts arriving bytes into whole packets. A packet is taken at a sync byte that has another one 188
// bytes later; with fewer than two packets' worth of bytes at hand, its own sync byte must do.
// Bytes skipped while looking for sync are dropped; an incomplete tail waits for the next bytes.
class PacketAligner {
public:
    PacketAligner();
    // Appends the whole packets found to `packets`.
    void Feed(std::string_view bytes, std::string& packets);
    std::size_t Pending() const { return carry_.size(); }

private:
    std::string carry_;
};

// The 33-bit PCR base (90 kHz) of a packet that carries one.
std::optional<std::int64_t> PacketPCR(const std::uint8_t* packet);

// A moment of the recording: `MS` of stream time since its first PCR, at byte `Offset`.
struct ClockPoint {
    std::int64_t MS = 0;
    std::int64_t Offset = 0;
};

// The 90 kHz PCR of the first identifier seen carrying one, counted on across wrap-arounds of its
// 33-bit counter.
class PcrClock {
public:
    // The packet's moment in ms since the first PCR, when it is a PCR of the followed identifier.
    std::optional<std::int64_t> Moment(const std::uint8_t* packet);
    // The next PCR may come on another identifier: a new connection of the same channel. Its
    // moments go on from the same time line.
    void FollowAnyPID() { pid_ = -1; }

private:
    std::int64_t firstPCR_ = -1;
    std::int64_t lastPCR_ = 0;
    std::int64_t wrap_ = 0;  // ticks added for wrap-arounds, a multiple of 2^33
    int pid_ = -1;
};

// Keeps at most one point per 300 ms of stream time; a moment that went backwards adds nothing.
void AddClockPoint(std::deque<ClockPoint>& points, std::int64_t ms, std::int64_t offset);

}  // namespace vornex
