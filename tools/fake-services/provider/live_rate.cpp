/*
 * Pads a live stream with null packets up to a bit rate read from the environment; at a rate of 0
 * nothing is due, so nothing is added.
 */
#include "provider/live_rate.hpp"

#include <cstdlib>

#include "media/ts_loop.hpp"

namespace vornex::fake {

std::uint64_t LiveBitrate() {
    const char* text = std::getenv("VORNEX_FAKE_LIVE_BITRATE");
    return text ? std::strtoull(text, nullptr, 10) : 0;
}

void PadLiveStream(std::string& buffer, std::uint64_t& sent, std::uint64_t rate, std::uint64_t elapsed27MHz) {
    // Null packets: pid 0x1FFF, payload only, ignored by every reader.
    static const std::string kNull = [] {
        std::string packet(kTsPacket, '\xff');
        packet[0] = 0x47;
        packet[1] = 0x1f;
        packet[2] = '\xff';
        packet[3] = 0x10;
        return packet;
    }();
    // At 8,000,000 bits per second, 27,000,000 ticks make one second and 1,000,000 bytes due.
    const std::uint64_t due = static_cast<std::uint64_t>(static_cast<double>(rate) / 8 * elapsed27MHz / 27e6);
    while (sent + buffer.size() < due) buffer += kNull;
}

}  // namespace vornex::fake
