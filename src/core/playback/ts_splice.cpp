/*
 * Rewrites the clocks of a reconnected stream so that it continues the time line of the connection
 * before it. Feed takes whole, aligned packets, holds those of a new connection until a PCR
 * appears, and derives from it one shift for PCR, PTS and DTS alike, which keeps them in step. The
 * last PCR passed on and its time are the base of the next join. NextConnection must come before a
 * new connection's bytes, or they get the old shift.
 */
#include "core/playback/ts_splice.hpp"

#include <chrono>

#include "core/playback/ts_packets.hpp"

namespace vornex {
namespace {

constexpr std::int64_t kModulus = std::int64_t{1} << 33;
// A new connection that sends this much without a PCR has no usable clock: its packets go on
// unchanged rather than pile up.
constexpr std::size_t kMaxWaiting = 4 * 1024 * 1024;

std::int64_t wrapped(std::int64_t ticks) {
    // The remainder keeps the sign of `ticks`, so a negative one is brought back into range: -90
    // becomes 8589934502.
    const std::int64_t rest = ticks % kModulus;
    return rest < 0 ? rest + kModulus : rest;
}

std::size_t payloadStart(const std::uint8_t* packet) {
    // An adaptation field adds its length byte and its content to the 4 header bytes: a length of
    // 7 puts the payload at 12.
    return (packet[3] & 0x20) != 0 ? 5 + std::size_t{packet[4]} : 4;
}

std::int64_t readStamp(const std::uint8_t* field) {
    // The 33 bits are stored as groups of 3, 15 and 15, each followed by a marker bit that is
    // masked or shifted out.
    return (std::int64_t{field[0] & 0x0e} << 29) | (std::int64_t{field[1]} << 22) |
           (std::int64_t{field[2] & 0xfe} << 14) | (std::int64_t{field[3]} << 7) | (field[4] >> 1);
}

void writeStamp(std::uint8_t* field, std::int64_t ticks) {
    // Keeps the prefix and marker bits around the top three time bits; the markers in bytes 2 and
    // 4 are written as 1.
    field[0] = static_cast<std::uint8_t>((field[0] & 0xf1) | ((ticks >> 29) & 0x0e));
    field[1] = static_cast<std::uint8_t>(ticks >> 22);
    field[2] = static_cast<std::uint8_t>(((ticks >> 14) & 0xfe) | 1);
    field[3] = static_cast<std::uint8_t>(ticks >> 7);
    field[4] = static_cast<std::uint8_t>(((ticks << 1) & 0xfe) | 1);
}

// Stream ids whose PES packets carry no optional header, hence no time stamps.
bool hasOptionalHeader(std::uint8_t streamID) {
    switch (streamID) {
        case 0xbc: case 0xbe: case 0xbf: case 0xf0: case 0xf1: case 0xf2: case 0xf8: case 0xff:
            return false;
        default:
            return true;
    }
}

void shiftPES(std::uint8_t* packet, std::int64_t ticks) {
    const bool unitStart = (packet[1] & 0x40) != 0;
    const bool payload = (packet[3] & 0x10) != 0;
    const bool scrambled = (packet[3] & 0xc0) != 0;
    // Only the packet that starts a PES unit holds its header, and a scrambled payload cannot be
    // parsed.
    if (!unitStart || !payload || scrambled) return;
    const std::size_t at = payloadStart(packet);
    // PTS and DTS reach up to byte 18 of the PES header. This must precede any read through `pes`,
    // since a length byte of 255 would put the payload at 260, outside the packet.
    if (at + 19 > kTsPacketSize) return;
    std::uint8_t* pes = packet + at;
    if (pes[0] != 0 || pes[1] != 0 || pes[2] != 1 || !hasOptionalHeader(pes[3])) return;
    if ((pes[6] & 0xc0) != 0x80) return;
    // 2 means a PTS alone, 3 a PTS followed by a DTS; 0 and 1 leave the packet unchanged.
    const int flags = pes[7] >> 6;
    if (flags & 2) writeStamp(pes + 9, wrapped(readStamp(pes + 9) + ticks));
    if (flags == 3) writeStamp(pes + 14, wrapped(readStamp(pes + 14) + ticks));
}

}  // namespace

void ShiftTimestamps(std::uint8_t* packet, std::int64_t ticks) {
    if (const auto pcr = PacketPCR(packet)) {
        const std::int64_t moved = wrapped(*pcr + ticks);
        // The reverse of PacketPCR; the low seven bits of byte 10 do not belong to the base and
        // are kept.
        packet[6] = static_cast<std::uint8_t>(moved >> 25);
        packet[7] = static_cast<std::uint8_t>(moved >> 17);
        packet[8] = static_cast<std::uint8_t>(moved >> 9);
        packet[9] = static_cast<std::uint8_t>(moved >> 1);
        packet[10] = static_cast<std::uint8_t>(((moved & 1) << 7) | (packet[10] & 0x7f));
    }
    shiftPES(packet, ticks);
}

void ClockSplice::NextConnection() {
    // The first connection keeps its own clock; so does a recording that has seen no PCR yet.
    joined_ = !lastPCR_.has_value();
    shift_ = 0;
    waiting_.clear();
}

void ClockSplice::Feed(std::string& packets, Clock::time_point now) {
    auto* bytes = reinterpret_cast<std::uint8_t*>(packets.data());
    if (!joined_) {
        std::optional<std::int64_t> first;
        for (std::size_t at = 0; at < packets.size() && !first; at += kTsPacketSize)
            first = PacketPCR(bytes + at);
        // While no PCR has come, the packets are held and the caller gets an empty batch.
        if (!first && waiting_.size() + packets.size() <= kMaxWaiting) {
            waiting_ += packets;
            packets.clear();
            return;
        }
        if (first) {
            const auto gap = std::chrono::duration_cast<std::chrono::microseconds>(now - lastAt_).count();
            // Places the new connection's first PCR where the old clock would be by now, a
            // microsecond being 9/100 of a 90 kHz tick. With a last PCR of 900000, a gap of 2 s
            // and a first PCR of 500000, the shift is 580000 and the PCR becomes 1080000.
            shift_ = wrapped(*lastPCR_ + gap * 9 / 100 - *first);
        }
        joined_ = true;
        // Held packets go in front to keep the order of arrival. The insertion may move the
        // string's storage, so `bytes` is fetched again below.
        packets.insert(0, waiting_);
        waiting_.clear();
        bytes = reinterpret_cast<std::uint8_t*>(packets.data());
    }
    if (shift_ != 0)
        for (std::size_t at = 0; at < packets.size(); at += kTsPacketSize) ShiftTimestamps(bytes + at, shift_);
    // Runs after the shift, so the remembered PCR lies on the output's time line, which the next
    // join continues.
    noteLastPCR(packets, now);
}

void ClockSplice::noteLastPCR(const std::string& packets, Clock::time_point now) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(packets.data());
    // Walks backwards to find the latest PCR first; a batch without one leaves the earlier PCR and
    // its time as a pair.
    for (std::size_t at = packets.size(); at >= kTsPacketSize; at -= kTsPacketSize) {
        if (const auto pcr = PacketPCR(bytes + at - kTsPacketSize)) {
            lastPCR_ = pcr;
            lastAt_ = now;
            return;
        }
    }
}

}  // namespace vornex
