#include "core/playback/ts_splice.hpp"

#include <gtest/gtest.h>

#include <string>

#include "core/playback/dvr_fixture.hpp"
#include "core/playback/ts_packets.hpp"

namespace vornex {
namespace {

using namespace std::chrono_literals;
using testing::TsPacketWith;

constexpr std::int64_t kWrap = std::int64_t{1} << 33;

void putStamp(std::string& packet, std::size_t at, int prefix, std::int64_t ticks) {
    packet[at] = static_cast<char>((prefix << 4) | ((ticks >> 29) & 0x0e) | 1);
    packet[at + 1] = static_cast<char>(ticks >> 22);
    packet[at + 2] = static_cast<char>(((ticks >> 14) & 0xfe) | 1);
    packet[at + 3] = static_cast<char>(ticks >> 7);
    packet[at + 4] = static_cast<char>(((ticks << 1) & 0xfe) | 1);
}

std::int64_t stampAt(const std::string& packet, std::size_t at) {
    const auto* b = reinterpret_cast<const std::uint8_t*>(packet.data() + at);
    return (std::int64_t{b[0] & 0x0e} << 29) | (std::int64_t{b[1]} << 22) |
           (std::int64_t{b[2] & 0xfe} << 14) | (std::int64_t{b[3]} << 7) | (b[4] >> 1);
}

// A packet that starts a video PES with PTS and DTS (and, optionally, carries a PCR before it).
std::string pesPacket(std::int64_t pts, std::int64_t dts, std::optional<std::int64_t> pcr = {}) {
    std::string packet = TsPacketWith(0x100, 0, pcr);
    packet[1] = static_cast<char>(packet[1] | 0x40);  // unit start
    const std::size_t at = pcr ? 12 : 4;
    const char header[] = {0, 0, 1, '\xe0', 0, 0, '\x80', '\xc0', 10};
    packet.replace(at, sizeof header, header, sizeof header);
    putStamp(packet, at + 9, 3, pts);
    putStamp(packet, at + 14, 1, dts);
    return packet;
}

std::int64_t pcrOf(const std::string& packet) {
    return *PacketPCR(reinterpret_cast<const std::uint8_t*>(packet.data()));
}

TEST(ShiftTimestamps, MovesPcrPtsAndDtsModuloTheirRange) {
    struct Case {
        std::int64_t pcr, pts, dts, shift;
    };
    for (const Case& c : {Case{1000, 4600, 1000, 90'000}, Case{kWrap - 10, kWrap - 5, 5, 20},
                          Case{90'000, 100'000, 95'000, -180'000}}) {
        std::string packet = pesPacket(c.pts, c.dts, c.pcr);
        const std::string before = packet;
        ShiftTimestamps(reinterpret_cast<std::uint8_t*>(packet.data()), c.shift);
        auto wrapped = [](std::int64_t t) { return ((t % kWrap) + kWrap) % kWrap; };
        EXPECT_EQ(pcrOf(packet), wrapped(c.pcr + c.shift));
        EXPECT_EQ(stampAt(packet, 12 + 9), wrapped(c.pts + c.shift));
        EXPECT_EQ(stampAt(packet, 12 + 14), wrapped(c.dts + c.shift));
        // Everything else stays: the 4-bit prefixes, markers, the PCR's reserved bits and extension.
        for (std::size_t i : {std::size_t{11}, std::size_t{12 + 9}, std::size_t{12 + 14}})
            EXPECT_EQ(packet[i] & 0xf1, before[i] & 0xf1) << i;
        EXPECT_EQ(packet[10] & 0x7f, before[10] & 0x7f);
        EXPECT_EQ(packet.substr(31), before.substr(31));
    }
    // A packet that carries no stamps, or a PES without them, is left alone.
    std::string plain = TsPacketWith(0x100, 7);
    const std::string kept = plain;
    ShiftTimestamps(reinterpret_cast<std::uint8_t*>(plain.data()), 12345);
    EXPECT_EQ(plain, kept);
}

TEST(ClockSplice, LaterConnectionsContinueTheTimeLineByTheWallClockGap) {
    ClockSplice splice;
    const Clock::time_point start{};
    // The first connection keeps its own stamps.
    std::string first = TsPacketWith(0x100, 0, 900'000) + pesPacket(930'000, 920'000);
    const std::string sent = first;
    splice.Feed(first, start);
    EXPECT_EQ(first, sent);

    // The provider restarts its clock at 0; 2 s later the new connection's first PCR arrives after
    // a packet without one, which waits for it.
    splice.NextConnection();
    std::string early = pesPacket(40'000, 30'000);
    splice.Feed(early, start + 1s);
    EXPECT_TRUE(early.empty()) << "held until the connection's clock is known";
    std::string next = TsPacketWith(0x100, 1, 0) + TsPacketWith(0x100, 2, 9'000);
    splice.Feed(next, start + 2s);
    ASSERT_EQ(next.size(), 3u * 188);
    const std::int64_t shift = 900'000 + 180'000;
    EXPECT_EQ(stampAt(next, 4 + 9), 40'000 + shift) << "the held packet is shifted too";
    EXPECT_EQ(pcrOf(next.substr(188)), shift);
    EXPECT_EQ(pcrOf(next.substr(376)), 9'000 + shift);

    // The same shift holds for the rest of that connection.
    std::string later = TsPacketWith(0x100, 3, 18'000);
    splice.Feed(later, start + 5s);
    EXPECT_EQ(pcrOf(later), 18'000 + shift);
}

}  // namespace
}  // namespace vornex
