/*
 * Turns bytes cut at arbitrary places into aligned 188-byte packets, and packet clocks into
 * milliseconds. PacketAligner keeps an unfinished tail between calls, while PcrClock holds on to
 * one identifier and extends its counter past each wrap. AddClockPoint thins such moments into a
 * sparse index of time against byte offset.
 */
#include "core/playback/ts_packets.hpp"

#include <cstring>

namespace vornex {
namespace {

constexpr std::int64_t kPcrModulus = std::int64_t{1} << 33;
constexpr std::int64_t kWrapThreshold = std::int64_t{1} << 32;
constexpr std::int64_t kPointSpacingMS = 300;

}  // namespace

PacketAligner::PacketAligner() {
    carry_.reserve(56'400 + kTsPacketSize);
}

void PacketAligner::Feed(std::string_view bytes, std::string& packets) {
    carry_.append(bytes);
    const char* data = carry_.data();
    const std::size_t size = carry_.size();
    std::size_t i = 0;
    while (size - i >= kTsPacketSize) {
        if (data[i] != kTsSync) {
            // Searches only the positions that leave room for a whole packet: with 200 bytes left,
            // the first 13.
            const void* sync = std::memchr(data + i, kTsSync, size - i - kTsPacketSize + 1);
            if (!sync) {
                // Keeps the last 187 bytes, because a packet may still begin among them.
                i = size - kTsPacketSize + 1;
                break;
            }
            i = static_cast<const char*>(sync) - data;
            continue;
        }
        // Take the whole run of packets that each have a sync byte 188 bytes later in one append.
        std::size_t end = i;
        while (size - end >= 2 * kTsPacketSize && data[end] == kTsSync &&
               data[end + kTsPacketSize] == kTsSync)
            end += kTsPacketSize;
        if (end == i) {
            if (size - i >= 2 * kTsPacketSize) {  // a lone 0x47 without a partner: not a packet
                ++i;
                continue;
            }
            end = i + kTsPacketSize;  // too little data to check the next sync byte
        }
        packets.append(data + i, end - i);
        i = end;
    }
    carry_.erase(0, i);
}

std::optional<std::int64_t> PacketPCR(const std::uint8_t* packet) {
    // The adaptation field must exist and hold at least 7 bytes: one of flags, then six of PCR.
    if ((packet[3] & 0x20) == 0 || packet[4] < 7 || (packet[5] & 0x10) == 0) return std::nullopt;
    const std::uint32_t high = (std::uint32_t{packet[6]} << 24) | (std::uint32_t{packet[7]} << 16) |
                               (std::uint32_t{packet[8]} << 8) | std::uint32_t{packet[9]};
    // The 33-bit base is 32 bits from bytes 6 to 9 plus the top bit of byte 10; the finer
    // extension after it is ignored.
    return (std::int64_t{high} << 1) | (packet[10] >> 7);
}

std::optional<std::int64_t> PcrClock::Moment(const std::uint8_t* packet) {
    const auto pcr = PacketPCR(packet);
    if (!pcr) return std::nullopt;
    const int pid = ((packet[1] & 0x1f) << 8) | packet[2];
    if (pid_ == -1) pid_ = pid;
    if (pid != pid_) return std::nullopt;
    const std::int64_t base = *pcr;
    if (firstPCR_ == -1) firstPCR_ = lastPCR_ = base;
    // Only a drop of more than half the counter's range is a wrap. From 8589934000 to 500, 2^33 is
    // added and the clock advances 1092 ticks, about 12 ms; a smaller drop simply gives an earlier
    // moment.
    if (base < lastPCR_ && lastPCR_ - base > kWrapThreshold) wrap_ += kPcrModulus;
    lastPCR_ = base;
    return (base + wrap_ - firstPCR_) / 90;
}

void AddClockPoint(std::deque<ClockPoint>& points, std::int64_t ms, std::int64_t offset) {
    // With the last point at 900 ms, 1199 is dropped and 1200 kept. A backward moment gives a
    // negative difference and is dropped too, which keeps the points in ascending order.
    if (!points.empty() && ms - points.back().MS < kPointSpacingMS) return;
    points.push_back({ms, offset});
}

}  // namespace vornex
