#include "core/playback/ts_keyframes.hpp"

#include "core/playback/ts_packets.hpp"

namespace vornex {
namespace {

// Where the payload of a packet starts, or 0 when it has none.
std::size_t payloadStart(const std::uint8_t* packet) {
    const int control = (packet[3] >> 4) & 3;
    if ((control & 1) == 0) return 0;
    std::size_t at = 4;
    if (control & 2) at += 1 + packet[4];
    return at < kTsPacketSize ? at : 0;
}

bool unitStart(const std::uint8_t* packet) {
    return (packet[1] & 0x40) != 0;
}

int pidOf(const std::uint8_t* packet) {
    return ((packet[1] & 0x1f) << 8) | packet[2];
}

// A table section that begins in this packet and ends in it too, as PAT and PMT nearly always do:
// [start, end) without its CRC; false for anything else (a table over several packets is not read).
bool sectionIn(const std::uint8_t* packet, std::uint8_t tableID, std::size_t& start, std::size_t& end) {
    const std::size_t payload = payloadStart(packet);
    if (payload == 0 || !unitStart(packet)) return false;
    start = payload + 1 + packet[payload];
    if (start + 8 > kTsPacketSize || packet[start] != tableID) return false;
    const std::size_t length = ((packet[start + 1] & 0x0f) << 8) | packet[start + 2];
    if (length < 9 || start + 3 + length > kTsPacketSize) return false;
    if ((packet[start + 5] & 1) == 0) return false;  // a table announced for later
    end = start + 3 + length - 4;
    return true;
}

bool isVideoType(std::uint8_t type) {
    switch (type) {
        case 0x01:  // MPEG-1
        case 0x02:  // MPEG-2
        case 0x10:  // MPEG-4 part 2
        case 0x1b:  // H.264
        case 0x24:  // H.265
            return true;
        default:
            return false;
    }
}

// A start code in the first bytes of a picture that only a decodable start carries: an H.264 IDR
// or sequence parameter set, an H.265 random-access picture or video parameter set, an MPEG
// sequence header.
bool opensDecoding(std::uint8_t type, std::uint8_t code) {
    switch (type) {
        case 0x1b: {
            const int nal = code & 0x1f;
            return nal == 5 || nal == 7;
        }
        case 0x24: {
            const int nal = (code >> 1) & 0x3f;
            return (nal >= 16 && nal <= 21) || nal == 32;
        }
        default:
            return code == 0xb3 || code == 0xb0;
    }
}

// The random access indicator of the adaptation field, or a decodable start in the packet's PES.
bool startsPicture(const std::uint8_t* packet, std::uint8_t type) {
    const bool adaptation = (packet[3] & 0x20) != 0;
    if (adaptation && packet[4] > 0 && (packet[5] & 0x40) != 0) return true;
    const std::size_t pes = payloadStart(packet);
    if (pes == 0 || pes + 9 > kTsPacketSize) return false;
    if (packet[pes] != 0 || packet[pes + 1] != 0 || packet[pes + 2] != 1) return false;
    for (std::size_t at = pes + 9 + packet[pes + 8]; at + 3 < kTsPacketSize; ++at)
        if (packet[at] == 0 && packet[at + 1] == 0 && packet[at + 2] == 1 &&
            opensDecoding(type, packet[at + 3]))
            return true;
    return false;
}

}  // namespace

bool KeyframeFinder::Starts(const std::uint8_t* packet) {
    const int pid = pidOf(packet);
    if (pid == 0) {
        readPAT(packet);
        return false;
    }
    if (pid == pmtPID_) {
        readPMT(packet);
        return false;
    }
    return pid == videoPID_ && !pmt_.empty() && unitStart(packet) && startsPicture(packet, videoType_);
}

void KeyframeFinder::readPAT(const std::uint8_t* packet) {
    std::size_t start = 0, end = 0;
    if (!sectionIn(packet, 0x00, start, end)) return;
    for (std::size_t at = start + 8; at + 4 <= end; at += 4) {
        const int program = (packet[at] << 8) | packet[at + 1];
        if (program == 0) continue;  // the network information table
        const int pmt = ((packet[at + 2] & 0x1f) << 8) | packet[at + 3];
        if (pmt != pmtPID_) {
            pmtPID_ = pmt;
            videoPID_ = -1;
            pmt_.clear();
        }
        pat_.assign(reinterpret_cast<const char*>(packet), kTsPacketSize);
        return;
    }
}

void KeyframeFinder::readPMT(const std::uint8_t* packet) {
    std::size_t start = 0, end = 0;
    if (!sectionIn(packet, 0x02, start, end) || start + 12 > end) return;
    const std::size_t infoLength = ((packet[start + 10] & 0x0f) << 8) | packet[start + 11];
    for (std::size_t at = start + 12 + infoLength; at + 5 <= end;) {
        const std::uint8_t type = packet[at];
        const int pid = ((packet[at + 1] & 0x1f) << 8) | packet[at + 2];
        if (isVideoType(type)) {
            videoPID_ = pid;
            videoType_ = type;
            pmt_.assign(reinterpret_cast<const char*>(packet), kTsPacketSize);
            return;
        }
        at += 5 + (((packet[at + 3] & 0x0f) << 8) | packet[at + 4]);
    }
    videoPID_ = -1;  // no video: audio-only channels start from clock points
    pmt_.clear();
}

std::string KeyframeFinder::Tables() const {
    if (pat_.empty() || pmt_.empty()) return {};
    return pat_ + pmt_;
}

}  // namespace vornex
