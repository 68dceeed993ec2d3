// libFuzzer target for the timeshift recorder's packet alignment and PCR clock. The first input byte
// chooses the piece size the bytes arrive in; the rest is the stream.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <string>
#include <string_view>

#include "core/playback/ts_packets.hpp"

using vornex::kTsPacketSize;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t piece = std::size_t{data[0]} * 7 + 1;
    std::string_view stream(reinterpret_cast<const char*>(data + 1), size - 1);

    vornex::PacketAligner aligner;
    vornex::PcrClock clock;
    std::deque<vornex::ClockPoint> points;
    std::string packets;
    std::size_t taken = 0;
    for (std::size_t at = 0; at < stream.size(); at += piece) {
        const std::size_t before = packets.size();
        aligner.Feed(stream.substr(at, piece), packets);
        // Only whole packets, each opening on a sync byte; the carried tail stays below one packet.
        if (packets.size() % kTsPacketSize != 0 || aligner.Pending() >= kTsPacketSize) std::abort();
        for (std::size_t p = before; p < packets.size(); p += kTsPacketSize) {
            if (packets[p] != vornex::kTsSync) std::abort();
            if (auto ms = clock.Moment(reinterpret_cast<const std::uint8_t*>(packets.data() + p)))
                vornex::AddClockPoint(points, *ms, static_cast<std::int64_t>(p));
        }
        taken = std::min(stream.size(), at + piece);
        if (packets.size() + aligner.Pending() > taken) std::abort();  // nothing invented
    }
    // Points move forward in bytes and by at least 300 ms of stream time each.
    for (std::size_t i = 1; i < points.size(); ++i) {
        if (points[i].Offset <= points[i - 1].Offset) std::abort();
        if (points[i].MS - points[i - 1].MS < 300) std::abort();
    }
    if (!points.empty() && points.front().MS != 0) std::abort();
    return 0;
}
