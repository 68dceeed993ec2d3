#pragma once
// An endless MPEG transport stream made by repeating one short clip. Each repetition shifts PCR, PTS
// and DTS by the clip's length and carries continuity counters on, so a player sees one unbroken
// stream. Any packet of the endless stream can be made on its own, which serves byte ranges too.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vornex::fake {

constexpr std::size_t kTsPacket = 188;
using TsPacket = std::array<std::uint8_t, kTsPacket>;

class TsLoop {
public:
    // Throws std::runtime_error when the bytes are not a transport stream with time stamps.
    explicit TsLoop(std::string clip);
    static TsLoop load(const std::filesystem::path& path);

    std::uint64_t packetsPerLoop() const { return packets_.size(); }
    // Length of one repetition in 90 kHz ticks.
    std::uint64_t loopTicks() const { return loopTicks_; }
    // Packet `index` of the endless stream, time stamps shifted by `baseTicks` more.
    TsPacket packet(std::uint64_t index, std::uint64_t baseTicks) const;
    // The 27 MHz clock of packet `index` counted from the clip's own origin without wrapping, when
    // the packet carries a PCR; pacing uses it.
    std::optional<std::uint64_t> clockAt(std::uint64_t index) const;

private:
    struct Info {
        std::uint16_t pid = 0;
        bool payload = false;
        std::uint8_t firstCounter = 0;     // counter of the pid's first payload packet in the clip
        std::uint32_t payloadsBefore = 0;  // payload packets of the pid earlier in the clip
        std::uint32_t pidPayloads = 0;     // payload packets of the pid in the whole clip
        bool pcr = false;
        std::uint64_t pcrBase = 0;
        std::uint16_t pcrExtension = 0;
        std::uint8_t ptsAt = 0;  // byte offset of the PTS field, 0 when none
        std::uint8_t dtsAt = 0;
    };

    void index();
    void measureLoop();

    std::string bytes_;
    std::vector<Info> packets_;
    std::uint64_t loopTicks_ = 0;
};

// Reads a 33-bit time stamp field of a PES header / writes it keeping its 4-bit prefix.
std::uint64_t readTimestamp(const std::uint8_t* field);
void writeTimestamp(std::uint8_t* field, std::uint64_t ticks);

}  // namespace vornex::fake
