/*
 * Turns one short transport stream clip into an endless stream whose packets can be computed in
 * any order. The constructor runs index(), which notes for each packet where its clock, time
 * stamps and counter lie, and then measureLoop(), which reads the stamps at those offsets to find
 * how long a repetition lasts. packet() copies a clip packet and patches just those fields, and
 * clockAt() gives the matching time for pacing. Both are const and work from the index alone, so
 * no position in the stream is kept between calls.
 */
#include "media/ts_loop.hpp"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

namespace vornex::fake {

namespace {

constexpr std::uint64_t kWrap = 1ull << 33;

// Byte offset where the payload of a packet starts, or 0 when it has none.
std::size_t payloadStart(const std::uint8_t* packet) {
    // Bit 0 announces a payload, bit 1 an adaptation field before it. That field's length byte
    // does not count itself: a length of 7 puts the payload at 4 + 1 + 7 = 12. A real payload
    // starts at 4 or later, so 0 is free to mean none.
    int control = (packet[3] >> 4) & 3;
    if (!(control & 1)) return 0;
    std::size_t at = 4;
    if (control & 2) at += 1 + packet[4];
    return at < kTsPacket ? at : 0;
}

// The listed stream ids have no optional PES header: their data follows the length field directly,
// so reading flags or stamps there would misread data, and patching would damage it.
bool carriesPesHeader(std::uint8_t streamId) {
    switch (streamId) {
        case 0xBC:
        case 0xBE:
        case 0xBF:
        case 0xF0:
        case 0xF1:
        case 0xF2:
        case 0xF8:
        case 0xFF:
            return false;
        default:
            return streamId >= 0xBD;
    }
}

}  // namespace

std::uint64_t readTimestamp(const std::uint8_t* field) {
    // The 33 bits are split 3 + 8 + 7 + 8 + 7 over five bytes; the shifts drop the marker bit that
    // ends bytes 0, 2 and 4.
    return (static_cast<std::uint64_t>((field[0] >> 1) & 0x07) << 30) |
           (static_cast<std::uint64_t>(field[1]) << 22) | (static_cast<std::uint64_t>(field[2] >> 1) << 15) |
           (static_cast<std::uint64_t>(field[3]) << 7) | (field[4] >> 1);
}

void writeTimestamp(std::uint8_t* field, std::uint64_t ticks) {
    ticks %= kWrap;
    // Keeps the upper four bits already in the field and sets the marker bits to 1, so the field
    // must hold a valid prefix beforehand.
    field[0] = static_cast<std::uint8_t>((field[0] & 0xF0) | ((ticks >> 29) & 0x0E) | 1);
    field[1] = static_cast<std::uint8_t>(ticks >> 22);
    field[2] = static_cast<std::uint8_t>(((ticks >> 14) & 0xFE) | 1);
    field[3] = static_cast<std::uint8_t>(ticks >> 7);
    field[4] = static_cast<std::uint8_t>(((ticks << 1) & 0xFE) | 1);
}

// An empty clip is refused here because packet() and clockAt() divide by the packet count.
TsLoop::TsLoop(std::string clip) : bytes_(std::move(clip)) {
    if (bytes_.empty() || bytes_.size() % kTsPacket != 0)
        throw std::runtime_error("clip is not whole TS packets");
    index();
    measureLoop();
}

TsLoop TsLoop::load(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    std::stringstream content;
    content << in.rdbuf();
    return TsLoop(content.str());
}

void TsLoop::index() {
    std::map<std::uint16_t, std::uint32_t> payloads;
    std::map<std::uint16_t, std::uint8_t> firstCounters;
    packets_.resize(bytes_.size() / kTsPacket);
    for (std::size_t i = 0; i < packets_.size(); ++i) {
        const auto* packet = reinterpret_cast<const std::uint8_t*>(bytes_.data()) + i * kTsPacket;
        if (packet[0] != 0x47) throw std::runtime_error("lost TS sync in clip");
        Info& info = packets_[i];
        info.pid = static_cast<std::uint16_t>(((packet[1] & 0x1F) << 8) | packet[2]);
        int control = (packet[3] >> 4) & 3;
        info.payload = control & 1;
        // Length 7 is the least that holds the flags byte and the six PCR bytes; the 0x10 flag
        // says a PCR is present.
        if ((control & 2) && packet[4] >= 7 && (packet[5] & 0x10)) {
            const std::uint8_t* field = packet + 6;
            info.pcr = true;
            // The base takes 8 + 8 + 8 + 8 + 1 bits. The first byte is widened before its shift
            // because it reaches bit 32. Six reserved bits follow, then the 9-bit extension.
            info.pcrBase = (static_cast<std::uint64_t>(field[0]) << 25) | (field[1] << 17) | (field[2] << 9) |
                           (field[3] << 1) | (field[4] >> 7);
            info.pcrExtension = static_cast<std::uint16_t>(((field[4] & 1) << 8) | field[5]);
        }
        std::size_t start = payloadStart(packet);
        bool unitStart = packet[1] & 0x40;
        // The PTS sits 9 bytes into the PES header and is 5 bytes long, so 14 bytes must fit in
        // this packet; with a DTS behind it, 19. Flags 2 means PTS alone, 3 means both.
        if (unitStart && start && start + 14 <= kTsPacket && packet[start] == 0 && packet[start + 1] == 0 &&
            packet[start + 2] == 1 && carriesPesHeader(packet[start + 3])) {
            int flags = (packet[start + 7] >> 6) & 3;
            if (flags & 2) info.ptsAt = static_cast<std::uint8_t>(start + 9);
            if (flags == 3 && start + 19 <= kTsPacket) info.dtsAt = static_cast<std::uint8_t>(start + 14);
        }
        // Null packets (pid 0x1FFF) are left out because their counter has no meaning. For the
        // others, payloadsBefore is the count before this packet, so a pid's first payload packet
        // gets 0.
        if (info.payload && info.pid != 0x1FFF) {
            if (!firstCounters.count(info.pid)) firstCounters[info.pid] = packet[3] & 0x0F;
            info.payloadsBefore = payloads[info.pid]++;
        } else {
            info.payloadsBefore = payloads[info.pid];
        }
    }
    // A second pass, since the totals per pid are known only once the whole clip has been read.
    for (auto& info : packets_) {
        info.pidPayloads = payloads[info.pid];
        info.firstCounter = firstCounters[info.pid];
    }
}

// One repetition lasts as long as the stream with the finest time stamps (the video, one frame per
// PES packet) from its first stamp to the end of its last frame. Audio PES packets may carry several
// frames, so their gaps say little about the last one's length; they only may not reach past the seam.
void TsLoop::measureLoop() {
    std::map<std::uint16_t, std::vector<std::uint64_t>> stamps;
    for (std::size_t i = 0; i < packets_.size(); ++i) {
        if (!packets_[i].ptsAt) continue;
        const auto* packet = reinterpret_cast<const std::uint8_t*>(bytes_.data()) + i * kTsPacket;
        stamps[packets_[i].pid].push_back(readTimestamp(packet + packets_[i].ptsAt));
    }
    struct Span {
        std::uint64_t first, last, step;
        std::size_t count;
    };
    std::vector<Span> spans;
    for (auto& [pid, list] : stamps) {
        // Video stamps follow decoding order and may jump back, so they are sorted before gaps are
        // taken. Equal stamps give a gap of 0, which is skipped.
        std::sort(list.begin(), list.end());
        std::uint64_t step = 0;
        for (std::size_t i = 1; i < list.size(); ++i) {
            std::uint64_t gap = list[i] - list[i - 1];
            if (gap && (!step || gap < step)) step = gap;
        }
        spans.push_back({list.front(), list.back(), step, list.size()});
    }
    if (spans.empty()) throw std::runtime_error("clip has no time stamps");
    auto finest = std::max_element(spans.begin(), spans.end(),
                                   [](const Span& a, const Span& b) { return a.count < b.count; });
    // With 50 frames 3600 ticks apart starting at 0, the last stamp is 176400 and the loop is
    // 176400 + 3600 = 180000 ticks, two seconds.
    loopTicks_ = finest->last + finest->step - finest->first;
    for (const auto& span : spans) {
        // Another stream whose last stamp would meet or pass its own first stamp of the next
        // repetition lengthens the loop, so stamps do not run backwards at the seam.
        if (span.last >= span.first + loopTicks_) loopTicks_ = span.last + span.step - span.first;
    }
    // Reached when no stream has two different stamps, which leaves every step and span at 0.
    if (!loopTicks_) throw std::runtime_error("clip has no time stamps");
}

TsPacket TsLoop::packet(std::uint64_t index, std::uint64_t baseTicks) const {
    // In a clip of 1000 packets, index 2005 is packet 5 of repetition 2 and is shifted by two loop
    // lengths.
    std::uint64_t loop = index / packets_.size();
    const Info& info = packets_[index % packets_.size()];
    TsPacket out;
    std::memcpy(out.data(), bytes_.data() + (index % packets_.size()) * kTsPacket, kTsPacket);
    std::uint64_t shift = baseTicks + loop * loopTicks_;
    if (info.pcr) {
        // The shift is a whole number of 90 kHz ticks, so the extension, which counts within one
        // tick, stays as it was. 0x7E sets the six reserved bits between the two.
        std::uint64_t base = (info.pcrBase + shift) % kWrap;
        std::uint8_t* field = out.data() + 6;
        field[0] = static_cast<std::uint8_t>(base >> 25);
        field[1] = static_cast<std::uint8_t>(base >> 17);
        field[2] = static_cast<std::uint8_t>(base >> 9);
        field[3] = static_cast<std::uint8_t>(base >> 1);
        field[4] = static_cast<std::uint8_t>(((base & 1) << 7) | 0x7E | (info.pcrExtension >> 8));
        field[5] = static_cast<std::uint8_t>(info.pcrExtension);
    }
    if (info.ptsAt) writeTimestamp(out.data() + info.ptsAt, readTimestamp(out.data() + info.ptsAt) + shift);
    if (info.dtsAt) writeTimestamp(out.data() + info.dtsAt, readTimestamp(out.data() + info.dtsAt) + shift);
    // With first counter 5 and 10 payload packets per clip, the packet with 3 before it in
    // repetition 1 gets 10 + 3 + 5 + 16 = 34, whose low four bits are 2. Null packets and pids
    // without payload keep the clip's counter.
    if (info.pid != 0x1FFF && info.pidPayloads) {
        // A packet without payload repeats the counter of the payload packet before it.
        std::uint64_t ordinal = loop * info.pidPayloads + info.payloadsBefore + info.firstCounter + 16;
        // The 16 added above disappears in the 4-bit mask; it keeps this step from going below
        // zero when everything else is 0.
        if (!info.payload) --ordinal;
        out[3] = static_cast<std::uint8_t>((out[3] & 0xF0) | (ordinal & 0x0F));
    }
    return out;
}

std::optional<std::uint64_t> TsLoop::clockAt(std::uint64_t index) const {
    const Info& info = packets_[index % packets_.size()];
    if (!info.pcr) return std::nullopt;
    std::uint64_t loop = index / packets_.size();
    // One 90 kHz tick is 300 ticks of the 27 MHz clock. baseTicks plays no part here, so the
    // result differs from the PCR that packet() writes when a base is given.
    return (info.pcrBase + loop * loopTicks_) * 300 + info.pcrExtension;
}

}  // namespace vornex::fake
